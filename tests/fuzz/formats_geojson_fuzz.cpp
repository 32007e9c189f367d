// libFuzzer target: outside bytes through the GeoJsonFormat reader (a GeoJSON document):
// the JSON parse with its nesting limit, member lookup and geometry making.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder); seeded
// with tests/data/json.
#include <cstddef>
#include <cstdint>

#include "formats/GeoJsonFormat.h"
#include "geodata/GeoFileException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    (void)formats::GeoJsonFormat::Read(support::BytesView(data, size));
  } catch (const geodata::GeoFileException&) {
  }
  return 0;
}
