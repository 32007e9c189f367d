#pragma once
// The datum steps between WGS84 and each of the ten datums, every conversion
// going through WGS84 as its pivot. WGS84, JGD2011 and JGD2024 share their
// horizontal coordinates and differ only in the geoid under their heights;
// the other datums are reached by chaining GSI's grid corrections: PatchJGD
// to JGD2000 and on by TKY2JGD to the Tokyo datum, PatchJGD of JGD2024 to
// "jgd2024b", and the semi-dynamic or POS2JGD correction from the reference
// to the current epoch ("jgd2024c", "jgd2024d", and "jgd2024bc", "jgd2024bd"
// on top of "jgd2024b"). A grid step keeps the ellipsoidal height H + N and
// re-expresses the orthometric height H over its geoid model at the moved
// position (the 2011 model for JGD2011, JGD2000 and Tokyo, the 2024 model for
// the JGD2024 family); the current-epoch corrections shift H by their dH
// instead. The accuracy is that of the grids; the reverse steps stop within
// their own tolerances (CorrectionInverse.h, JGD2024CDCorrectionHelper.h).
// Every step first tests its input position: an invalid one gives the
// invalid point (four NaN) and one ERROR line naming the step. Positions
// outside the grids are valid and simply find no correction.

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

// Reverse and forward PatchJGD of JGD2011.
EnginePoint WGS84ToJGD2000(double latitude, double longitude, double height, double geoid);
EnginePoint JGD2000ToWGS84(double latitude, double longitude, double height, double geoid);

// Through JGD2000 and TKY2JGD.
EnginePoint WGS84ToTokyo(double latitude, double longitude, double height, double geoid);
EnginePoint TokyoToWGS84(double latitude, double longitude, double height, double geoid);

// To the current epoch: semi-dynamic (C) or POS2JGD of a version (D, none:
// the default), the B variants after the PatchJGD of JGD2024. The way back
// is KonkiToGenki, right below.
EnginePoint WGS84ToJGD2024C(double latitude, double longitude, double height, double geoid);
EnginePoint WGS84ToJGD2024D(std::optional<std::string_view> versionId, double latitude,
                            double longitude, double height, double geoid);
EnginePoint WGS84ToJGD2024BC(double latitude, double longitude, double height, double geoid);
EnginePoint WGS84ToJGD2024BD(std::optional<std::string_view> versionId, double latitude,
                             double longitude, double height, double geoid);

}  // namespace engine::CoordinateConverter

namespace engine {

// From the current-epoch datums back to WGS84: the reverses of
// WGS84ToJGD2024C, D, BC and BD, with the same parameters. Unlike the steps
// above, an invalid position (not finite, |φ| > 90 or |λ| > 180) gives four
// NaN without a log line; the callers count it as a failed conversion.
struct KonkiToGenki {
  static EnginePoint C(double latitude, double longitude, double height, double geoid);
  // `id` is a POS2JGD version id, none for the default version; an id the
  // catalogue lacks raises std::invalid_argument.
  static EnginePoint D(std::optional<std::string_view> id, double latitude, double longitude,
                       double height, double geoid);
  // C or D, then the reverse PatchJGD of JGD2024 with the heights passed
  // through.
  static EnginePoint BC(double latitude, double longitude, double height, double geoid);
  static EnginePoint BD(std::optional<std::string_view> id, double latitude, double longitude,
                        double height, double geoid);
};

}  // namespace engine

namespace engine::CoordinateConverter {

// The chain of the datum to and from WGS84 (WGS84 itself: the point
// unchanged). A datum value outside 0 to 9 raises std::invalid_argument.
EnginePoint ToWgs84(geodata::Datum datum, std::optional<std::string_view> versionId,
                    const EnginePoint& point);
EnginePoint FromWgs84(geodata::Datum datum, std::optional<std::string_view> versionId,
                      const EnginePoint& point);

}  // namespace engine::CoordinateConverter
