// libFuzzer target: outside bytes through the LAS reader; what it reads is
// written again (its own coordinates as the values in JGD2011 zone 9) and
// the written file must read back with as many points.
// tests/data/las makes a useful seed.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>

#include "formats/LasFormat.h"
#include "geodata/GeoFileException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  geodata::GeoFeatureSet set;
  try {
    set = formats::LasFormat::Read(support::BytesView(data, size));
  } catch (const geodata::GeoFileException&) {
    return 0;
  }
  // A header may claim up to 1,000,000 overlapping records; writing them all
  // back would spend the run on a few inputs.
  if (set.Features.size() > 10000) return 0;
  const geodata::CoordRef zone9(geodata::Datum::Jgd2011, geodata::Zone::Jp(9));
  geodata::ConversionResultSet results;
  results.OutputRefs = {zone9};
  std::size_t written = 0;
  set.Features.ForEach([&](const geodata::GeoFeatureRecord& feature) {
    const auto p = feature.PointRecord();
    if (!p) __builtin_trap();  // every feature is a point
    geodata::ConvertedPoint c(*p);
    geodata::CoordinateValue v(zone9);
    v.X = p->X ? p->X : p->Lat;
    v.Y = p->Y ? p->Y : p->Lon;
    v.EllipsoidalHeight = p->Height;
    v.ZoneNumber = 9;
    c.Values.emplace_back(v);
    written += v.X && v.Y ? 1 : 0;
    results.Features.push_back(
        geodata::ConvertedFeature(feature, geodata::Geometry<geodata::ConvertedPoint>::Point(std::move(c))));
  });
  support::Bytes bytes;
  try {
    bytes = formats::LasFormat::Write(results, {});
  } catch (const geodata::GeoFileException& e) {
    if (e.Kind() != geodata::GeoFileErrorKind::NothingWritable || written != 0) __builtin_trap();
    return 0;
  }
  try {
    if (formats::LasFormat::Read(bytes).Features.size() != written) __builtin_trap();
  } catch (const geodata::GeoFileException&) {
    __builtin_trap();  // a file of our own that our reader refuses
  }
  return 0;
}
