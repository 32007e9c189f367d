/*
 * Converts small angular shifts to metres with the ellipsoid's radii at the given latitude.
 */
#include "geodata/QuakeMeters.h"

#include <cmath>
#include <numbers>

namespace geodata {

namespace {
constexpr double kSemiMajor = 6378137.0;
constexpr double kE2 = 0.006694380022900787;
// a (1 - e²): the numerator of the meridian radius.
constexpr double kMeridianNumerator = 6335439.327083875;
constexpr double kRadiansPerSecond = 4.84813681109536e-6;
}  // namespace

NorthEastMeters Grs80ArcSecondsToMeters(double latitudeDeg, double dLatSec, double dLonSec) {
  const double phi = latitudeDeg * std::numbers::pi / 180.0;
  const double s = std::sin(phi);
  // Both radii shrink or grow through w. At the equator w is 1, and one second comes to about
  // 30.72 m north and 30.92 m east.
  const double w = std::sqrt(1.0 - kE2 * s * s);
  NorthEastMeters out;
  out.North = dLatSec * kRadiansPerSecond * kMeridianNumerator / (w * w * w);
  out.East = dLonSec * kRadiansPerSecond * (kSemiMajor / w) * std::cos(phi);
  return out;
}

}  // namespace geodata
