// libFuzzer target: outside bytes through the J-LandXML reader; what it
// reads is written again (its own coordinates and heights as the values in
// the reference it declared, plane zone 9 without one) and the written
// document must read back. tests/data/landxml makes a useful seed.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>

#include "formats/LandXmlFormat.h"
#include "geodata/GeoFileException.h"

namespace {

geodata::ConvertedPoint Converted(const geodata::GeoPointRecord& p, const geodata::CoordRef& ref) {
  geodata::ConvertedPoint c(p);
  c.Wgs84Latitude = 36.0;
  c.Wgs84Longitude = 139.5;
  geodata::CoordinateValue value(ref);
  if (ref.IsProjected()) {
    value.X = p.X;
    value.Y = p.Y;
    value.ZoneNumber = 9;
  } else {
    value.Latitude = p.Lat;
    value.Longitude = p.Lon;
  }
  value.PassedOrthometricHeight = p.Height;
  c.Values.emplace_back(value);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  geodata::GeoFeatureSet set;
  try {
    set = formats::LandXmlFormat::Read(support::BytesView(data, size));
  } catch (const geodata::GeoFileException&) {
    return 0;
  }
  const geodata::CoordRef ref =
      set.DeclaredRef.value_or(geodata::CoordRef(geodata::Datum::Jgd2011, geodata::Zone::Jp(9)));
  geodata::ConversionResultSet results;
  results.OutputRefs = {ref};
  results.InputRef = ref;
  set.Features.ForEach([&](const geodata::GeoFeatureRecord& feature) {
    results.Features.push_back(geodata::ConvertedFeature(
        feature, feature.Geometry.Map([&ref](const geodata::GeoPointRecord& p) { return Converted(p, ref); })));
  });
  support::Bytes written;
  try {
    written = formats::LandXmlFormat::Write(results, {});
  } catch (const geodata::GeoFileException&) {
    __builtin_trap();  // every feature that was read can be written
  }
  try {
    (void)formats::LandXmlFormat::Read(written);
  } catch (const geodata::GeoFileException&) {
    __builtin_trap();  // a document of our own that our reader refuses
  }
  return 0;
}
