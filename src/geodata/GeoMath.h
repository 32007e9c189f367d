#pragma once
#include <cmath>
#include <optional>

namespace geodata {

struct GeoMath {
  // Both finite, |latitude| <= 90 and |longitude| <= 180.
  static bool IsValidGeographic(double latitude, double longitude) {
    return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90.0 &&
           std::fabs(longitude) <= 180.0;
  }

  // Optional numbers are the same when both are absent, or both present and
  // equal, NaN counting as equal to NaN.
  static bool SameNumber(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return *a == *b || (std::isnan(*a) && std::isnan(*b));
  }
};

}  // namespace geodata
