#pragma once
// The point value the engine's datum steps take and return: latitude and
// longitude in degrees, the orthometric height and the geoid height under it
// in metres, each height -9999 when absent.

namespace engine {

struct EnginePoint {
  static constexpr double kNoHeight = -9999;

  double Latitude = 0;
  double Longitude = 0;
  double Height = kNoHeight;
  double Geoid = kNoHeight;

  // Steps act on heights only when both are present.
  bool HasHeights() const { return Height != kNoHeight && Geoid != kNoHeight; }

  friend bool operator==(const EnginePoint&, const EnginePoint&) = default;
};

// The geoid model under a datum's heights.
enum class GeoidModel { Geoid2011, Geoid2024 };

}  // namespace engine
