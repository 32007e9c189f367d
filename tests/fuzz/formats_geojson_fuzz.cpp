// libFuzzer target: outside bytes through the GeoJsonFormat reader (a GeoJSON document):
// the JSON parse with its nesting limit, member lookup and geometry making,
// the packed coordinate arrays and the records made from them (their vertex
// count must be the one the packed numbers give).
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder); seeded
// with tests/data/json.
#include <cstddef>
#include <cstdint>

#include "formats/GeoJsonFormat.h"
#include "geodata/GeoFileException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const geodata::GeoFeatureSet set = formats::GeoJsonFormat::Read(support::BytesView(data, size));
    std::size_t vertices = 0;
    set.Features.ForEach([&vertices](const geodata::GeoFeatureRecord& f) { vertices += f.Geometry.VertexCount(); });
    if (vertices != set.VertexCount()) __builtin_trap();
  } catch (const geodata::GeoFileException&) {
  }
  return 0;
}
