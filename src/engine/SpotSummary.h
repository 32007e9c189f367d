#pragma once
// What the engine knows about one place, as the point report's lines and as
// values for further display.

#include <string>
#include <vector>

#include "engine/QuakeEvent.h"

namespace engine {

struct SpotSummary {
  double Lat11 = 0;  // JGD2011 latitude, degrees
  double Lon11 = 0;  // JGD2011 longitude, degrees
  std::vector<std::string> Lines;
  std::vector<QuakeShift> Quakes;
  std::vector<QuakeHole> Excluded;

  friend bool operator==(const SpotSummary&, const SpotSummary&) = default;
};

}  // namespace engine
