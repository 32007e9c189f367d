/*
 * Tests whether a position lies in a geoid model's area and finds its cell and the fractions
 * inside it, with separate arithmetic for each of the two models.
 */
#include "engine/GeoidGrid.h"

#include <cmath>

namespace engine::GeoidGrid {

bool InArea2024(double latitude, double longitude) {
  return latitude >= k2024South && latitude <= k2024North && longitude >= k2024West &&
         longitude <= k2024East;
}

bool InArea2011(double latitude, double longitude) {
  return latitude >= k2011South && latitude <= k2011North && longitude >= k2011West &&
         longitude <= k2011East;
}

CellPosition Locate2024(double latitude, double longitude) {
  // Inside the area both floors lie in 0..2100 and 0..1600.
  const double row = std::floor((latitude - 15) * 60);
  // For 35.01° N, 139.01° E the products are 1200.6 and 760.4, giving row 1200 and column 760. The
  // node is then at 35° and 139°, so T is about 0.6 and U about 0.4.
  const double column = std::floor((longitude - 120) * 40);
  CellPosition cell;
  cell.Row = static_cast<std::int32_t>(row);
  cell.Column = static_cast<std::int32_t>(column);
  cell.T = (latitude - (row / 60 + 15)) * 60;
  cell.U = (longitude - (column / 40 + 120)) * 40;
  return cell;
}

CellPosition Locate2011(double latitude, double longitude) {
  const double y = (latitude - 20) / k2011RowSpacing;
  const double x = (longitude - 120) / k2011ColumnSpacing;
  const double row = std::floor(y);
  const double column = std::floor(x);
  CellPosition cell;
  // Needs a position inside the area: converting a NaN or a value beyond the int32 range is
  // undefined. At 36° N, y is about 959.981, giving row 959 and T of about 0.981.
  cell.Row = static_cast<std::int32_t>(row);
  cell.Column = static_cast<std::int32_t>(column);
  cell.T = y - row;
  cell.U = x - column;
  return cell;
}

}  // namespace engine::GeoidGrid
