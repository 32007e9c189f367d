/*
 * Moves points through a manager's correction in either direction and brings their heights along.
 * ForwardCorrection evaluates the correction once and adds it; ConvertInverse evaluates the same
 * correction up to three times a pass while it searches for the position that maps onto the
 * target. Both finish in ReexpressHeights, so the geoid is looked up at the resulting position,
 * not the starting one. The manager must be loaded before an inverse, and the geoid model too when
 * the point has heights.
 */
#include "engine/CorrectionInverse.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "engine/CornerStepRecorder.h"
#include "engine/GeoidCorrection.h"
#include "support/FixedDecimal.h"
#include "support/Log.h"

namespace engine {
namespace {

// Written only when ConvertInverse gets past its loop, so a call that throws from the loop or
// earlier leaves the previous count.
thread_local std::int32_t tlsLastPasses = 0;

}  // namespace

double GeoidHeightOf(GeoidModel model, double latitude, double longitude) {
  return model == GeoidModel::Geoid2024 ? GeoidCorrection::CalculateGeoid2024(latitude, longitude)
                                        : GeoidCorrection::CalculateGeoid2011(latitude, longitude);
}

EnginePoint ReexpressHeights(GeoidModel model, const EnginePoint& point) {
  if (!point.HasHeights()) return point;
  // May be 999 where the model has no height; ApplyGeoid then hands back the old pair, so the
  // point keeps both its heights.
  const double n = GeoidHeightOf(model, point.Latitude, point.Longitude);
  const auto [height, geoid] = GeoidCorrection::ApplyGeoid(point.Height, point.Geoid, n);
  return EnginePoint{point.Latitude, point.Longitude, height, geoid};
}

EnginePoint ForwardCorrection(CorrectionManagerCore& manager, GeoidModel model,
                              const EnginePoint& point) {
  const auto [dLat, dLon] = manager.GetTotalCorrection(point.Latitude, point.Longitude);
  return ReexpressHeights(
      model, EnginePoint{point.Latitude + dLat, point.Longitude + dLon, point.Height, point.Geoid});
}

EnginePoint ConvertInverse(CorrectionManagerCore& manager, GeoidModel model,
                           const EnginePoint& target) {
  if (!manager.IsLoaded()) throw std::logic_error("Uninitialized");
  using CoordinateConverter::CornerStepRecorder;

  const std::int32_t mark = CornerStepRecorder::Mark();
  const double phi0 = target.Latitude;
  const double lambda0 = target.Longitude;
  // Taken once from the target, not from the moving estimate, so the tolerance stays the same in
  // every pass. At 60° the cosine is 0.5 and a degree of longitude counts as 55 500 m.
  const double cosPhi0 = std::cos(phi0 * std::numbers::pi / 180);
  constexpr double kDelta = 0.0001;
  constexpr double kMetresPerDegree = 111000;
  constexpr double kTolerance = 0.0001;

  double x = phi0;
  double y = lambda0;
  std::int32_t passes = 0;
  for (std::int32_t i = 0; i < 20; ++i) {
    passes = i + 1;
    // Only the steps of the last pass describe the answer's quality.
    CornerStepRecorder::Truncate(mark);
    const auto [dPhi, dLambda] = manager.GetTotalCorrection(x, y);
    const double fPhi = x + dPhi;
    const double fLambda = y + dLambda;
    const double rPhi = phi0 - fPhi;
    const double rLambda = lambda0 - fLambda;
    const double ePhi = std::fabs(rPhi) * kMetresPerDegree;
    const double eLambda = std::fabs(rLambda) * kMetresPerDegree * cosPhi0;
    // Tested before the two probes below, so a converged pass costs one evaluation and returns
    // exactly the x and y that were tested.
    if (ePhi < kTolerance && eLambda < kTolerance) break;

    const double xa = x + kDelta;
    const auto [aPhi, aLambda] = manager.GetTotalCorrection(xa, y);
    const double faPhi = xa + aPhi;
    const double faLambda = y + aLambda;
    const double yb = y + kDelta;
    const auto [bPhi, bLambda] = manager.GetTotalCorrection(x, yb);
    const double fbPhi = x + bPhi;
    const double fbLambda = yb + bLambda;
    // Each column of the Jacobian is the change of F per degree along one axis. Under a constant
    // shift F moves by kDelta along the probed axis alone, giving j11 = j22 = 1, j12 = j21 = 0 and
    // det = 1, and the step equals the residual.
    const double j11 = (faPhi - fPhi) / kDelta;
    const double j21 = (faLambda - fLambda) / kDelta;
    const double j12 = (fbPhi - fPhi) / kDelta;
    const double j22 = (fbLambda - fLambda) / kDelta;
    const double det = j11 * j22 - j12 * j21;

    if (std::fabs(det) <= 1e-15) {
      // A flat map: the plain fixed-point step.
      x = x + rPhi;
      y = y + rLambda;
    } else {
      // Damped only while the larger residual exceeds 0.01 degrees.
      const double s =
          std::min(1.0, 0.01 / std::max({std::fabs(rPhi), std::fabs(rLambda), 0.0001}));
      // Cramer's rule for J · step = r. The second line does not read x, so updating x first does
      // not disturb y.
      x += s * (j22 * rPhi - j12 * rLambda) / det;
      y += s * (j11 * rLambda - j21 * rPhi) / det;
      if (i > 10) {
        support::Log::Debug("🔄 JGD逆変換[" + std::to_string(i) +
                            "]: 誤差 Lat=" + support::FormatFixed(ePhi, 6) +
                            "m, Lon=" + support::FormatFixed(eLambda, 6) + "m");
      }
    }
  }
  // After 20 passes without a break, x and y already include the last step, whose own residual was
  // never evaluated.
  tlsLastPasses = passes;
  return ReexpressHeights(model, EnginePoint{x, y, target.Height, target.Geoid});
}

namespace testing {
std::int32_t LastInversePasses() { return tlsLastPasses; }
}  // namespace testing

}  // namespace engine
