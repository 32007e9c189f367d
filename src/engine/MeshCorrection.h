#pragma once
// Shifts at mesh corners, in seconds of arc, and the cached last cell of a
// correction data set.

#include <cstdint>
#include <optional>
#include <string>

namespace engine {

// The shift at one mesh corner; (0, 0) stands for a corner without data.
struct MeshCorrection {
  double DLatSec = 0;
  double DLonSec = 0;
  friend bool operator==(const MeshCorrection&, const MeshCorrection&) = default;
};

// The four corners of one cell: the cell's own code, its east, north and
// north-east neighbours.
template <class Corner>
struct FourCorners {
  Corner SouthWest;
  Corner SouthEast;
  Corner NorthWest;
  Corner NorthEast;
  friend bool operator==(const FourCorners&, const FourCorners&) = default;
};

using FourCornerCorrections = FourCorners<MeshCorrection>;

// The last cell looked up: its code, the event number of the layer (none for
// a table without layers) and what was found (none when no corner had data).
struct LastCorrCell {
  std::string MeshCode;
  std::optional<std::int32_t> YearNo;
  std::optional<FourCornerCorrections> Result;
  friend bool operator==(const LastCorrCell&, const LastCorrCell&) = default;
};

}  // namespace engine
