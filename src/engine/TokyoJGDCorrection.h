#pragma once
// TKY2JGD: Tokyo datum <-> JGD2000, one correction layer; heights on the 2011
// geoid.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/BaseCorrectionManager.h"
#include "engine/EnginePoint.h"

namespace engine {

struct Tky2jgdPar : ICorrectionModel {};

class TokyoJGDCorrection {
 public:
  class TokyoManager final : public BaseCorrectionManager<Tky2jgdPar> {
   public:
    std::string DbFileName() const override { return "TKY2JGD.db"; }
    std::string ClassName() const override { return "TokyoManager"; }
    std::pair<double, double> GetTotalCorrection(double latitude, double longitude) override;
    std::optional<Tky2jgdPar> QueryCorrection(std::string_view,
                                              std::optional<std::int32_t>) override {
      return std::nullopt;
    }
  };

  static TokyoManager& Manager();

  // True when the data set is loaded.
  static bool InitializeDatabase();

  // Both raise std::logic_error "Uninitialized" when the data set is not loaded.
  static EnginePoint TokyoToJGD2000(double latitude, double longitude, double height, double geoid);
  static EnginePoint JGD2000ToTokyo(double latitude, double longitude, double height, double geoid);
};

}  // namespace engine
