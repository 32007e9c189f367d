#pragma once
// UTM zones 51 to 56 (scale 0.9996, false easting 500000 m, no false
// northing) by Krüger's series to the sixth order in the third flattening n,
// with the coefficients of Karney, "Transverse Mercator with an accuracy of
// a few nanometers", J. Geodesy 85 (2011) 475–485. The forward series
// agrees with the exact projection to well under a micrometre across a
// zone. The inverse turns the conformal latitude into the geodetic one by
// the series to e⁸ (Snyder, USGS Professional Paper 1395, eq. 3-5), which
// costs up to about 0.01 mm of latitude at Japan's latitudes. Zones outside
// 51 to 56 give none in both directions.
#include <array>
#include <optional>

#include "geodata/Ellipsoid.h"

namespace geodata {

// The series of one ellipsoid.
struct UtmSeries {
  std::array<double, 6> Alpha;  // forward coefficients, alpha1..alpha6
  std::array<double, 6> Beta;   // inverse coefficients, beta1..beta6
  double Radius;                // rectifying radius, metres
  double E;                     // first eccentricity
  double E2;                    // first eccentricity squared
  bool operator==(const UtmSeries&) const = default;
};

struct UtmProjection {
  // Every operation with an ellipsoid uses GRS80 when none is given.

  // 6 * zone - 183 degrees.
  static double CentralMeridian(int zone);

  // floor((longitude + 180) / 6) + 1 when that is 51 to 56; none otherwise,
  // including a longitude that is not finite.
  static std::optional<int> AutoDetectZone(double longitude);

  static UtmSeries SeriesFor(const std::optional<Ellipsoid>& ellipsoid = std::nullopt);

  // (X northing, Y easting); none outside zones 51 to 56.
  static std::optional<PlanePoint> ToUtm(int zone, const std::optional<Ellipsoid>& ellipsoid,
                                         double latitude, double longitude);

  // (latitude, longitude) of (X northing, Y easting); none outside 51 to 56.
  static std::optional<GeodeticPoint> ToGeodetic(int zone,
                                                 const std::optional<Ellipsoid>& ellipsoid,
                                                 double x, double y);
};

}  // namespace geodata
