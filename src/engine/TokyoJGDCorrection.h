#pragma once
// TKY2JGD: Tokyo datum <-> JGD2000 over GSI's one-layer grid TKY2JGD.par,
// the parameter file of its TKY2JGD program; heights on the 2011 geoid. The
// method is that of every mesh step (BaseCorrectionManager.h).

#include "engine/BaseCorrectionManager.h"

namespace engine {

struct Tky2jgdPar : ICorrectionModel {};

class TokyoJGDCorrection : public MeshCorrectionStep<Tky2jgdPar, kTky2jgdStep> {
 public:
  using TokyoManager = ManagerClass;

  // Both raise std::logic_error "Uninitialized" when the data set is not loaded.
  static EnginePoint TokyoToJGD2000(double latitude, double longitude, double height, double geoid) {
    return Forward(latitude, longitude, height, geoid);
  }
  static EnginePoint JGD2000ToTokyo(double latitude, double longitude, double height, double geoid) {
    return Reverse(latitude, longitude, height, geoid);
  }
};

}  // namespace engine
