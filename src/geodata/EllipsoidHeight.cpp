/*
 * Computes a point's height over one ellipsoid from its position and height over another, by way
 * of earth-centred coordinates. Grs80ToBessel chains the two public steps: ToEcef on GRS80, then
 * EcefToEllipsoidalHeight on Bessel with the shifted point. Both rest on the same prime vertical
 * radius. Angles enter in degrees and are turned to radians once.
 */
#include "geodata/EllipsoidHeight.h"

#include <cmath>

namespace geodata {
namespace {

constexpr double kPi = 3.141592653589793;

constexpr double Radians(double degrees) { return degrees * kPi / 180.0; }

double PrimeVerticalRadius(const Ellipsoid& ell, double phi) {
  const double s = std::sin(phi);
  return ell.A / std::sqrt(1.0 - ell.E2() * s * s);
}

}  // namespace

EcefPoint EllipsoidHeight::ToEcef(const Ellipsoid& ellipsoid, double latitude, double longitude,
                                  double height) {
  const double phi = Radians(latitude);
  const double lam = Radians(longitude);
  const double n = PrimeVerticalRadius(ellipsoid, phi);
  const double cosPhi = std::cos(phi);
  return {(n + height) * cosPhi * std::cos(lam), (n + height) * cosPhi * std::sin(lam),
          (n * (1.0 - ellipsoid.E2()) + height) * std::sin(phi)};
}

double EllipsoidHeight::EcefToEllipsoidalHeight(const Ellipsoid& ellipsoid, double x, double y,
                                                double z) {
  const double e2 = ellipsoid.E2();
  const double p = std::sqrt(x * x + y * y);
  // Exact for a point on the ellipsoid itself, so the passes below only have to correct for the
  // height.
  double phi = std::atan2(z, p * (1.0 - e2));
  for (int i = 0; i < 10; ++i) {
    phi = std::atan2(z + PrimeVerticalRadius(ellipsoid, phi) * e2 * std::sin(phi), p);
  }
  const double cosPhi = std::cos(phi);
  const double n = PrimeVerticalRadius(ellipsoid, phi);
  // Near a pole both p and cosPhi approach zero and their quotient loses its meaning, so the
  // height is taken along Z instead.
  if (std::fabs(cosPhi) > 1e-10) return p / cosPhi - n;
  return std::fabs(z) / std::fabs(std::sin(phi)) - n * (1.0 - e2);
}

double EllipsoidHeight::Grs80ToBessel(double latitude, double longitude, double height) {
  const EcefPoint g = ToEcef(Ellipsoid::Grs80, latitude, longitude, height);
  return EcefToEllipsoidalHeight(Ellipsoid::Bessel, g.X + 146.414, g.Y - 507.337, g.Z - 680.507);
}

}  // namespace geodata
