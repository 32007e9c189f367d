#pragma once
// The nineteen Japan plane rectangular zones: transverse Mercator by the
// classical Gauss–Krüger power series in the longitude difference Δλ from
// the zone's central meridian (Snyder, Map Projections: A Working Manual,
// USGS Professional Paper 1395, 1987, eqs. 3-21, 8-9 and 8-10), scale
// 0.9999 on that meridian, no false origin. The series is truncated as the
// published results expect: the northing X keeps the terms to Δλ⁴, the
// easting Y those to Δλ⁵ without the η² part of the Δλ⁵ term, and the
// meridian arc those to e⁶. Against the exact projection (GeographicLib's
// TransverseMercatorExact on GRS80) the truncation stays below 0.1 mm
// within 130 km of the central meridian and 2° of the origin's latitude,
// which covers a zone, and grows with about the sixth power of the distance
// from the meridian: 0.3 mm at 200 km, 2.5 mm at 300 km. It is no general
// transverse Mercator for whole continents.
//
// The inverse is Newton's method on this same forward series, so that a
// round trip closes to the micrometre: it starts from the origin moved by X
// and Y at 111 km per degree, takes the Jacobian from difference quotients
// over 1e-4°, damps a step to what a residual of 1000 m would give, and
// stops when the forward image lies within 1e-6 m of the input. Inside a
// zone that takes 3 to 5 passes; 20 passes reach up to about 400 km from
// the origin. A singular Jacobian gives none; so does an estimate whose
// image is still more than 1 mm away after the 20th pass (non-finite input
// keeps its non-finite result).
#include <optional>

#include "geodata/Ellipsoid.h"

namespace geodata {

struct GaussKrugerProjection {
  // Origin (latitude, longitude in degrees) of zone 1 to 19; none otherwise.
  static std::optional<GeodeticPoint> Origin(int zone);

  // (X north, Y east) in metres; none for a zone without an origin.
  // Non-finite input gives non-finite output.
  static std::optional<PlanePoint> ToPlaneRectangular(int zone, const Ellipsoid& ellipsoid,
                                                      double latitude, double longitude);

  // Inverse by Newton iteration on the forward series; none for a zone
  // without an origin, a singular step, or a point the iteration cannot
  // reach within 1 mm.
  static std::optional<GeodeticPoint> ToGeodetic(int zone, const Ellipsoid& ellipsoid, double x,
                                                 double y);

  // Meridian arc from the equator to the latitude (radians), metres.
  static double MeridianArcLength(const Ellipsoid& ellipsoid, double latitudeRadians);

  // The zone whose origin is nearest; the lower number wins a tie, and a
  // position that is not finite gives zone 1.
  static int AutoDetectZone(double latitude, double longitude);
};

}  // namespace geodata
