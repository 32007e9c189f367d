#pragma once
#include <cmath>

namespace geodata {

struct GeoMath {
  // Both finite, |latitude| <= 90 and |longitude| <= 180.
  static bool IsValidGeographic(double latitude, double longitude) {
    return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90.0 &&
           std::fabs(longitude) <= 180.0;
  }
};

}  // namespace geodata
