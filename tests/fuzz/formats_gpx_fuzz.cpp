// libFuzzer target: outside bytes through the GPX reader; what it reads is
// written again (its own coordinates as the WGS84 values) and the written
// document must read back. tests/data/gpx makes a useful seed.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>

#include "formats/GpxFormat.h"
#include "geodata/GeoFileException.h"

namespace {

geodata::ConvertedPoint Converted(const geodata::GeoPointRecord& p) {
  geodata::ConvertedPoint c(p);
  c.Wgs84Latitude = p.Lat;
  c.Wgs84Longitude = p.Lon;
  c.EllipsoidalHeight = p.Height;
  c.GeoidHeight = 0.0;
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  geodata::GeoFeatureSet set;
  try {
    set = formats::GpxFormat::Read(support::BytesView(data, size));
  } catch (const geodata::GeoFileException&) {
    return 0;
  }
  geodata::ConversionResultSet results;
  for (const auto& feature : set.Features) {
    results.Features.push_back(geodata::ConvertedFeature(feature, feature.Geometry.Map(Converted)));
  }
  support::Bytes written;
  try {
    written = formats::GpxFormat::Write(results, {});
  } catch (const geodata::GeoFileException& e) {
    if (e.Kind() != geodata::GeoFileErrorKind::NothingWritable) __builtin_trap();
    return 0;
  }
  try {
    (void)formats::GpxFormat::Read(written);
  } catch (const geodata::GeoFileException&) {
    __builtin_trap();  // a document of our own that our reader refuses
  }
  return 0;
}
