#pragma once

namespace geodata {

// A small shift on the GRS80 ellipsoid, in metres towards north and east.
struct NorthEastMeters {
  double North = 0;
  double East = 0;
  friend bool operator==(const NorthEastMeters&, const NorthEastMeters&) = default;
};

// Turns a shift given in seconds of arc (latitude, longitude) at a latitude
// in degrees into metres on GRS80: the meridian radius for the north part,
// the parallel's radius for the east part. The earthquake lookup and the pack
// tool's "event_max" both use this one function so their numbers agree.
NorthEastMeters Grs80ArcSecondsToMeters(double latitudeDeg, double dLatSec, double dLonSec);

}  // namespace geodata
