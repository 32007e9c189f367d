#pragma once
// Where a position falls in the two geoid grids: the south-west node of its
// cell (row, column) and the position (t, u) inside the cell, by exactly
//   2024: row = ⌊(φ − 15) × 60⌋, t = (φ − (row / 60 + 15)) × 60, and
//         column = ⌊(λ − 120) × 40⌋, u = (λ − (column / 40 + 120)) × 40;
//   2011: y = (φ − 20) / 0.016667, row = ⌊y⌋, t = y − row, and
//         x = (λ − 120) / 0.025, column = ⌊x⌋, u = x − column.
// These orders of operations fix the cell chosen bit for bit. The 2011 grid
// keeps its published row spacing of 0.016667° rather than 1/60°, which
// moves its rows slightly off whole minutes (35° N lies in row 899 at
// t ≈ 0.982). The value is then bilinear in the order of the mesh grids:
// west = g00 + (g10 − g00) t, east = g01 + (g11 − g01) t,
// value = west + (east − west) u.

#include <cstdint>
#include <optional>

namespace engine::GeoidGrid {

struct CellPosition {
  std::int32_t Row = 0;
  std::int32_t Column = 0;
  double T = 0;  // northward, 0 at the cell's row
  double U = 0;  // eastward, 0 at the cell's column
  friend bool operator==(const CellPosition&, const CellPosition&) = default;
};

// Published areas (inclusive) and grid extents.
inline constexpr double k2024South = 15, k2024North = 50, k2024West = 120, k2024East = 160;
inline constexpr double k2011South = 20, k2011North = 50, k2011West = 120, k2011East = 150;
inline constexpr double k2011RowSpacing = 0.016667;
inline constexpr double k2011ColumnSpacing = 0.025;

// Inside the model's area; false for NaN.
bool InArea2024(double latitude, double longitude);
bool InArea2011(double latitude, double longitude);

// The cell of a position inside the model's area.
CellPosition Locate2024(double latitude, double longitude);
CellPosition Locate2011(double latitude, double longitude);

// Bilinear value of the cell's nodes g00 (row, column), g10 (row + 1,
// column), g01 (row, column + 1) and g11 (row + 1, column + 1).
inline double Bilinear(double g00, double g10, double g01, double g11, double t, double u) {
  const double west = g00 + (g10 - g00) * t;
  const double east = g01 + (g11 - g01) * t;
  return west + (east - west) * u;
}

}  // namespace engine::GeoidGrid
