/*
 * Converts between mesh codes and row and column indices, and computes smooth shift fields for
 * sample data. The fields are pure functions of position and parameters, so the same arguments
 * give the same shifts. Results come back through reference parameters.
 */
#include "SampleFields.h"

#include <cmath>
#include <numbers>

#include "geodata/Ellipsoid.h"
#include "geodata/EllipsoidHeight.h"
#include "geodata/QuakeMeters.h"

namespace samplegen {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kKmPerDegree = 111.2;

}  // namespace

// The digits are laid out as pp uu q v r w. Row 4281 splits into 53, 4, 1 and column 3181 into 39,
// 6, 1, which gives 53394611.
std::int32_t MeshIndex::Code() const {
  const std::int32_t pp = Row / 80, q = Row % 80 / 10, r = Row % 10;
  const std::int32_t uu = Column / 80, v = Column % 80 / 10, w = Column % 10;
  return pp * 1000000 + uu * 10000 + q * 1000 + v * 100 + r * 10 + w;
}

// Undoes Code() for codes whose q and v are 0 to 7; the digits are not checked here.
MeshIndex MeshIndex::Of(std::int32_t code) {
  const std::int32_t pp = code / 1000000, uu = code / 10000 % 100;
  const std::int32_t q = code / 1000 % 10, v = code / 100 % 10, r = code / 10 % 10, w = code % 10;
  return {pp * 80 + q * 10 + r, uu * 80 + v * 10 + w};
}

// Takes the point at height 0 on the Bessel ellipsoid, moves it by a fixed geocentric offset and
// reads its latitude and longitude on GRS80. The results are new minus old, in arc seconds.
void TokyoShift(double latitude, double longitude, double& dLatSec, double& dLonSec) {
  const geodata::EcefPoint b = geodata::EllipsoidHeight::ToEcef(geodata::Ellipsoid::Bessel, latitude, longitude, 0.0);
  const double x = b.X - 146.414, y = b.Y + 507.337, z = b.Z + 680.507;
  const geodata::Ellipsoid& g = geodata::Ellipsoid::Grs80;
  const double e2 = g.E2();
  const double p = std::sqrt(x * x + y * y);
  // Fixed-point iteration on the latitude; it settles far below 1e-12″ here.
  double phi = std::atan2(z, p * (1.0 - e2));
  for (int i = 0; i < 20; ++i) {
    const double s = std::sin(phi);
    const double n = g.A / std::sqrt(1.0 - e2 * s * s);
    phi = std::atan2(z + n * e2 * s, p);
  }
  const double lambda = std::atan2(y, x);
  dLatSec = (phi / kDegree - latitude) * 3600.0;
  dLonSec = (lambda / kDegree - longitude) * 3600.0;
}

double EventDistanceKm(const SampleEvent& e, double latitude, double longitude) {
  const double dy = (latitude - e.Latitude) * kKmPerDegree;
  // A degree of longitude shrinks with the cosine of latitude, taken at the event for all points.
  const double dx = (longitude - e.Longitude) * kKmPerDegree * std::cos(e.Latitude * kDegree);
  return std::sqrt(dx * dx + dy * dy);
}

void EventShift(const SampleEvent& e, double latitude, double longitude, double& dLatSec, double& dLonSec) {
  // Distance is measured in half radii, so at the full radius d = 2 and the size has fallen to
  // exp(-4), about 2 percent.
  const double d = EventDistanceKm(e, latitude, longitude) / (e.RadiusKm / 2.0);
  const double size = e.AmplitudeM * std::exp(-d * d);
  // Azimuth runs clockwise from north: 90 degrees is due east.
  const double north = size * std::cos(e.AzimuthDeg * kDegree);
  const double east = size * std::sin(e.AzimuthDeg * kDegree);
  const geodata::NorthEastMeters perSecond = geodata::Grs80ArcSecondsToMeters(latitude, 1.0, 1.0);
  dLatSec = north / perSecond.North;
  dLonSec = east / perSecond.East;
}

// The version changes both amplitude and phase, so successive versions differ slightly everywhere
// in pattern: for version 5 the amplitude of dB is 0.030 + 0.010 = 0.040.
void CurrentEpochShift(int version, double latitude, double longitude, double& dB, double& dL, double& dH) {
  const double k = version;
  const double a = latitude * kDegree, b = longitude * kDegree;
  dB = (0.030 + 0.002 * k) * std::sin(7.0 * a + 3.0 * b + 0.20 * k);
  dL = -(0.035 + 0.002 * k) * std::cos(5.0 * a - 4.0 * b + 0.15 * k);
  dH = (0.060 + 0.005 * k) * std::sin(9.0 * a + 2.0 * b + 0.10 * k);
}

}  // namespace samplegen
