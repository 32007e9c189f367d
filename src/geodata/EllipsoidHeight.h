#pragma once
// Ellipsoidal heights between GRS80 and the Bessel ellipsoid of the Tokyo
// datum, through earth-centred coordinates and a fixed datum translation.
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
