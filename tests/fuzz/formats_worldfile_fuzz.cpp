// libFuzzer target: outside bytes through the world-file reader; its markers
// (their own coordinates as the values) are written again, and the written
// file must read back.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>

#include "formats/WorldFileFormat.h"
#include "geodata/GeoFileException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  geodata::GeoFeatureSet set;
  try {
    set = formats::WorldFileFormat::Read(support::BytesView(data, size));
  } catch (const geodata::GeoFileException&) {
    return 0;
  }
  if (set.Features.size() != 3) __builtin_trap();
  const geodata::CoordRef zone9(geodata::Datum::Jgd2011, geodata::Zone::Jp(9));
  geodata::ConversionResultSet results;
  results.OutputRefs = {zone9};
  for (const auto& feature : set.Features) {
    const auto p = feature.PointRecord();
    geodata::ConvertedPoint c(*p);
    geodata::CoordinateValue v(zone9);
    v.X = p->X ? p->X : p->Lat;
    v.Y = p->Y ? p->Y : p->Lon;
    c.Values.emplace_back(v);
    results.Features.push_back(
        geodata::ConvertedFeature(feature, geodata::Geometry<geodata::ConvertedPoint>::Point(std::move(c))));
  }
  support::Bytes bytes;
  try {
    bytes = formats::WorldFileFormat::Write(results, {});
  } catch (const geodata::GeoFileException&) {
    __builtin_trap();  // the three markers were all there
  }
  try {
    (void)formats::WorldFileFormat::Read(bytes);
  } catch (const geodata::GeoFileException&) {
    __builtin_trap();  // a file of our own that our reader refuses
  }
  return 0;
}
