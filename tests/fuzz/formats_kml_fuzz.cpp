// libFuzzer target: outside bytes through the KML reader; what it reads is
// written again (its own coordinates as the WGS84 values) and the written
// document must read back: the writer never makes a document its reader
// refuses. The KML fixtures (tests/data/kml) make useful seeds.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>

#include "formats/KmlFormat.h"
#include "geodata/GeoFileException.h"

namespace {

geodata::ConvertedPoint Converted(const geodata::GeoPointRecord& p) {
  geodata::ConvertedPoint c(p);
  c.Wgs84Latitude = p.Lat;
  c.Wgs84Longitude = p.Lon;
  c.EllipsoidalHeight = p.Height;
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  geodata::GeoFeatureSet set;
  try {
    set = formats::KmlFormat::Read(support::BytesView(data, size));
  } catch (const geodata::GeoFileException&) {
    return 0;
  }
  geodata::ConversionResultSet results;
  for (const auto& feature : set.Features) {
    results.Features.push_back(geodata::ConvertedFeature(feature, feature.Geometry.Map(Converted)));
  }
  support::Bytes written;
  try {
    written = formats::KmlFormat::Write(results, {});
  } catch (const geodata::GeoFileException& e) {
    if (e.Kind() != geodata::GeoFileErrorKind::NothingWritable) __builtin_trap();
    return 0;
  }
  try {
    (void)formats::KmlFormat::Read(written);
  } catch (const geodata::GeoFileException&) {
    __builtin_trap();  // a document of our own that our reader refuses
  }
  return 0;
}
