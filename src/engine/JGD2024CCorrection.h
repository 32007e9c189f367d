#pragma once
// The semi-dynamic correction ("jgd2024c"): one grid of GSI's semi-dynamic
// correction parameters, SemiDyna2026.db; the method is in
// JGD2024CDCorrectionHelper.h.

#include "engine/JGD2024CDCorrectionHelper.h"

namespace engine {

class JGD2024CCorrection {
 public:
  struct SemiDynaPar : ICorrectionParameter {};
  using Helper = JGD2024CDCorrectionHelper<SemiDynaPar>;

  // The one instance, created at first use and never destroyed (worker
  // threads may still convert while the program exits).
  static Helper& Instance();

  // Start-up step "SemiDyna": true when the grid is loaded.
  static bool InitializeDatabase();
};

}  // namespace engine
