// libFuzzer target: outside bytes through the Shapefile reader (a ZIP of
// sets or a bare main file: records, tables, code pages, projection text).
// tests/data/shapefile holds the seeds.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>

#include "formats/ShapefileFormat.h"
#include "geodata/GeoFileException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto set = formats::ShapefileFormat::Read(support::BytesView(data, size));
    // Make every feature, as a conversion does.
    set.Features.ForEach([](const geodata::GeoFeatureRecord&) {});
  } catch (const geodata::GeoFileException&) {
  }
  return 0;
}
