#pragma once
// The datum steps between WGS84 and each of the ten datums. WGS84, JGD2011
// and JGD2024 share their horizontal coordinates and differ only in the geoid
// under their heights; every other datum is reached through the correction
// grids. Every step first tests its input position: an invalid one gives the
// invalid point (four NaN) and one ERROR line naming the step. Positions
// outside the mesh area are valid and simply find no grid data.

#include <optional>
#include <string_view>

#include "engine/EnginePoint.h"
#include "geodata/Datum.h"

namespace engine::CoordinateConverter {

// Both finite, |φ| <= 90 and |λ| <= 180.
bool IsValidGeographic(double latitude, double longitude);

// The invalid point, after the ERROR line
// operation + ": 緯度経度が範囲外 lat=" + φ + " lon=" + λ.
EnginePoint InvalidResult(std::string_view operation, double latitude, double longitude);

// Position kept, heights re-expressed on the 2011 / 2024 geoid.
EnginePoint WGS84ToJGD2011(double latitude, double longitude, double height, double geoid);
EnginePoint WGS84ToJGD2024(double latitude, double longitude, double height, double geoid);
// The point unchanged.
EnginePoint JGD2011ToWGS84(double latitude, double longitude, double height, double geoid);
EnginePoint JGD2024ToWGS84(double latitude, double longitude, double height, double geoid);

// PatchJGD of JGD2024; the way back returns the input heights unchanged.
EnginePoint WGS84ToJGD2024B(double latitude, double longitude, double height, double geoid);
EnginePoint JGD2024BToWGS84(double latitude, double longitude, double height, double geoid);

// To the current epoch: semi-dynamic (C) or POS2JGD of a version (D, none:
// the default), the B variants after the PatchJGD of JGD2024.
EnginePoint WGS84ToJGD2024C(double latitude, double longitude, double height, double geoid);
EnginePoint WGS84ToJGD2024D(std::optional<std::string_view> versionId, double latitude,
                            double longitude, double height, double geoid);
EnginePoint WGS84ToJGD2024BC(double latitude, double longitude, double height, double geoid);
EnginePoint WGS84ToJGD2024BD(std::optional<std::string_view> versionId, double latitude,
                             double longitude, double height, double geoid);

// Reverse and forward PatchJGD of JGD2011.
EnginePoint WGS84ToJGD2000(double latitude, double longitude, double height, double geoid);
EnginePoint JGD2000ToWGS84(double latitude, double longitude, double height, double geoid);

// Through JGD2000 and TKY2JGD.
EnginePoint WGS84ToTokyo(double latitude, double longitude, double height, double geoid);
EnginePoint TokyoToWGS84(double latitude, double longitude, double height, double geoid);

// The chain of the datum to and from WGS84 (WGS84 itself: the point
// unchanged). A datum value outside 0 to 9 raises std::invalid_argument.
EnginePoint ToWgs84(geodata::Datum datum, std::optional<std::string_view> versionId,
                    const EnginePoint& point);
EnginePoint FromWgs84(geodata::Datum datum, std::optional<std::string_view> versionId,
                      const EnginePoint& point);

}  // namespace engine::CoordinateConverter
