// libFuzzer target: outside bytes through the KMZ reader (the archive, the
// choice of its document, the document). tests/data/kml/survey.kmz and the
// ZIP fixtures make useful seeds.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>

#include "formats/KmzFormat.h"
#include "geodata/GeoFileException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    (void)formats::KmzFormat::Read(support::BytesView(data, size));
  } catch (const geodata::GeoFileException&) {
  }
  return 0;
}
