// libFuzzer target: outside bytes as a GeoPackage geometry blob (GP header
// and WKB, read for a projected and for a geographic table) and as the
// reference description text of a spatial reference row.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
// Blobs of any GeoPackage make useful seeds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/GeoPackageFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const support::BytesView bytes(data, size);
  for (const bool projected : {true, false}) {
    if (const auto list = formats::GeoPackageFormat::ParseGeoPackageBinary(bytes, projected)) {
      std::size_t vertices = 0;
      for (const auto& g : *list) vertices += g.VertexCount();
      (void)vertices;
    }
  }
  (void)formats::GeoPackageFormat::CoordRefFromJson(support::AsChars(bytes));
  return 0;
}
