#pragma once
// Geoid heights of the 2024 and the 2011 geoid models, read from the data
// provider's grids, and the re-expression of an orthometric height when the
// geoid under a point changes. 999 stands for a missing geoid height.

#include <cstdint>
#include <utility>

namespace engine {

class GeoidCorrection {
 public:
  // The value that stands for "no geoid height".
  static constexpr double kNoGeoid = 999;

  // True when loaded, at once or from the provider; otherwise the per-file
  // fallback, which always fails and logs why. Never raises.
  static bool InitializeGeoid2024Database();
  static bool InitializeGeoid2011Database();

  // Loads the provider's grid; false when it has none. Failures propagate.
  static bool TryInitializeFromProvider2024();
  static bool TryInitializeFromProvider2011();

  static bool IsGeoid2024Loaded();
  static bool IsGeoid2011Loaded();

  // The geoid height at the position, or 999 outside the model's area or in
  // a cell with a node without data (both logged). Raises std::logic_error
  // when the model is not loaded.
  static double CalculateGeoid2024(double latitude, double longitude);
  static double CalculateGeoid2011(double latitude, double longitude);

  // A node's value; 999 when the grid has none there or is not loaded.
  static double GetGeoid2024Value(std::int32_t row, std::int32_t column);
  static double GetGeoid2011Value(std::int32_t row, std::int32_t column);

  // Finite and below 900.
  static bool IsValidGeoid(double value);

  // (H, N) re-expressed over the new geoid height n with H + N kept; unchanged
  // (and a DEBUG line) when n is not valid or H or N is not finite.
  static std::pair<double, double> ApplyGeoid(double height, double geoid, double newGeoid);

  // N when |N| >= 0.0001; otherwise the 2011 height at the position when
  // valid, else NaN.
  static double ResolveBaseGeoid(double latitude, double longitude, double geoid);
};

namespace testing {
// Returns both geoid models to unloaded and forgets every thread's last cell.
void ResetGeoidModelsForTests();
}  // namespace testing

}  // namespace engine
