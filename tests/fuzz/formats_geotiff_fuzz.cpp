// libFuzzer target: outside bytes through the GeoTIFF georeference reader.
// Seeds: the small TIFFs written by scripts/fuzz.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>

#include "formats/GeoTiffFormat.h"
#include "geodata/GeoFileException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto set = formats::GeoTiffFormat::Read(support::BytesView(data, size));
    if (set.Features.size() != 3 && set.Features.size() != 6) __builtin_trap();
  } catch (const geodata::GeoFileException&) {
  }
  return 0;
}
