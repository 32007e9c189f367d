#pragma once
// Third-level mesh codes of JIS X 0410 as the correction grids key them
// (ppuuqvrw, cells of 30″ × 45″), and the coarse cells of five such cells
// each way of the semi-dynamic and POS2JGD grids. The cell of a position is
// found digit by digit, each by truncation toward zero of a product of the
// remainder left by the digit before (latitude × 1.5, then × 8, then × 10;
// longitude − 100, then × 8, then × 10), in this order of operations: the
// cell of a position on or just beside a cell edge depends on it, and every
// expected result assumes it. The position inside the cell divides
// by the cell size (0.008333333333333333°, 0.0125°; 0.041666666666666664°
// and × 16 for the coarse cells) from the south-west corner that the code's
// digits give. geodata::MeshCode (the general JIS mesh helper with its range
// checks) rounds differently and must not be used for grid look-ups.

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace engine {

struct MeshCodeUtility {
  // Size of a third-level cell in degrees.
  static constexpr double kCellLat = 0.008333333333333333;
  static constexpr double kCellLon = 0.0125;

  // The code of the cell holding the position, by truncation toward zero.
  // Positions outside the mesh area give texts that are not 8-digit codes
  // (no data set holds them); the empty text when latitude × 1.5 or
  // longitude − 100 is not finite or its integer part does not fit 32 bits.
  static std::string LatLonToMeshCode(double latitude, double longitude);

  // South-west corner (latitude, longitude) of the code. A text shorter than
  // 8 characters gives (0, 0); a non-digit among the first 8 characters
  // raises std::invalid_argument.
  static std::pair<double, double> MeshCodeToLatLon(std::string_view code);

  // (the code, east, north, north-east). Any text that is not exactly 8 ASCII
  // digits gives four copies of itself.
  static std::array<std::string, 4> GetAdjacentMeshCodes(std::string_view code);

  // (fy, fx): the position inside the code's cell, each in [0, 1) inside.
  static std::pair<double, double> GetRelativePosition(std::string_view code, double latitude,
                                                       double longitude);

  // Exactly 8 ASCII digits.
  static bool IsEightDigitCode(std::string_view code);

  // The coarse cells of the semi-dynamic and POS2JGD grids: five third-level
  // cells each way (2.5′ by 3.75′), coded by the third-level code with each of
  // its last two digits rounded down to 0 or 5.
  static constexpr double kCell5xLat = 0.041666666666666664;

  // The third-level code with the last two digits as (digit / 5) × 5; a text
  // that is not an 8-digit code passes through unchanged (no grid holds it).
  static std::string LatLonToMeshCode5x(double latitude, double longitude);

  // South-west corner of a coarse code, by the third-level rule.
  static std::pair<double, double> MeshCodeToLatLon5x(std::string_view code);

  // (the code, east, north, north-east), stepping five third-level cells;
  // any text that is not exactly 8 ASCII digits gives four copies of itself.
  static std::array<std::string, 4> GetAdjacentMeshCodes5x(std::string_view code);

  // (fy, fx) inside the coarse cell, each in [0, 1) inside.
  static std::pair<double, double> GetRelativePosition5x(std::string_view code, double latitude,
                                                         double longitude);
};

}  // namespace engine
