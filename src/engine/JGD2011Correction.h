#pragma once
// PatchJGD: JGD2000 <-> JGD2011 over GSI's grids of the earthquake events up
// to JGD2011, one layer per event; heights on the 2011 geoid. The method is
// that of every mesh step (BaseCorrectionManager.h).

#include "engine/BaseCorrectionManager.h"

namespace engine {

struct JgdMerge2011Par : ICorrectionModel {};

class JGD2011Correction : public MeshCorrectionStep<JgdMerge2011Par, kPatchJgd2011Step> {
 public:
  using Jgd2011Manager = ManagerClass;

  static EnginePoint JGD2000ToJGD2011WithCorrection(double latitude, double longitude,
                                                    double height, double geoid) {
    return Forward(latitude, longitude, height, geoid);
  }
  static EnginePoint JGD2011ToJGD2000WithCorrection(double latitude, double longitude,
                                                    double height, double geoid) {
    return Reverse(latitude, longitude, height, geoid);
  }
};

}  // namespace engine
