/*
 * Converts one point from its source datum to every datum in Options, with WGS84 as the hub:
 * ConvertAll looks up the geoid height when a height is given, goes to WGS84 once, then fans out
 * from that point. Each row may also get plane coordinates and heights, and those that can't be
 * worked out stay none. The datum conversions themselves are left to CoordinateConverter.
 */
#include "engine/PointConverter.h"

#include <cmath>

#include "engine/CoordinateConverter.h"
#include "engine/GeoidCorrection.h"
#include "engine/TokyoJGDCorrection.h"
#include "geodata/EllipsoidHeight.h"
#include "geodata/GaussKrugerProjection.h"

namespace engine {
namespace {

// NaN never equals itself, so without the second test two results with the same invalid position
// would compare unequal.
bool SameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool SameOptional(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Presence already matches here, so an empty a means both are empty.
  return !a || SameDouble(*a, *b);
}

void WriteOptional(std::ostream& os, const char* name, const std::optional<double>& value) {
  os << ", " << name << " = ";
  if (value) {
    os << *value;
  } else {
    os << "none";
  }
}

// Decides which geoid ConvertAll looks up for the source; datums not listed get the 2024 model.
bool UsesGeoid2011(geodata::Datum datum) {
  return datum == geodata::Datum::Jgd2011 || datum == geodata::Datum::Jgd2000 ||
         datum == geodata::Datum::Tokyo;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const DatumOption& option) { return os << option.Label; }

bool operator==(const PointResult& a, const PointResult& b) {
  return a.Datum == b.Datum && SameDouble(a.Latitude, b.Latitude) &&
         SameDouble(a.Longitude, b.Longitude) && SameOptional(a.X, b.X) && SameOptional(a.Y, b.Y) &&
         SameOptional(a.Height, b.Height) && SameOptional(a.GeoidHeight, b.GeoidHeight);
}

std::ostream& operator<<(std::ostream& os, const PointResult& r) {
  os << "PointResult { Datum = " << static_cast<int>(r.Datum) << ", Latitude = " << r.Latitude
     << ", Longitude = " << r.Longitude;
  WriteOptional(os, "X", r.X);
  WriteOptional(os, "Y", r.Y);
  WriteOptional(os, "Height", r.Height);
  WriteOptional(os, "GeoidHeight", r.GeoidHeight);
  return os << " }";
}

std::vector<DatumOption> PointConverter::Options() {
  using geodata::Datum;
  // ConvertAll makes one row per entry in this order, so adding or moving an entry changes its
  // output too.
  return {
      {Datum::Wgs84, "WGS84"},
      {Datum::Jgd2024, "JGD2024"},
      {Datum::Jgd2024B, "jgd2024b（地震時の補正）"},
      {Datum::Jgd2024C, "jgd2024c（セミ・ダイナミック補正）"},
      {Datum::Jgd2024D, "jgd2024d（定常時の補正）"},
      {Datum::Jgd2024BC, "jgd2024bc（b→c）"},
      {Datum::Jgd2024BD, "jgd2024bd（b→d）"},
      {Datum::Jgd2011, "JGD2011"},
      {Datum::Jgd2000, "JGD2000"},
      {Datum::Tokyo, "旧日本測地系（Tokyo）"},
  };
}

EnginePoint PointConverter::ToWgs84(geodata::Datum datum, std::optional<std::string_view> versionId,
                                    const EnginePoint& point) {
  return CoordinateConverter::ToWgs84(datum, versionId, point);
}

EnginePoint PointConverter::FromWgs84(geodata::Datum datum,
                                      std::optional<std::string_view> versionId,
                                      const EnginePoint& point) {
  return CoordinateConverter::FromWgs84(datum, versionId, point);
}

// ConvertAll uses only the moved position from this, so no heights are passed.
EnginePoint PointConverter::TokyoJgd2000(double latitude, double longitude) {
  return TokyoJGDCorrection::TokyoToJGD2000(latitude, longitude, EnginePoint::kNoHeight,
                                            EnginePoint::kNoHeight);
}

bool PointConverter::IsHeight(double value) {
  return std::isfinite(value) && value != EnginePoint::kNoHeight;
}

PointConverter::Conversion PointConverter::ConvertAll(geodata::Datum source,
                                                      std::optional<double> height,
                                                      std::optional<int> zone,
                                                      std::optional<std::string_view> versionId,
                                                      double latitude, double longitude) {
  using geodata::Datum;
  Conversion out;
  double h = EnginePoint::kNoHeight;
  double n = EnginePoint::kNoHeight;
  if (height) {
    double geoidLat = latitude;
    double geoidLon = longitude;
    // The geoid is looked up at the JGD2000 position, since the same figures on the Tokyo datum
    // name a place some hundreds of metres away. The conversion below still starts from the
    // original coordinates.
    if (source == Datum::Tokyo) {
      const EnginePoint j = TokyoJgd2000(latitude, longitude);
      geoidLat = j.Latitude;
      geoidLon = j.Longitude;
    }
    n = UsesGeoid2011(source) ? GeoidCorrection::CalculateGeoid2011(geoidLat, geoidLon)
                              : GeoidCorrection::CalculateGeoid2024(geoidLat, geoidLon);
    h = *height;
    // Without a geoid height the given height is dropped for all rows and the note says why;
    // positions are still converted.
    if (!GeoidCorrection::IsValidGeoid(n)) {
      out.Note = kNoGeoidNote;
      h = EnginePoint::kNoHeight;
      n = EnginePoint::kNoHeight;
    }
  }

  const EnginePoint w = ToWgs84(source, versionId, EnginePoint{latitude, longitude, h, n});
  const auto options = Options();
  out.Results.reserve(options.size());
  for (const DatumOption& option : options) {
    const Datum d = option.Datum;
    EnginePoint r;
    if (d == Datum::Wgs84) {
      // WGS84 heights are on the 2024 geoid; the position stays WGS84's.
      // An invalid position stays the invalid point, as in every other row,
      // instead of echoing the rejected input.
      r = CoordinateConverter::WGS84ToJGD2024(w.Latitude, w.Longitude, w.Height, w.Geoid);
      if (CoordinateConverter::IsValidGeographic(w.Latitude, w.Longitude)) {
        r.Latitude = w.Latitude;
        r.Longitude = w.Longitude;
      }
    } else {
      r = FromWgs84(d, versionId, w);
    }

    PointResult result{
        d, r.Latitude, r.Longitude, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // The WGS84 row gets no plane coordinates. Tokyo is projected on the Bessel ellipsoid, the
    // other datums on GRS80.
    if (zone && d != Datum::Wgs84 && std::isfinite(r.Latitude) && std::isfinite(r.Longitude)) {
      const geodata::Ellipsoid& ellipsoid =
          d == Datum::Tokyo ? geodata::Ellipsoid::Bessel : geodata::Ellipsoid::Grs80;
      const auto plane = geodata::GaussKrugerProjection::ToPlaneRectangular(
          *zone, ellipsoid, r.Latitude, r.Longitude);
      if (plane && std::isfinite(plane->X) && std::isfinite(plane->Y)) {
        result.X = plane->X;
        result.Y = plane->Y;
      }
    }
    // h holds the marker when no height was given or no geoid was found, so in both cases the
    // row's heights stay none, whatever the conversion returned.
    if (h != EnginePoint::kNoHeight && IsHeight(r.Height) && IsHeight(r.Geoid)) {
      result.Height = r.Height;
      result.GeoidHeight = r.Geoid;
      if (d == Datum::Tokyo) {
        // Tokyo heights are worked out again from JGD2000: height plus geoid height is the height
        // above the GRS80 ellipsoid, which is then carried over to Bessel. If JGD2000 has no
        // heights, the row keeps those of r.
        const EnginePoint j =
            CoordinateConverter::WGS84ToJGD2000(w.Latitude, w.Longitude, w.Height, w.Geoid);
        if (IsHeight(j.Height) && IsHeight(j.Geoid)) {
          const double bessel =
              geodata::EllipsoidHeight::Grs80ToBessel(j.Latitude, j.Longitude, j.Height + j.Geoid);
          result.Height = bessel;
          // The geoid height is what remains after taking off the JGD2000 height: were bessel 90
          // and j.Height 50, it would be 40.
          result.GeoidHeight = bessel - j.Height;
        }
      }
    }
    out.Results.push_back(result);
  }
  return out;
}

}  // namespace engine
