// libFuzzer target: the readers of outside bytes in the format registry and
// the sidecar file: sidecar decoding (with a round trip of what decodes) and
// format detection by content, including the look into archives.
// Build (clang, from the source root):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
//     tests/fuzz/geodata_sidecar_detect_fuzz.cpp src/support/*.cpp src/geodata/*.cpp \
//     $(pkg-config --libs icu-uc icu-i18n) -lz -lexpat -lcrypto -o geodata_sidecar_detect_fuzz
// Sidecars written by the tests and the archives under tests/data/zip make
// useful seeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "geodata/CrsSidecarIO.h"
#include "geodata/GeoFileException.h"
#include "geodata/GeoFileFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const support::BytesView bytes(data, size);
  try {
    const geodata::CrsSidecar s = geodata::CrsSidecarIO::Decode(bytes);
    // What decodes writes back and reads again as the same sidecar.
    const support::Bytes again = geodata::CrsSidecarIO::Encode(s);
    if (!(geodata::CrsSidecarIO::Decode(again) == s)) std::abort();
  } catch (const geodata::GeoFileException&) {
  }
  for (const char* name : {"a.zip", "a.xml", "a.gml"}) (void)geodata::GeoFileFormatInfo::Detect(name, bytes);
  return 0;
}
