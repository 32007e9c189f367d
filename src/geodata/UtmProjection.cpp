/*
 * Converts between geodetic and UTM coordinates by way of the conformal sphere. The forward path
 * goes from latitude to conformal latitude, to spherical transverse Mercator, through the Alpha
 * correction, then to scale and false easting; the inverse undoes these steps in reverse order
 * with Beta. Both directions take their coefficients from one per-ellipsoid series and refuse
 * zones outside the same range.
 */
#include "geodata/UtmProjection.h"

#include <cmath>

namespace geodata {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kScale = 0.9996;
constexpr double kFalseEasting = 500000.0;

constexpr double Radians(double degrees) { return degrees * kPi / 180.0; }
constexpr double Degrees(double radians) { return radians * 180.0 / kPi; }

UtmSeries ComputeSeries(const Ellipsoid& ell) {
  const double f = ell.F;
  // The third flattening, about 0.00167922 for GRS80; being so small, it lets the sums stop at n6.
  const double n = f / (2.0 - f);
  const double n2 = n * n;
  const double n3 = n2 * n;
  const double n4 = n3 * n;
  const double n5 = n4 * n;
  const double n6 = n5 * n;
  UtmSeries s{};
  s.Radius = ell.A / (1.0 + n) * (1.0 + n2 / 4.0 + n4 / 64.0 + n6 / 256.0);
  s.Alpha[0] = n / 2.0 - 2.0 * n2 / 3.0 + 5.0 * n3 / 16.0 + 41.0 * n4 / 180.0 - 127.0 * n5 / 288.0 +
               7891.0 * n6 / 37800.0;
  s.Alpha[1] = 13.0 * n2 / 48.0 - 3.0 * n3 / 5.0 + 557.0 * n4 / 1440.0 + 281.0 * n5 / 630.0 -
               1983433.0 * n6 / 1935360.0;
  s.Alpha[2] =
      61.0 * n3 / 240.0 - 103.0 * n4 / 140.0 + 15061.0 * n5 / 26880.0 + 167603.0 * n6 / 181440.0;
  s.Alpha[3] = 49561.0 * n4 / 161280.0 - 179.0 * n5 / 168.0 + 6601661.0 * n6 / 7257600.0;
  s.Alpha[4] = 34729.0 * n5 / 80640.0 - 3418889.0 * n6 / 1995840.0;
  s.Alpha[5] = 212378941.0 * n6 / 319334400.0;
  s.Beta[0] = n / 2.0 - 2.0 * n2 / 3.0 + 37.0 * n3 / 96.0 - n4 / 360.0 - 81.0 * n5 / 512.0 +
              96199.0 * n6 / 604800.0;
  s.Beta[1] =
      n2 / 48.0 + n3 / 15.0 - 437.0 * n4 / 1440.0 + 46.0 * n5 / 105.0 - 1118711.0 * n6 / 3870720.0;
  s.Beta[2] = 17.0 * n3 / 480.0 - 37.0 * n4 / 840.0 - 209.0 * n5 / 4480.0 + 5569.0 * n6 / 90720.0;
  s.Beta[3] = 4397.0 * n4 / 161280.0 - 11.0 * n5 / 504.0 - 830251.0 * n6 / 7257600.0;
  s.Beta[4] = 4583.0 * n5 / 161280.0 - 108847.0 * n6 / 3991680.0;
  s.Beta[5] = 20648693.0 * n6 / 638668800.0;
  s.E2 = ell.E2();
  s.E = std::sqrt(s.E2);
  return s;
}

// The two ellipsoids in use get their series once; the same function makes
// them, so the doubles are those of a fresh computation.
const UtmSeries& CachedSeries(const std::optional<Ellipsoid>& ellipsoid, UtmSeries& scratch) {
  // Function-local statics are built once, on the first call, and C++ makes that initialisation
  // thread-safe.
  static const UtmSeries grs80 = ComputeSeries(Ellipsoid::Grs80);
  static const UtmSeries bessel = ComputeSeries(Ellipsoid::Bessel);
  if (!ellipsoid || *ellipsoid == Ellipsoid::Grs80) return grs80;
  if (*ellipsoid == Ellipsoid::Bessel) return bessel;
  // Here the result refers to the caller's scratch, which must outlive every use of the returned
  // reference.
  scratch = ComputeSeries(*ellipsoid);
  return scratch;
}

// AutoDetectZone repeats these limits, so change both together.
bool IsSupportedZone(int zone) { return zone >= 51 && zone <= 56; }

}  // namespace

double UtmProjection::CentralMeridian(int zone) {
  // In floating point so that no zone number can overflow.
  return 6.0 * static_cast<double>(zone) - 183.0;
}

std::optional<int> UtmProjection::AutoDetectZone(double longitude) {
  // Longitude 139.7 gives floor(53.28) + 1 = 54. A longitude on a boundary goes to the eastern
  // zone: 138 also gives 54.
  const double zone = std::floor((longitude + 180.0) / 6.0) + 1.0;
  // Written as a negated range so that NaN fails it too; only 51 to 56 reach the cast, which would
  // be undefined for a value beyond int.
  if (!(zone >= 51.0 && zone <= 56.0)) return std::nullopt;
  return static_cast<int>(zone);
}

UtmSeries UtmProjection::SeriesFor(const std::optional<Ellipsoid>& ellipsoid) {
  UtmSeries scratch;
  return CachedSeries(ellipsoid, scratch);
}

std::optional<PlanePoint> UtmProjection::ToUtm(int zone, const std::optional<Ellipsoid>& ellipsoid,
                                               double latitude, double longitude) {
  if (!IsSupportedZone(zone)) return std::nullopt;
  UtmSeries scratch;
  const UtmSeries& s = CachedSeries(ellipsoid, scratch);
  const double phi = Radians(latitude);
  const double dl = Radians(longitude - CentralMeridian(zone));
  const double sinPhi = std::sin(phi);
  // Tangent of the conformal latitude. At a pole sinPhi rounds to 1 and tau is infinite, yet xi0
  // and eta0 below still come out as pi/2 and 0.
  const double tau = std::sinh(std::atanh(sinPhi) - s.E * std::atanh(s.E * sinPhi));
  const double cosDl = std::cos(dl);
  const double xi0 = std::atan2(tau, cosDl);
  const double eta0 = std::asinh(std::sin(dl) / std::sqrt(tau * tau + cosDl * cosDl));
  double xi = xi0;
  double eta = eta0;
  for (int j = 1; j <= 6; ++j) {
    const double a = s.Alpha[static_cast<std::size_t>(j - 1)];
    // Each term is evaluated at the uncorrected xi0 and eta0; feeding the running sums back in
    // would give a different series.
    xi += a * std::sin(2.0 * j * xi0) * std::cosh(2.0 * j * eta0);
    eta += a * std::cos(2.0 * j * xi0) * std::sinh(2.0 * j * eta0);
  }
  // On the central meridian eta is 0, so the easting is exactly 500000; southern latitudes give a
  // negative northing.
  return PlanePoint{kScale * s.Radius * xi, kScale * s.Radius * eta + kFalseEasting};
}

std::optional<GeodeticPoint> UtmProjection::ToGeodetic(int zone,
                                                       const std::optional<Ellipsoid>& ellipsoid,
                                                       double x, double y) {
  if (!IsSupportedZone(zone)) return std::nullopt;
  UtmSeries scratch;
  const UtmSeries& s = CachedSeries(ellipsoid, scratch);
  const double xi = x / (kScale * s.Radius);
  const double eta = (y - kFalseEasting) / (kScale * s.Radius);
  double xi0 = xi;
  double eta0 = eta;
  for (int j = 1; j <= 6; ++j) {
    const double b = s.Beta[static_cast<std::size_t>(j - 1)];
    // Beta terms are subtracted, and again take the unmodified xi and eta.
    xi0 -= b * std::sin(2.0 * j * xi) * std::cosh(2.0 * j * eta);
    eta0 -= b * std::cos(2.0 * j * xi) * std::sinh(2.0 * j * eta);
  }
  const double sinhEta0 = std::sinh(eta0);
  const double cosXi0 = std::cos(xi0);
  // Conformal latitude; the atan2 form stays well conditioned near the poles, where an arcsine
  // would lose digits.
  const double chi = std::atan2(std::sin(xi0), std::sqrt(sinhEta0 * sinhEta0 + cosXi0 * cosXi0));
  const double e2 = s.E2;
  const double e4 = e2 * e2;
  const double e6 = e4 * e2;
  const double e8 = e6 * e2;
  // Conformal to geodetic latitude without iteration. At chi = 45 degrees on GRS80 the correction
  // is about 0.1923 degrees, nearly all from the sin(2 chi) term.
  const double phi =
      chi + (e2 / 2.0 + 5.0 * e4 / 24.0 + e6 / 12.0 + 13.0 * e8 / 360.0) * std::sin(2.0 * chi) +
      (7.0 * e4 / 48.0 + 29.0 * e6 / 240.0 + 811.0 * e8 / 11520.0) * std::sin(4.0 * chi) +
      (7.0 * e6 / 120.0 + 81.0 * e8 / 1120.0) * std::sin(6.0 * chi) +
      (4279.0 * e8 / 161280.0) * std::sin(8.0 * chi);
  // The sum is not wrapped into -180 to 180.
  const double lon = CentralMeridian(zone) + Degrees(std::atan2(sinhEta0, cosXi0));
  return GeodeticPoint{Degrees(phi), lon};
}

}  // namespace geodata
