#pragma once
// Ellipsoidal heights between GRS80 and the Bessel ellipsoid of the Tokyo
// datum: the height part of the three-parameter translation EPSG:15483
// "Tokyo to JGD2000 (1)" (dX −146.414, dY +507.337, dZ +680.507 m, taken
// backwards here), which EPSG quotes to 9 m. The GRS80 point goes to
// earth-centred coordinates, is translated, and comes back to a height over
// Bessel by ten fixed-point passes on the latitude,
// φ ← atan2(Z + N(φ) e² sin φ, p), which meet double precision long before
// the tenth near the Earth's surface. Latitude and longitude stay those of
// the GRS80 input: only the height changes.
#include "geodata/Ellipsoid.h"

namespace geodata {

struct EllipsoidHeight {
  // Height on Bessel of a GRS80 position and height; latitude and longitude
  // are kept, only the height changes.
  static double Grs80ToBessel(double latitude, double longitude, double height);

  static EcefPoint ToEcef(const Ellipsoid& ellipsoid, double latitude, double longitude,
                          double height);

  static double EcefToEllipsoidalHeight(const Ellipsoid& ellipsoid, double x, double y, double z);
};

}  // namespace geodata
