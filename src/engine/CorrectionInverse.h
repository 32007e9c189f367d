#pragma once
// What the TKY2JGD and PatchJGD steps share: the forward step with its height
// re-expression, and the reverse step by damped Newton iteration.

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
