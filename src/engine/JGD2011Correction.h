#pragma once
// PatchJGD: JGD2000 <-> JGD2011 over the earthquake events up to JGD2011, one layer per event;
// heights on the 2011 geoid.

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

struct JgdMerge2011Par : ICorrectionModel {};

class JGD2011Correction {
 public:
  class Jgd2011Manager final : public BaseCorrectionManager<JgdMerge2011Par> {
   public:
    std::string DbFileName() const override { return "jgdMerge2011.db"; }
    std::string ClassName() const override { return "Jgd2011Manager"; }
    // Cumulative over the events of the position's cell.
    std::pair<double, double> GetTotalCorrection(double latitude, double longitude) override;
    std::optional<JgdMerge2011Par> QueryCorrection(std::string_view,
                                                   std::optional<std::int32_t>) override {
      return std::nullopt;
    }
    // The ascending event numbers of the cell; empty when not loaded.
    std::vector<std::int32_t> GetYearNosForMesh(std::string_view code);
    YearsCellMemory& Years() { return years_; }

   private:
    YearsCellMemory years_;
  };

  static Jgd2011Manager& Manager();

  // True when the data set is loaded.
  static bool InitializeDatabase();

  // Without the data set both return the point unchanged, heights included.
  static EnginePoint JGD2000ToJGD2011WithCorrection(double latitude, double longitude,
                                                    double height, double geoid);
  static EnginePoint JGD2011ToJGD2000WithCorrection(double latitude, double longitude,
                                                    double height, double geoid);
};

}  // namespace engine
