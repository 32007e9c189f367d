#pragma once
// UTM zones 51 to 56 by Krueger's series to the sixth order in the third
// flattening (scale 0.9996, false easting 500000 m, no false northing).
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
