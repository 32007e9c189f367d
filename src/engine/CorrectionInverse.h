#pragma once
// The forward and reverse of a TKY2JGD or PatchJGD step. GSI publishes the
// grids for one direction only; the reverse solves F(x) = target, with
// F(x) = x + the step's total correction at x, by a damped Newton iteration:
// the Jacobian from forward differences over 0.0001°, the step scaled down
// while the larger residual exceeds 0.01° (so a step moves about 0.01° at
// the most), and the plain fixed-point step x + r where the Jacobian's
// determinant is at most 1e-15. It stops once both residuals are below
// 0.0001 m, counting 111 000 m per degree of latitude and of longitude
// scaled by the cosine of the target latitude; with the grids' shifts of a
// few seconds of arc that is usually the second pass. After 20 passes the
// last estimate is the answer without an error (passes 12 to 20 log their
// residuals at DEBUG). Only the corner steps of the last pass stay in this
// thread's correction-quality record.

#include <cstdint>

#include "engine/BaseCorrectionManager.h"
#include "engine/EnginePoint.h"

namespace engine {

// The model's geoid height at the position (999 where it has none). Raises
// std::logic_error when the model is not loaded.
double GeoidHeightOf(GeoidModel model, double latitude, double longitude);

// (H, N) re-expressed over the model's geoid at the point's position when
// both heights are present; otherwise the point unchanged.
EnginePoint ReexpressHeights(GeoidModel model, const EnginePoint& point);

// The point moved by the manager's total correction, heights re-expressed.
EnginePoint ForwardCorrection(CorrectionManagerCore& manager, GeoidModel model,
                              const EnginePoint& point);

// The position whose forward image is the target, by at most 20 passes of a
// damped Newton iteration; the last estimate when it does not converge (no
// error). Only the corner steps of the last pass stay recorded. Raises
// std::logic_error "Uninitialized" when the manager is not loaded.
EnginePoint ConvertInverse(CorrectionManagerCore& manager, GeoidModel model,
                           const EnginePoint& target);

namespace testing {
// Passes of this thread's last ConvertInverse (1 to 20), 0 before any.
std::int32_t LastInversePasses();
}  // namespace testing

}  // namespace engine
