/*
 * Computes survey quantities on the ellipsoid and in the plane: geodesic distances, directions and
 * areas through GeographicLib, conversion between geographic and zone coordinates, and the area,
 * perimeter and self-crossing of planar rings. Project chooses the projection from the zone kind;
 * Refine and GridFactors call it at neighbouring points and take derivatives from the differences.
 * The ring functions accept a ring with or without a repeated closing point. Nothing is kept
 * between calls except two geodesics built once.
 */
#include "geodata/SurveyCalc.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

#include <GeographicLib/PolygonArea.hpp>

#include "geodata/GaussKrugerProjection.h"
#include "geodata/UtmProjection.h"

namespace geodata {
namespace {

constexpr double kSurveyPi = std::numbers::pi;  // 3.141592653589793

// The geodesics of the two ellipsoids in use are built once: a Geodesic is
// immutable and safe to share between threads.
const GeographicLib::Geodesic* SharedGeodesic(const Ellipsoid& ellipsoid) {
  // As function-local statics, both are built on the first call, and the language guarantees that
  // this happens once even when several threads arrive together.
  static const GeographicLib::Geodesic grs80(Ellipsoid::Grs80.A, Ellipsoid::Grs80.F);
  static const GeographicLib::Geodesic bessel(Ellipsoid::Bessel.A, Ellipsoid::Bessel.F);
  if (ellipsoid == Ellipsoid::Grs80) return &grs80;
  if (ellipsoid == Ellipsoid::Bessel) return &bessel;
  return nullptr;
}

// Runs fn on a shared geodesic, or on one built just for this call when the ellipsoid is neither
// of the two. That temporary one dies on return, so fn must not hand out a pointer or reference to
// it.
template <typename Fn>
auto WithGeodesic(const Ellipsoid& ellipsoid, Fn&& fn) {
  if (const auto* shared = SharedGeodesic(ellipsoid)) return fn(*shared);
  const GeographicLib::Geodesic own(ellipsoid.A, ellipsoid.F);
  return fn(own);
}

double SurveyCross(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }

// Zero and NaN on either side give false, so a segment end that lies exactly on the other line is
// left to the separate touching test.
bool OppositeSigns(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

// The points without a closing point that repeats the first exactly.
std::size_t RingOpenCount(const std::vector<PlanePoint>& points) {
  std::size_t n = points.size();
  // The size test comes first because back() and front() are undefined on an empty list, and a
  // single point would otherwise match itself. Only one closing point is dropped.
  if (n > 1 && points.back() == points.front()) --n;
  return n;
}

}  // namespace

GeographicLib::Geodesic SurveyCalc::GeodesicFor(const Ellipsoid& ellipsoid) {
  return GeographicLib::Geodesic(ellipsoid.A, ellipsoid.F);
}

SurveyCalc::InverseResult SurveyCalc::Inverse(const Ellipsoid& ellipsoid, double lat1, double lon1,
                                              double lat2, double lon2) {
  return WithGeodesic(ellipsoid, [&](const GeographicLib::Geodesic& geodesic) {
    double s12 = 0, azi1 = 0, azi2 = 0, unused = 0;
    geodesic.GenInverse(lat1, lon1, lat2, lon2,
                        GeographicLib::Geodesic::DISTANCE | GeographicLib::Geodesic::AZIMUTH, s12, azi1,
                        azi2, unused, unused, unused, unused);
    // GeographicLib reports the second azimuth as the onward direction at the end point; adding
    // 180 turns it into the direction back to the start. Going east along the equator gives 90 and
    // 90, returned as 90 and 270.
    return InverseResult{s12, Norm360(azi1), Norm360(azi2 + 180.0)};
  });
}

GeodeticPoint SurveyCalc::Direct(const Ellipsoid& ellipsoid, double lat1, double lon1, double azimuth,
                                 double distance) {
  return WithGeodesic(ellipsoid, [&](const GeographicLib::Geodesic& geodesic) {
    double lat2 = 0, lon2 = 0, unused = 0;
    // The false argument means that the length is a distance, not an arc in degrees.
    geodesic.GenDirect(lat1, lon1, azimuth, false, distance,
                       GeographicLib::Geodesic::LATITUDE | GeographicLib::Geodesic::LONGITUDE, lat2, lon2,
                       unused, unused, unused, unused, unused, unused);
    return GeodeticPoint{lat2, NormLon(lon2)};
  });
}

SurveyCalc::PolygonResult SurveyCalc::GeodesicPolygon(const Ellipsoid& ellipsoid,
                                                      const std::vector<GeodeticPoint>& vertices) {
  return WithGeodesic(ellipsoid, [&](const GeographicLib::Geodesic& geodesic) {
    // The false argument asks for a polygon instead of a polyline, so the edge from the last
    // vertex to the first is counted without being added.
    GeographicLib::PolygonArea polygon(geodesic, false);
    for (const auto& vertex : vertices) polygon.AddPoint(vertex.Latitude, vertex.Longitude);
    double perimeter = 0, area = 0;
    // With the sign requested, a clockwise ring gives a negative area instead of the area of the
    // rest of the globe. Taking the absolute value below then makes the vertex order irrelevant.
    polygon.Compute(false, true, perimeter, area);
    return PolygonResult{std::fabs(area), perimeter};
  });
}

Ellipsoid SurveyCalc::EllipsoidOf(Datum datum) {
  // Every datum other than Tokyo falls to GRS80, so a new datum on another ellipsoid needs its own
  // case here.
  return datum == Datum::Tokyo ? Ellipsoid::Bessel : Ellipsoid::Grs80;
}

std::optional<PlanePoint> SurveyCalc::Project(Datum datum, Zone zone, double lat, double lon) {
  if (zone.Kind == ZoneKind::Jp) {
    return GaussKrugerProjection::ToPlaneRectangular(zone.Number, EllipsoidOf(datum), lat, lon);
  }
  if (zone.Kind == ZoneKind::Utm) return UtmProjection::ToUtm(zone.Number, EllipsoidOf(datum), lat, lon);
  return std::nullopt;
}

std::optional<GeodeticPoint> SurveyCalc::Unproject(Datum datum, Zone zone, double first, double second) {
  if (zone.Kind == ZoneKind::Jp) {
    const auto estimate = GaussKrugerProjection::ToGeodetic(zone.Number, EllipsoidOf(datum), first, second);
    // The direct inverse serves only as a starting estimate here; Refine adjusts it until Project
    // leads back to the given coordinates. The UTM branch returns its inverse unrefined.
    return Refine(datum, zone, estimate, first, second);
  }
  if (zone.Kind == ZoneKind::Utm) {
    return UtmProjection::ToGeodetic(zone.Number, EllipsoidOf(datum), first, second);
  }
  return std::nullopt;
}

// Newton iteration on the forward projection: measure the miss in the plane, estimate the local
// derivatives, and correct latitude and longitude together. If a projection fails or the
// derivatives are nearly singular, the untouched initial estimate is returned, not a
// half-corrected one.
std::optional<GeodeticPoint> SurveyCalc::Refine(Datum datum, Zone zone,
                                                const std::optional<GeodeticPoint>& initial, double first,
                                                double second) {
  if (!initial) return std::nullopt;
  constexpr double kStep = 1e-7;
  double lat = initial->Latitude;
  double lon = initial->Longitude;
  for (int correction = 0; correction < 6; ++correction) {
    const auto projected = Project(datum, zone, lat, lon);
    if (!projected) return initial;
    const double dX = first - projected->X;
    const double dY = second - projected->Y;
    // The miss is tested before correcting, so an estimate that is already within 1e-6 plane units
    // comes back unchanged.
    if (std::sqrt(dX * dX + dY * dY) < 1e-6) return GeodeticPoint{lat, lon};
    const auto northward = Project(datum, zone, lat + kStep, lon);
    const auto eastward = Project(datum, zone, lat, lon + kStep);
    if (!northward || !eastward) return initial;
    const double a = (northward->X - projected->X) / kStep;
    const double c = (northward->Y - projected->Y) / kStep;
    const double b = (eastward->X - projected->X) / kStep;
    const double d = (eastward->Y - projected->Y) / kStep;
    const double det = a * d - b * c;
    if (std::fabs(det) < 1e-12) return initial;
    // Solves a * dLat + b * dLon = dX and c * dLat + d * dLon = dY by the inverse of the 2 by 2
    // matrix. dX and dY are target minus current, hence the corrections are added.
    lat += (d * dX - b * dY) / det;
    lon += (-c * dX + a * dY) / det;
  }
  // Reached after six corrections; the last one is returned without measuring its miss again.
  return GeodeticPoint{lat, lon};
}

std::optional<SurveyCalc::GridFactor> SurveyCalc::GridFactors(Datum datum, Zone zone, double lat, double lon) {
  // Derivatives are taken across the point, 1e-6 degrees to each side, which cancels the
  // first-order error a one-sided step would have. All four neighbours must project, so a point
  // right at a projection's limit gives no result.
  constexpr double h = 1e-6;
  const double north = lat + h;
  const double south = lat - h;
  const double east = lon + h;
  const double west = lon - h;
  const auto pN = Project(datum, zone, north, lon);
  const auto pS = Project(datum, zone, south, lon);
  const auto pE = Project(datum, zone, lat, east);
  const auto pW = Project(datum, zone, lat, west);
  if (!pN || !pS || !pE || !pW) return std::nullopt;
  // The steps as the projections realise them in binary: 2e-6 itself is
  // off by up to about 1.4e-8 relative near 140°, which would show in the
  // ninth decimal of the scale factor. The plane rectangular series turns
  // each longitude into radians before it takes the difference from the
  // zone's meridian, so its longitude step is the difference of those two
  // radian values (exact, being close); UTM takes the difference in
  // degrees first.
  const double stepLat = north - south;
  const double stepLon = zone.Kind == ZoneKind::Jp
                             ? (east * kSurveyPi / 180.0 - west * kSurveyPi / 180.0) * 180.0 / kSurveyPi
                             : east - west;
  const double dXdPhi = (pN->X - pS->X) / stepLat;
  const double dYdPhi = (pN->Y - pS->Y) / stepLat;
  const double dXdLam = (pE->X - pW->X) / stepLon;
  const double dYdLam = (pE->Y - pW->Y) / stepLon;
  const Ellipsoid ellipsoid = EllipsoidOf(datum);
  const double phi = lat * kSurveyPi / 180.0;
  const double sinPhi = std::sin(phi);
  const double n = ellipsoid.A / std::sqrt(1.0 - ellipsoid.E2() * sinPhi * sinPhi);
  // Scale is the plane length of one degree of longitude divided by its length along the parallel
  // on the ellipsoid. The cosine of the latitude is in the divisor, so the ratio loses its meaning
  // towards the poles.
  const double k = std::sqrt(dXdLam * dXdLam + dYdLam * dYdLam) / (n * std::cos(phi) * kSurveyPi / 180.0);
  // The angle of the projected meridian from the X axis, in degrees, positive when Y grows
  // northwards. Derivatives of 1 in X and 0.01 in Y give about 0.573.
  const double gamma = std::atan2(dYdPhi, dXdPhi) * 180.0 / kSurveyPi;
  return GridFactor{k, gamma};
}

EcefPoint SurveyCalc::Ecef(const Ellipsoid& ellipsoid, double lat, double lon, double height) {
  const double phi = lat * kSurveyPi / 180.0;
  const double lambda = lon * kSurveyPi / 180.0;
  const double sinPhi = std::sin(phi);
  const double e2 = ellipsoid.E2();
  const double n = ellipsoid.A / std::sqrt(1.0 - e2 * sinPhi * sinPhi);
  // Height is added along the ellipsoid normal. The factor 1 - e2 applies to n alone, since the
  // flattening shortens the polar part of the surface point but not the height above it.
  return EcefPoint{(n + height) * std::cos(phi) * std::cos(lambda), (n + height) * std::cos(phi) * std::sin(lambda),
                   (n * (1.0 - e2) + height) * sinPhi};
}

// Shoelace sum, positive when the ring turns from +X towards +Y: (0,0), (1,0), (1,1), (0,1) sums
// to 2 and returns 1. With X north and Y east that is clockwise on the map. Fewer than three
// distinct ring points give 0.
double SurveyCalc::PlaneSignedArea(const std::vector<PlanePoint>& points) {
  const std::size_t n = RingOpenCount(points);
  if (n < 3) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const PlanePoint& p = points[i];
    const PlanePoint& q = points[(i + 1) % n];
    sum += p.X * q.Y - q.X * p.Y;
  }
  return sum / 2.0;
}

double SurveyCalc::PlanePerimeter(const std::vector<PlanePoint>& points, bool closed) {
  double length = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    length += std::hypot(points[i].X - points[i - 1].X, points[i].Y - points[i - 1].Y);
  }
  // The closing edge is added only if the ring does not already end on its first point. Two points
  // are left out because the way back would count their single segment twice.
  if (closed && points.size() > 2 && !(points.back() == points.front())) {
    length += std::hypot(points.front().X - points.back().X, points.front().Y - points.back().Y);
  }
  return length;
}

bool SurveyCalc::SelfIntersects(const std::vector<PlanePoint>& points) {
  const std::size_t n = RingOpenCount(points);
  // In a triangle each edge is a neighbour of the other two, so there is no pair left to test.
  if (n < 4) return false;
  // Neighbouring edges share a vertex and would always count as meeting. The modulo also makes the
  // last edge a neighbour of the first.
  const auto adjacent = [n](std::size_t i, std::size_t j) { return j == (i + 1) % n || i == (j + 1) % n; };
  const auto meet = [&](std::size_t i, std::size_t j) {
    // The sweep meets edges in order of X, not of index; sorting the two indices gives a pair the
    // same arguments whichever way it is found.
    if (j < i) std::swap(i, j);
    return !adjacent(i, j) && SegmentsIntersect(points[i], points[(i + 1) % n], points[j], points[(j + 1) % n]);
  };
  // NaN would break the strict ordering that std::sort requires, so any non-finite coordinate
  // sends the ring to the slower test of all pairs.
  const bool finite = std::all_of(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n),
                                  [](const PlanePoint& p) { return std::isfinite(p.X) && std::isfinite(p.Y); });
  if (!finite) {
    // Every pair, as the boxes below cannot be ordered.
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (meet(i, j)) return true;
      }
    }
    return false;
  }
  // Edges swept in order of their least X, each tested only against earlier
  // edges whose boxes reach its own: edges whose boxes lie apart cannot
  // meet, and a ring of a hundred thousand vertices then takes moments
  // instead of billions of tests.
  struct Edge {
    double MinX, MaxX, MinY, MaxY;
    std::size_t I;
  };
  std::vector<Edge> edges(n);
  for (std::size_t i = 0; i < n; ++i) {
    const PlanePoint& p = points[i];
    const PlanePoint& q = points[(i + 1) % n];
    edges[i] = {std::min(p.X, q.X), std::max(p.X, q.X), std::min(p.Y, q.Y), std::max(p.Y, q.Y), i};
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.MinX < b.MinX; });
  // Holds pointers into edges, so edges must not be sorted again or resized from here on.
  std::vector<const Edge*> open;
  for (const Edge& edge : edges) {
    // Edges arrive with rising MinX, so one that ends before this edge begins cannot reach a later
    // edge either and is dropped for good. The strict comparison keeps boxes that merely touch, as
    // touching counts as meeting.
    std::erase_if(open, [&edge](const Edge* o) { return o->MaxX < edge.MinX; });
    for (const Edge* o : open) {
      if (o->MaxY < edge.MinY || edge.MaxY < o->MinY) continue;
      // In the ring (0,0), (2,2), (2,0), (0,2), edges 0 and 2 are not neighbours and cross at
      // (1,1), so the result is true.
      if (meet(o->I, edge.I)) return true;
    }
    open.push_back(&edge);
  }
  return false;
}

bool SurveyCalc::SegmentsIntersect(const PlanePoint& p1, const PlanePoint& p2, const PlanePoint& p3,
                                   const PlanePoint& p4) {
  // d1 and d2 tell on which side of the line p3-p4 the points p1 and p2 lie; d3 and d4 do the same
  // for p3 and p4 against p1-p2. A proper crossing needs both pairs split.
  const double d1 = SurveyCross(p4.X - p3.X, p4.Y - p3.Y, p1.X - p3.X, p1.Y - p3.Y);
  const double d2 = SurveyCross(p4.X - p3.X, p4.Y - p3.Y, p2.X - p3.X, p2.Y - p3.Y);
  const double d3 = SurveyCross(p2.X - p1.X, p2.Y - p1.Y, p3.X - p1.X, p3.Y - p1.Y);
  const double d4 = SurveyCross(p2.X - p1.X, p2.Y - p1.Y, p4.X - p1.X, p4.Y - p1.Y);
  // Signs compared one by one: a product of two tiny values can underflow
  // to zero and hide a crossing.
  if (OppositeSigns(d1, d2) && OppositeSigns(d3, d4)) return true;
  // A zero means that the point is on the other segment's line, so touching ends, T-junctions and
  // collinear overlaps count as intersecting too.
  return (d1 == 0 && OnSegment(p3, p4, p1)) || (d2 == 0 && OnSegment(p3, p4, p2)) ||
         (d3 == 0 && OnSegment(p1, p2, p3)) || (d4 == 0 && OnSegment(p1, p2, p4));
}

// Tests only the bounding box of p and q, so it answers correctly only for an r already known to
// be collinear with them.
bool SurveyCalc::OnSegment(const PlanePoint& p, const PlanePoint& q, const PlanePoint& r) {
  return std::fmin(p.X, q.X) <= r.X && r.X <= std::fmax(p.X, q.X) && std::fmin(p.Y, q.Y) <= r.Y &&
         r.Y <= std::fmax(p.Y, q.Y);
}

double SurveyCalc::Norm360(double angle) {
  double a = std::fmod(angle, 360.0);
  if (a < 0) a += 360.0;
  // A tiny negative angle such as -1e-20 rounds to exactly 360 when 360 is added; folding it to 0
  // keeps the result below 360.
  if (a >= 360.0) a = 0.0;
  return a + 0.0;  // no negative zero
}

double SurveyCalc::NormLon(double longitude) {
  // Shifts by a single turn, which is enough for inputs from -540 to 540: 190 becomes -170. Both
  // 180 and -180 stay as they are.
  if (longitude > 180.0) return longitude - 360.0;
  if (longitude < -180.0) return longitude + 360.0;
  return longitude;
}

std::string SurveyCalc::Dms(double angle) {
  // 5e12 degrees is 1.8e19 ms: the largest that 64 bits still hold.
  if (!std::isfinite(angle) || std::fabs(angle) > 5e12) {
    throw std::invalid_argument("角度を度分秒にできません");
  }
  // Rounding to whole milliseconds before splitting lets a carry run through all the parts:
  // 35.99999999 becomes 129600000 ms and prints as 36°00'00.000", never with 60 seconds.
  const auto ms = static_cast<std::uint64_t>(std::nearbyint(std::fabs(angle) * 3600000.0));
  const std::uint64_t degrees = ms / 3600000;
  const std::uint64_t minutes = ms / 60000 - degrees * 60;
  const std::uint64_t rest = ms % 60000;
  // Under the limit above, degrees take at most 13 digits, so the text fits and size is its true
  // length.
  char text[64];
  const int size = std::snprintf(text, sizeof text, "%s%llu°%02llu'%02llu.%03llu\"", angle < 0 ? "-" : "",
                                 static_cast<unsigned long long>(degrees), static_cast<unsigned long long>(minutes),
                                 static_cast<unsigned long long>(rest / 1000),
                                 static_cast<unsigned long long>(rest % 1000));
  return std::string(text, static_cast<std::size_t>(size));
}

}  // namespace geodata
