/*
 * Empties the remembered event cells of both correction managers, so that tests start with fresh
 * look-ups.
 */
#include "engine/JGD2011Correction.h"
#include "engine/JGD2024BCorrection.h"
#include "engine/PatchJgdEvents.h"

namespace engine::testing {

void ForgetYearsCellsForTests() {
  JGD2011Correction::Manager().Years().Forget();
  JGD2024BCorrection::Manager().Years().Forget();
}

}  // namespace engine::testing
