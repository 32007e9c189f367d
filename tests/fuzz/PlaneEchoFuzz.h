// What a reader gave, handed back to its writer as if converted: the record's
// own coordinates and height as the values in the given reference (plane X
// and Y in zone 9, or latitude and longitude), at one fixed WGS84 position.
#pragma once

#include "geodata/ConversionResult.h"
#include "geodata/CoordRef.h"

namespace fuzz {

inline const geodata::CoordRef kPlane9{geodata::Datum::Jgd2011, geodata::Zone::Jp(9)};

inline geodata::ConvertedPoint EchoConverted(const geodata::GeoPointRecord& p, const geodata::CoordRef& ref) {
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

inline geodata::ConvertedPoint EchoPlane9(const geodata::GeoPointRecord& p) { return EchoConverted(p, kPlane9); }

}  // namespace fuzz
