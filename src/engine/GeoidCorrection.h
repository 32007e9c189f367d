#pragma once
// Geoid heights of GSI's two geoid models: JPGEO2024 ("Geoid 2024"), under
// the heights of WGS84 and the JGD2024 family, and gsigeo2011 ver. 2.2
// ("Geoid 2011"), under those of JGD2011, JGD2000 and the Tokyo datum; and
// the re-expression of an orthometric height when the geoid under a point
// changes, keeping the ellipsoidal height H + N. Both models are grids of
// geoid heights at nodes 1′ apart in latitude and 1.5′ in longitude, read
// from the data pack; the height at a position is interpolated bilinearly
// from the four nodes of its cell, the method of GSI's own geoid height
// computation (GeoidGrid.h gives the cell and the order of operations). A
// cell with any node without data gives no height, and so do positions
// outside a model's area (2024: 15–50° N, 120–160° E; 2011: 20–50° N,
// 120–150° E): 999 stands for a missing geoid height. The accuracy is the
// model's own; the interpolation is exact for heights linear across a cell.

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
