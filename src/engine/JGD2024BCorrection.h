#pragma once
// PatchJGD for JGD2024: JGD2024 <-> "jgd2024b" over GSI's grids of the
// earthquake events after JGD2024, one layer per event; heights on the 2024
// geoid. The method is that of every mesh step (BaseCorrectionManager.h).

#include "engine/BaseCorrectionManager.h"

namespace engine {

struct JgdMerge2024Par : ICorrectionModel {};

class JGD2024BCorrection : public MeshCorrectionStep<JgdMerge2024Par, kPatchJgd2024Step> {
 public:
  using Jgd2024BManager = ManagerClass;

  // Both raise std::logic_error "Uninitialized" when the data set is not loaded.
  static EnginePoint JGD2024ToJGD2024BWithCorrection(double latitude, double longitude,
                                                     double height, double geoid) {
    return Forward(latitude, longitude, height, geoid);
  }
  static EnginePoint JGD2024BToJGD2024WithCorrection(double latitude, double longitude,
                                                     double height, double geoid) {
    return Reverse(latitude, longitude, height, geoid);
  }
};

}  // namespace engine
