#pragma once
// Where a position falls in the two geoid grids: the south-west node of its
// cell and the position inside the cell. The arithmetic follows the models'
// own order of operations, so the cell chosen is the same bit for bit; the
// 2011 grid keeps its published row spacing of 0.016667 degrees.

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
