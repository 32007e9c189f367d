#pragma once
// The steps from the current-epoch datums to WGS84: the semi-dynamic ("C")
// and POS2JGD ("D") corrections back to the reference epoch, and with "BC" and
// "BD" also the reverse PatchJGD of JGD2024.

#include <optional>
#include <string_view>

#include "engine/EnginePoint.h"

namespace engine {

struct KonkiToGenki {
  // An invalid position (not finite, |φ| > 90 or |λ| > 180) gives four NaN
  // without a log line; the callers count it as a failed conversion.
  static EnginePoint C(double latitude, double longitude, double height, double geoid);
  // `id` is a POS2JGD version id, none for the default version; an id the
  // catalogue lacks raises std::invalid_argument.
  static EnginePoint D(std::optional<std::string_view> id, double latitude, double longitude,
                       double height, double geoid);
  static EnginePoint BC(double latitude, double longitude, double height, double geoid);
  static EnginePoint BD(std::optional<std::string_view> id, double latitude, double longitude,
                        double height, double geoid);
};

}  // namespace engine
