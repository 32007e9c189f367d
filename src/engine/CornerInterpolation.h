#pragma once
// Bilinear interpolation of the four corner shifts of one mesh cell.

#include <cstdint>
#include <utility>

#include "engine/MeshCorrection.h"

namespace engine::CornerInterpolation {

// Corners whose shift is not exactly (0, 0); a stored zero shift counts as a
// corner without data.
inline std::int32_t CountCornersWithData(const FourCornerCorrections& c) {
  auto has = [](const MeshCorrection& m) { return m.DLatSec != 0 || m.DLonSec != 0; };
  return static_cast<std::int32_t>(has(c.SouthWest)) + static_cast<std::int32_t>(has(c.SouthEast)) +
         static_cast<std::int32_t>(has(c.NorthWest)) + static_cast<std::int32_t>(has(c.NorthEast));
}

// One component: west edge, east edge, then across, in this order.
inline double Bilinear(double sw, double se, double nw, double ne, double fy, double fx) {
  const double west = sw + (nw - sw) * fy;
  const double east = se + (ne - se) * fy;
  return west + (east - west) * fx;
}

// (dLat, dLon) in degrees at the relative position (fy, fx) of the cell.
inline std::pair<double, double> InterpolateDegrees(const FourCornerCorrections& c, double fy, double fx) {
  const double dLat = Bilinear(c.SouthWest.DLatSec, c.SouthEast.DLatSec, c.NorthWest.DLatSec,
                               c.NorthEast.DLatSec, fy, fx);
  const double dLon = Bilinear(c.SouthWest.DLonSec, c.SouthEast.DLonSec, c.NorthWest.DLonSec,
                               c.NorthEast.DLonSec, fy, fx);
  return {dLat / 3600, dLon / 3600};
}

}  // namespace engine::CornerInterpolation
