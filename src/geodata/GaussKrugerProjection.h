#pragma once
// The nineteen Japan plane rectangular zones (transverse Mercator, scale 0.9999
// at the central meridian, no false origin). The plane series is truncated as
// the published results expect; it is not a general transverse Mercator.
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
