#pragma once
// Reference ellipsoids: GRS80 (Moritz, "Geodetic Reference System 1980",
// Bulletin Géodésique 54, 1980), used by every datum except the Tokyo datum,
// and Bessel 1841, used by the Tokyo datum.
#include <compare>

namespace geodata {

struct Ellipsoid {
  double A;  // semi-major axis, metres
  double F;  // flattening

  // First eccentricity squared.
  constexpr double E2() const { return F * (2.0 - F); }

  bool operator==(const Ellipsoid&) const = default;

  static const Ellipsoid Grs80;
  static const Ellipsoid Bessel;
};

inline constexpr Ellipsoid Ellipsoid::Grs80{6378137.0, 1.0 / 298.257222101};
inline constexpr Ellipsoid Ellipsoid::Bessel{6377397.155, 1.0 / 299.1528128};

// Positions handed between the projections. A plane rectangular or UTM
// position is always (X, Y) with X the northing and Y the easting.
struct PlanePoint {
  double X;
  double Y;
  bool operator==(const PlanePoint&) const = default;
};

struct GeodeticPoint {
  double Latitude;   // degrees, north positive
  double Longitude;  // degrees, east positive
  bool operator==(const GeodeticPoint&) const = default;
};

struct EcefPoint {
  double X;
  double Y;
  double Z;
  bool operator==(const EcefPoint&) const = default;
};

}  // namespace geodata
