/*
 * Converts between latitude and longitude in degrees and plane coordinates in metres for 19 zones,
 * each with its own origin. Forward evaluates a power series in the longitude difference, and
 * ToGeodetic inverts that same series numerically by Newton steps, so the two directions agree
 * within its tolerance. Arc lengths of the origins are computed once for the two known ellipsoids
 * and shared by both directions. AutoDetectZone stands apart and only compares distances to the
 * origins.
 */
#include "geodata/GaussKrugerProjection.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace geodata {
namespace {

constexpr double kPi = 3.141592653589793;
// Applied to both coordinates at the end of Forward, so lengths along the central meridian come
// out at 0.9999 of their size on the ellipsoid.
constexpr double kScale = 0.9999;

constexpr double Radians(double degrees) { return degrees * kPi / 180.0; }

// Origins of zones 1 to 19; the longitudes with minutes are the nearest
// doubles of the degrees-and-minutes values.
constexpr std::array<GeodeticPoint, 19> kOrigins{{
    {33.0, 129.5},
    {33.0, 131.0},
    {36.0, 132.16666666666666},
    {33.0, 133.5},
    {36.0, 134.33333333333334},
    {36.0, 136.0},
    {36.0, 137.16666666666666},
    {36.0, 138.5},
    {36.0, 139.83333333333334},
    {40.0, 140.83333333333334},
    {44.0, 140.25},
    {44.0, 142.25},
    {44.0, 144.25},
    {26.0, 142.0},
    {26.0, 127.5},
    {26.0, 124.0},
    {26.0, 131.0},
    {20.0, 136.0},
    {26.0, 154.0},
}};

// The range check for the zone; ToPlaneRectangular and ToGeodetic call it before OriginArc, which
// indexes without one.
const GeodeticPoint* FindOrigin(int zone) {
  if (zone < 1 || zone > 19) return nullptr;
  return &kOrigins[static_cast<std::size_t>(zone - 1)];
}

// The forward series with the origin's arc length already known.
PlanePoint Forward(const Ellipsoid& ell, const GeodeticPoint& origin, double originArc,
                   double latitude, double longitude) {
  const double e2 = ell.E2();
  const double phi = Radians(latitude);
  // The series runs in powers of this difference, so it is accurate only near the origin's
  // meridian.
  const double dl = Radians(longitude) - Radians(origin.Longitude);
  const double sinPhi = std::sin(phi);
  const double cosPhi = std::cos(phi);
  const double n = ell.A / std::sqrt(1.0 - e2 * sinPhi * sinPhi);
  const double t = std::tan(phi);
  const double t2 = t * t;
  const double eta2 = e2 / (1.0 - e2) * cosPhi * cosPhi;
  const double cos3 = cosPhi * cosPhi * cosPhi;
  const double cos5 = cos3 * cosPhi * cosPhi;
  const double dl2 = dl * dl;
  const double dl3 = dl2 * dl;
  const double dl4 = dl3 * dl;
  const double dl5 = dl4 * dl;

  // Northing: the arc from the origin's latitude plus even powers of dl, so points equally far
  // east and west get the same value. At dl = 0 only the arc difference remains.
  const double x = GaussKrugerProjection::MeridianArcLength(ell, phi) - originArc +
                   n * sinPhi * cosPhi * dl2 / 2.0 +
                   n * sinPhi * cos3 * (5.0 - t2 + 9.0 * eta2 + 4.0 * eta2 * eta2) * dl4 / 24.0;
  // Easting: odd powers of dl, so it is zero on the central meridian and changes sign across it.
  const double y = n * cosPhi * dl + n * cos3 * (1.0 - t2 + eta2) * dl3 / 6.0 +
                   n * cos5 * (5.0 - 18.0 * t2 + t2 * t2) * dl5 / 120.0;
  return {kScale * x, kScale * y};
}

// Arc length of each origin's latitude. The two ellipsoids in use get theirs
// once, made by the same function, so the doubles equal a fresh computation.
using OriginArcs = std::array<double, 19>;

OriginArcs ComputeOriginArcs(const Ellipsoid& ell) {
  OriginArcs arcs{};
  for (std::size_t i = 0; i < kOrigins.size(); ++i) {
    arcs[i] = GaussKrugerProjection::MeridianArcLength(ell, Radians(kOrigins[i].Latitude));
  }
  return arcs;
}

double OriginArc(const Ellipsoid& ell, int zone) {
  // Function-local statics are initialised once even when several threads arrive together, and are
  // only read afterwards.
  static const OriginArcs grs80 = ComputeOriginArcs(Ellipsoid::Grs80);
  static const OriginArcs bessel = ComputeOriginArcs(Ellipsoid::Bessel);
  const auto index = static_cast<std::size_t>(zone - 1);
  // Exact comparison of both parameters; any other ellipsoid takes the slower path below with the
  // same result as a table would give.
  if (ell == Ellipsoid::Grs80) return grs80[index];
  if (ell == Ellipsoid::Bessel) return bessel[index];
  return GaussKrugerProjection::MeridianArcLength(ell, Radians(kOrigins[index].Latitude));
}

}  // namespace

std::optional<GeodeticPoint> GaussKrugerProjection::Origin(int zone) {
  const GeodeticPoint* origin = FindOrigin(zone);
  if (origin == nullptr) return std::nullopt;
  return *origin;
}

// Series in the eccentricity up to its sixth power, with phi in radians. The result is zero at the
// equator and negative south of it.
double GaussKrugerProjection::MeridianArcLength(const Ellipsoid& ellipsoid, double phi) {
  const double e2 = ellipsoid.E2();
  const double e4 = e2 * e2;
  const double e6 = e4 * e2;
  return ellipsoid.A *
         ((1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0) * phi -
          (3.0 * e2 / 8.0 + 3.0 * e4 / 32.0 + 45.0 * e6 / 1024.0) * std::sin(2.0 * phi) +
          (15.0 * e4 / 256.0 + 45.0 * e6 / 1024.0) * std::sin(4.0 * phi) -
          (35.0 * e6 / 3072.0) * std::sin(6.0 * phi));
}

std::optional<PlanePoint> GaussKrugerProjection::ToPlaneRectangular(int zone,
                                                                    const Ellipsoid& ellipsoid,
                                                                    double latitude,
                                                                    double longitude) {
  const GeodeticPoint* origin = FindOrigin(zone);
  if (origin == nullptr) return std::nullopt;
  const double originArc = OriginArc(ellipsoid, zone);
  return Forward(ellipsoid, *origin, originArc, latitude, longitude);
}

std::optional<GeodeticPoint> GaussKrugerProjection::ToGeodetic(int zone, const Ellipsoid& ellipsoid,
                                                               double x, double y) {
  const GeodeticPoint* origin = FindOrigin(zone);
  if (origin == nullptr) return std::nullopt;
  const double originArc = OriginArc(ellipsoid, zone);
  constexpr double kStep = 1e-4;  // degrees, for the difference quotients

  // First guess with about 111 km to a degree: x = 55500 starts half a degree north of the origin.
  // The longitude guess allows for the meridians drawing together at the origin's latitude.
  double lat = origin->Latitude + x / 111000.0;
  double lon = origin->Longitude + y / (std::cos(Radians(origin->Latitude)) * 111000.0);
  for (int iteration = 0; iteration < 20; ++iteration) {
    const PlanePoint p = Forward(ellipsoid, *origin, originArc, lat, lon);
    const double dx = x - p.X;
    const double dy = y - p.Y;
    // Close enough at a millionth of a metre; checked before the step, so the estimate returned is
    // the one that was tested.
    if (std::sqrt(dx * dx + dy * dy) < 1e-6) return GeodeticPoint{lat, lon};
    const PlanePoint pLat = Forward(ellipsoid, *origin, originArc, lat + kStep, lon);
    const PlanePoint pLon = Forward(ellipsoid, *origin, originArc, lat, lon + kStep);
    // Difference quotients in metres per degree, which is why the steps below come out in degrees
    // and can be added directly.
    const double dXdPhi = (pLat.X - p.X) / kStep;
    const double dYdPhi = (pLat.Y - p.Y) / kStep;
    const double dXdLam = (pLon.X - p.X) / kStep;
    const double dYdLam = (pLon.Y - p.Y) / kStep;
    const double d = dXdPhi * dYdLam - dXdLam * dYdPhi;
    // The two directions no longer span the plane, and dividing by this determinant would give a
    // meaningless step.
    if (std::fabs(d) < 1e-20) return std::nullopt;
    // The 2 by 2 system for the remaining offset, solved by Cramer's rule.
    const double stepPhi = (dYdLam * dx - dXdLam * dy) / d;
    const double stepLam = (-dYdPhi * dx + dXdPhi * dy) / d;
    // Damping keeps a far first guess from overshooting into another sheet
    // of the series.
    const double s = std::min(1.0, 1000.0 / std::max({std::fabs(dx), std::fabs(dy), 1.0}));
    // With an offset of 50000 m the factor is 0.02, so one round closes roughly 1000 m; at 1000 m
    // or less the full step is taken.
    lat += s * stepPhi;
    lon += s * stepLam;
  }
  // Far from the origin the damped steps cannot converge in 20 rounds; an
  // estimate that does not project back onto the input is no answer.
  // Non-finite input keeps its non-finite result.
  const PlanePoint p = Forward(ellipsoid, *origin, originArc, lat, lon);
  const double dx = x - p.X;
  const double dy = y - p.Y;
  // The negated comparison is also true for a NaN distance, so a finite input whose estimate broke
  // down is refused as well. The limit of a millimetre is wider than the one in the loop and
  // accepts an estimate that got close without meeting it.
  if (!(std::sqrt(dx * dx + dy * dy) <= 1e-3) && std::isfinite(x) && std::isfinite(y)) {
    return std::nullopt;
  }
  return GeodeticPoint{lat, lon};
}

// Picks the nearest origin by squared distance in degrees, with longitude shrunk by the cosine of
// the latitude. For 35.68, 139.77 zone 9 gives about 0.105 and zone 8 about 1.17, so 9 wins. It
// answers for points far from every origin too.
int GaussKrugerProjection::AutoDetectZone(double latitude, double longitude) {
  int best = 1;
  double bestDistance = 0;
  const double cosLat = std::cos(Radians(latitude));
  for (int zone = 1; zone <= 19; ++zone) {
    const GeodeticPoint& o = kOrigins[static_cast<std::size_t>(zone - 1)];
    const double dLat = latitude - o.Latitude;
    const double dLon = (longitude - o.Longitude) * cosLat;
    const double d = dLat * dLat + dLon * dLon;
    // Zone 1 sets the first distance. The strict comparison keeps the lower zone on a tie, and NaN
    // input stays at zone 1.
    if (zone == 1 || d < bestDistance) {
      best = zone;
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace geodata
