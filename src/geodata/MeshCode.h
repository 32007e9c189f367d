#pragma once
// Standard regional mesh codes (JIS X 0410): first, second and third level
// and the half, quarter and eighth subdivisions of the third level.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace geodata {

// A mesh cell: south-west corner and size, all in degrees.
struct MeshBounds {
  double South = 0;
  double West = 0;
  double LatSize = 0;
  double LonSize = 0;
  bool operator==(const MeshBounds&) const = default;
};

struct MeshCode {
  // True for 4, 6, 8, 9, 10 or 11 ASCII digits once blanks, tabs, no-break
  // spaces and ideographic spaces around the text are trimmed.
  static bool IsValid(std::string_view text);

  // The cell of a valid code; none for an invalid code or a subdivision
  // digit outside 1 to 4.
  static std::optional<MeshBounds> Bounds(std::string_view text);

  // (latitude, longitude) of the cell's centre, or of its south-west corner.
  static std::optional<std::pair<double, double>> LatLon(std::string_view text, bool centre);

  // The code of the given digit count at a position; none outside
  // 0 <= latitude < 66.666..., 100 <= longitude < 200 or for another count.
  static std::optional<std::string> Code(int digits, double latitude, double longitude);

  // "1次(80km)" and so on; any other count n gives n followed by "桁".
  static std::string Label(int digits);
};

}  // namespace geodata
