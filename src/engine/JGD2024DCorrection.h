#pragma once
// The POS2JGD correction ("jgd2024d"): one grid per parameter version of the
// catalogue, each loaded on its first use; the method is in
// JGD2024CDCorrectionHelper.h.

#include <optional>
#include <string_view>

#include "engine/JGD2024CDCorrectionHelper.h"
#include "engine/Pos2JgdCatalog.h"

namespace engine {

class JGD2024DCorrection {
 public:
  struct Pos2JgdPar : ICorrectionParameter {};
  using Helper = JGD2024CDCorrectionHelper<Pos2JgdPar>;

  // The instance of the version, created unloaded on the first request.
  // Reads take no lock; an addition takes one, looks again and publishes a
  // new map. Instances live until the program ends, so the reference stays
  // valid. Only catalogue versions reach here, so no outside text ever
  // becomes a data-set name.
  static Helper& HelperFor(const Pos2JgdVersion& version);

  // HelperFor(Pos2JgdCatalog::Require(id)) after its InitializeDatabase; the
  // instance whether or not it loaded. An id the catalogue lacks raises
  // Require's std::invalid_argument; none means the default version.
  static Helper& ReadyHelper(std::optional<std::string_view> id);

  // Start-up step "POS2JGD": loads the default version only.
  static bool InitializeDatabase();
};

}  // namespace engine
