#pragma once
// PatchJGD for JGD2024: JGD2024 <-> jgd2024b over the earthquake events after JGD2024, one layer
// per event; heights on the 2024 geoid.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/BaseCorrectionManager.h"
#include "engine/EnginePoint.h"
#include "engine/PatchJgdEvents.h"

namespace engine {

struct JgdMerge2024Par : ICorrectionModel {};

class JGD2024BCorrection {
 public:
  class Jgd2024BManager final : public BaseCorrectionManager<JgdMerge2024Par> {
   public:
    std::string DbFileName() const override { return "jgdMerge2024.db"; }
    std::string ClassName() const override { return "Jgd2024BManager"; }
    // Cumulative over the events of the position's cell.
    std::pair<double, double> GetTotalCorrection(double latitude, double longitude) override;
    std::optional<JgdMerge2024Par> QueryCorrection(std::string_view,
                                                   std::optional<std::int32_t>) override {
      return std::nullopt;
    }
    // The ascending event numbers of the cell; empty when not loaded.
    std::vector<std::int32_t> GetYearNosForMesh(std::string_view code);
    YearsCellMemory& Years() { return years_; }

   private:
    YearsCellMemory years_;
  };

  static Jgd2024BManager& Manager();

  // True when the data set is loaded.
  static bool InitializeDatabase();

  // Both raise std::logic_error "Uninitialized" when the data set is not loaded.
  static EnginePoint JGD2024ToJGD2024BWithCorrection(double latitude, double longitude,
                                                     double height, double geoid);
  static EnginePoint JGD2024BToJGD2024WithCorrection(double latitude, double longitude,
                                                     double height, double geoid);
};

}  // namespace engine
