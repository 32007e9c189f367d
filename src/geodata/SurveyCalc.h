#pragma once
// Geodetic and plane survey calculations of the calculation commands: the
// geodesic inverse and direct problems and the geodesic polygon on an
// ellipsoid, the round trip between geographic and plane rectangular or UTM
// coordinates, grid scale factor and meridian convergence, geocentric
// coordinates, and the plane figures (signed area, perimeter,
// self-intersection), angle normalisation and degrees-minutes-seconds text.
//
// Geodesics are Karney's series ("Algorithms for geodesics", J. Geodesy 87
// (2013) 43–55) through GeographicLib's ordinary Geodesic, accurate to about
// 15 nm on the Earth's ellipsoids; the exact variant is never used. The
// projections are GaussKrugerProjection and UtmProjection on the datum's
// ellipsoid (Bessel for the Tokyo datum, GRS80 otherwise); the inverse of a
// plane rectangular zone is sharpened by Newton steps on the forward
// series, so a round trip closes to a micrometre. Grid factors come from
// central differences of the forward projection over 1e-6°, divided by the
// step as it is realised in binary, which leaves the scale factor good to
// about 1e-11.
//
// Every operation is a pure function: re-entrant, no state, no I/O. Numbers
// are not checked for finiteness here; callers pass finite values.
#include <optional>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>

#include "geodata/Datum.h"
#include "geodata/Ellipsoid.h"
#include "geodata/Zone.h"

namespace geodata {

struct SurveyCalc {
  struct InverseResult {
    double Distance;   // metres
    double Azimuth12;  // at point 1 towards point 2, 0 <= a < 360
    double Azimuth21;  // at point 2 back towards point 1, 0 <= a < 360
    bool operator==(const InverseResult&) const = default;
  };

  struct PolygonResult {
    double Area;       // square metres, never negative
    double Perimeter;  // metres
    bool operator==(const PolygonResult&) const = default;
  };

  struct GridFactor {
    double ScaleFactor;
    double Convergence;  // degrees, from the grid-north axis towards the east axis
    bool operator==(const GridFactor&) const = default;
  };

  // The ordinary-series geodesic on the ellipsoid's A and F.
  static GeographicLib::Geodesic GeodesicFor(const Ellipsoid& ellipsoid);

  static InverseResult Inverse(const Ellipsoid& ellipsoid, double lat1, double lon1, double lat2,
                               double lon2);
  // The end point of the geodesic; its longitude in -180 to 180 by NormLon.
  static GeodeticPoint Direct(const Ellipsoid& ellipsoid, double lat1, double lon1, double azimuth,
                              double distance);
  // A closed ring of (lat, lon) vertices, in either direction, with or
  // without the first vertex repeated at the end.
  static PolygonResult GeodesicPolygon(const Ellipsoid& ellipsoid,
                                       const std::vector<GeodeticPoint>& vertices);

  // Bessel for the Tokyo datum, GRS80 for every other.
  static Ellipsoid EllipsoidOf(Datum datum);

  // Plane coordinates (X north, Y east; UTM northing, easting) of a numbered
  // plane rectangular or UTM zone; none for any other zone.
  static std::optional<PlanePoint> Project(Datum datum, Zone zone, double lat, double lon);
  // The inverse of Project; a plane rectangular result is refined against
  // the forward projection, a UTM result is returned as it comes.
  static std::optional<GeodeticPoint> Unproject(Datum datum, Zone zone, double first,
                                                double second);
  // Up to six Newton corrections of the estimate so that it projects onto
  // (first, second); an early stop (no projection, singular step) returns
  // the initial estimate. None only when there is no estimate.
  static std::optional<GeodeticPoint> Refine(Datum datum, Zone zone,
                                             const std::optional<GeodeticPoint>& initial,
                                             double first, double second);
  // Scale factor and meridian convergence of the zone at the position; none
  // when the zone does not project there.
  static std::optional<GridFactor> GridFactors(Datum datum, Zone zone, double lat, double lon);

  static EcefPoint Ecef(const Ellipsoid& ellipsoid, double lat, double lon, double height);

  // Shoelace area with X as the horizontal and Y as the vertical axis:
  // positive counter-clockwise in that frame (clockwise on a north-up map).
  // A repeated closing point is ignored; fewer than three points give 0.
  static double PlaneSignedArea(const std::vector<PlanePoint>& points);
  // Sum of the edges; with closed set, more than two points and an open
  // ring, the closing edge too.
  static double PlanePerimeter(const std::vector<PlanePoint>& points, bool closed);
  // Whether two non-adjacent edges of the ring meet (touching counts).
  static bool SelfIntersects(const std::vector<PlanePoint>& points);
  // Whether segment p1-p2 meets segment p3-p4, touching and collinear
  // overlap included; exact arithmetic on the given doubles, no tolerance.
  static bool SegmentsIntersect(const PlanePoint& p1, const PlanePoint& p2, const PlanePoint& p3,
                                const PlanePoint& p4);
  // Whether r lies in the closed bounding box of p and q.
  static bool OnSegment(const PlanePoint& p, const PlanePoint& q, const PlanePoint& r);

  // 0 <= a < 360.
  static double Norm360(double angle);
  // One turn added or taken when outside -180 to 180.
  static double NormLon(double longitude);
  // "35°40'52.444\"": whole milliseconds of arc (ties to even), "-" for a
  // negative angle (never for -0), no carry into a new turn. A value that is
  // not finite or beyond 5e12 degrees raises std::invalid_argument.
  static std::string Dms(double angle);
};

}  // namespace geodata
