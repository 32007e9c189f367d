/*
 * Checks a position, hands it to the correction instance for its data set and, for the combined
 * conversions, passes the result on to the reverse PatchJGD step. BC and BD are built on C and D,
 * so the position check is made there once. Failure travels as four NaN values, not as an
 * exception, except for an unknown version id.
 */
#include "engine/KonkiToGenki.h"

#include <cmath>
#include <limits>

#include "engine/CoordinateConverter.h"
#include "engine/JGD2024CCorrection.h"
#include "engine/JGD2024DCorrection.h"

namespace engine {
namespace {

EnginePoint Invalid() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return EnginePoint{nan, nan, nan, nan};
}

EnginePoint ThenReversePatchJgd(const EnginePoint& r) {
  // A correction without a usable position ends here as four NaN, even if its height is finite.
  // Height and geoid are not tested and go on as they are.
  if (!std::isfinite(r.Latitude) || !std::isfinite(r.Longitude)) return Invalid();
  return CoordinateConverter::JGD2024BToWGS84(r.Latitude, r.Longitude, r.Height, r.Geoid);
}

}  // namespace

EnginePoint KonkiToGenki::C(double latitude, double longitude, double height, double geoid) {
  if (!CoordinateConverter::IsValidGeographic(latitude, longitude)) return Invalid();
  return JGD2024CCorrection::Instance().KonkiToGenkiWithCorrection(latitude, longitude, height,
                                                                   geoid);
}

EnginePoint KonkiToGenki::D(std::optional<std::string_view> id, double latitude, double longitude,
                            double height, double geoid) {
  // Checked before ReadyHelper, so an invalid position neither loads a grid nor raises the error
  // for an unknown id.
  if (!CoordinateConverter::IsValidGeographic(latitude, longitude)) return Invalid();
  return JGD2024DCorrection::ReadyHelper(id).KonkiToGenkiWithCorrection(latitude, longitude, height,
                                                                        geoid);
}

EnginePoint KonkiToGenki::BC(double latitude, double longitude, double height, double geoid) {
  return ThenReversePatchJgd(C(latitude, longitude, height, geoid));
}

EnginePoint KonkiToGenki::BD(std::optional<std::string_view> id, double latitude, double longitude,
                             double height, double geoid) {
  return ThenReversePatchJgd(D(id, latitude, longitude, height, geoid));
}

}  // namespace engine
