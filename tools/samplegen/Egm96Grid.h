#pragma once

#include <filesystem>
#include <vector>

namespace samplegen {

// The EGM96 geoid of PROJ's "egm96_15.gtx": big-endian header (south, west,
// Δlat, Δlon as doubles, rows, columns as int32), then float32 rows from the
// south. Only the world grid of 15 minutes is accepted.
class Egm96Grid {
 public:
  static constexpr int kRows = 721;
  static constexpr int kColumns = 1440;

  // Throws SampleError naming the file when it is missing or not that grid.
  static Egm96Grid Load(const std::filesystem::path& path);

  // Bilinear value at (latitude, longitude) in degrees, for -90 <= latitude
  // < 90 and -180 <= longitude < 179.75.
  double At(double latitude, double longitude) const;

  float Node(int row, int column) const { return values_[static_cast<std::size_t>(row) * kColumns + column]; }

 private:
  std::vector<float> values_;
};

}  // namespace samplegen
