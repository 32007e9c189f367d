#pragma once
// Bilinear interpolation of a shift given at the four corners of one mesh
// cell, as GSI's TKY2JGD, PatchJGD and semi-dynamic correction programs
// interpolate their parameter grids. The corners are the cell's own code
// (south-west, the grids key each shift by the south-west corner of its
// cell) and its east, north and north-east neighbours. With (fy, fx) the
// position inside the cell, each component is
//   west = SW + (NW − SW) × fy,  east = SE + (NE − SE) × fy,
//   value = west + (east − west) × fx,
// in exactly this order, and only then divided by 3600 (seconds of arc to
// degrees). The cell itself is chosen from the mesh code's digits by
// truncation (MeshCodeUtility.h), never from fy or fx, so a point on a cell
// edge lands in the same cell as in GSI's programs bit for bit. A corner
// without data enters as a zero shift and is not counted; the result is
// exact for a shift field linear in latitude and longitude over the cell.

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
template <class Four, class Query>
std::optional<Four> GatherCorners(const std::array<std::string, 4>& codes, Query&& query) {
  using Corner = typename decltype(query(codes[0]))::value_type;
  std::optional<Corner> corners[4];
  bool any = false;
  for (std::size_t i = 0; i < 4; ++i) {
    corners[i] = query(codes[i]);
    any = any || corners[i].has_value();
  }
  if (!any) return std::nullopt;
  return Four{corners[0].value_or(Corner{}), corners[1].value_or(Corner{}),
              corners[2].value_or(Corner{}), corners[3].value_or(Corner{})};
}

}  // namespace engine::CornerInterpolation
