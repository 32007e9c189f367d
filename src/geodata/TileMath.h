#pragma once
// Web-map tile numbers: the spherical ("web") Mercator projection of the
// usual XYZ tile scheme (2^z × 2^z tiles of the world between ±85.0511°,
// rows counted from the north), as the GSI tile server and OpenStreetMap
// number their tiles. A map look-up, not survey arithmetic: the sphere
// ignores the flattening.

#include <cstdint>
#include <utility>

namespace geodata {

struct TileBounds {
  double South = 0;
  double West = 0;
  double North = 0;
  double East = 0;
  bool operator==(const TileBounds&) const = default;
};

struct TileMath {
  // (column, row) of the tile holding the position at zoom z; not clamped to
  // the tile range. Values beyond 32 bits saturate and NaN gives 0.
  static std::pair<std::int32_t, std::int32_t> Tile(int z, double latitude, double longitude);

  // Edges of tile (x, y) at zoom z, in degrees.
  static TileBounds Bounds(std::int32_t x, std::int32_t y, int z);

  // Row number in the TMS scheme (rows counted from the south).
  static std::int32_t TmsY(std::int32_t row, int z);

  // Ground size of one pixel in metres at the latitude.
  static double PixelMeters(int z, int tileSize, double latitude);
};

}  // namespace geodata
