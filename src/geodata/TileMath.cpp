#include "geodata/TileMath.h"

#include <cmath>
#include <limits>

namespace geodata {
namespace {

constexpr double kPi = 3.141592653589793;

double TileCount(int z) { return std::pow(2.0, z); }

// Floating to 32-bit integer as the original platform converts: saturating,
// NaN to 0. A plain cast would be undefined for such values.
std::int32_t SaturatingInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::pair<std::int32_t, std::int32_t> TileMath::Tile(int z, double latitude, double longitude) {
  double n = TileCount(z);
  double phi = latitude * kPi / 180;
  double column = std::floor((longitude + 180) / 360 * n);
  double row = std::floor((1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / kPi) / 2 * n);
  return {SaturatingInt32(column), SaturatingInt32(row)};
}

TileBounds TileMath::Bounds(std::int32_t x, std::int32_t y, int z) {
  double n = TileCount(z);
  double dx = x, dy = y;
  double north = std::atan(std::sinh(kPi * (1 - 2 * dy / n))) * 180 / kPi;
  double south = std::atan(std::sinh(kPi * (1 - 2 * (dy + 1) / n))) * 180 / kPi;
  double west = dx / n * 360 - 180;
  double east = (dx + 1) / n * 360 - 180;
  return {south, west, north, east};
}

std::int32_t TileMath::TmsY(std::int32_t row, int z) {
  // Wide arithmetic, then the same saturation as Tile, so no overflow.
  return SaturatingInt32(TileCount(z) - static_cast<double>(row) - 1);
}

double TileMath::PixelMeters(int z, int tileSize, double latitude) {
  double n = TileCount(z);
  return 40075016.68557849 / (n * tileSize) * std::cos(latitude * kPi / 180);
}

}  // namespace geodata
