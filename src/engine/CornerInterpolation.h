#pragma once
// Bilinear interpolation of a shift given at the four corners of one mesh
// cell, the method of GSI's TKY2JGD, PatchJGD and semi-dynamic correction
// programs. A grid value keyed by a mesh code is the shift at the south-west
// corner of that code's cell, so the corners of a cell are its own code
// (south-west) and its east, north and north-east neighbours. With (fy, fx)
// the position inside the cell (MeshCodeUtility.h), each component is
//   west = SW + (NW − SW) × fy,  east = SE + (NE − SE) × fy,
//   value = west + (east − west) × fx,
// in exactly this order, and only then divided by 3600 (seconds of arc to
// degrees); this order, without fused multiply-adds (-ffp-contract=off),
// fixes every bit of the result. The cell is chosen from the mesh code's
// digits, never from fy or fx. A corner without data enters as a zero shift and does not
// count towards the correction quality; the result is exact for a shift
// that is linear in latitude and longitude across the cell.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

// The corners of one cell: `query` of each code of (cell, east, north,
// north-east) gives std::optional<Corner>; a corner without data becomes a
// zero Corner. None when no corner has data.
template <class Corner, class Query>
std::optional<FourCorners<Corner>> GatherCorners(const std::array<std::string, 4>& codes,
                                                 Query&& query) {
  std::optional<Corner> corners[4];
  bool any = false;
  for (std::size_t i = 0; i < 4; ++i) {
    corners[i] = query(codes[i]);
    any = any || corners[i].has_value();
  }
  if (!any) return std::nullopt;
  return FourCorners<Corner>{corners[0].value_or(Corner{}), corners[1].value_or(Corner{}),
                             corners[2].value_or(Corner{}), corners[3].value_or(Corner{})};
}

}  // namespace engine::CornerInterpolation
