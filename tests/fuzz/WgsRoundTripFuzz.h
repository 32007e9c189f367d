#pragma once
// The body of the fuzz targets of the WGS84-only XML formats (KML, GPX):
// outside bytes through the reader; what it reads is written again (its own
// coordinates as the WGS84 values), and the written document must read back:
// the writer never makes a document its reader refuses.
#include <cstddef>
#include <cstdint>

#include "geodata/ConversionResult.h"
#include "geodata/GeoFeature.h"
#include "geodata/GeoFileException.h"
#include "support/Bytes.h"

namespace fuzz {

template <class Format>
int WgsRoundTrip(const std::uint8_t* data, std::size_t size, bool withGeoidHeight) {
  geodata::GeoFeatureSet set;
  try {
    set = Format::Read(support::BytesView(data, size));
  } catch (const geodata::GeoFileException&) {
    return 0;
  }
  const auto converted = [withGeoidHeight](const geodata::GeoPointRecord& p) {
    geodata::ConvertedPoint c(p);
    c.Wgs84Latitude = p.Lat;
    c.Wgs84Longitude = p.Lon;
    c.EllipsoidalHeight = p.Height;
    if (withGeoidHeight) c.GeoidHeight = 0.0;
    return c;
  };
  geodata::ConversionResultSet results;
  for (const auto& feature : set.Features) {
    results.Features.push_back(geodata::ConvertedFeature(feature, feature.Geometry.Map(converted)));
  }
  support::Bytes written;
  try {
    written = Format::Write(results, {});
  } catch (const geodata::GeoFileException& e) {
    if (e.Kind() != geodata::GeoFileErrorKind::NothingWritable) __builtin_trap();
    return 0;
  }
  try {
    (void)Format::Read(written);
  } catch (const geodata::GeoFileException&) {
    __builtin_trap();  // a document of our own that our reader refuses
  }
  return 0;
}

}  // namespace fuzz
