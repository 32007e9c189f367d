#pragma once
// Loading the engine's seven data sets from the data provider, in a fixed
// order, each step contained: a step that fails is named in the result and
// never stops the later ones. The data sets stay loaded for the run, so a
// later Initialize retries only those that failed before.

#include <cstdint>
#include <future>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class EngineService {
 public:
  using LoadOperation = bool (*)();

  struct Step {
    std::string_view DisplayName;
    LoadOperation Load;  // true when the data set is loaded
  };

  // The load steps in their order: "TKY2JGD", "PatchJGD（JGD2011）",
  // "PatchJGD（JGD2024）", "POS2JGD", "SemiDyna", "ジオイド2024", "ジオイド2011".
  static std::span<const Step> Steps();

  // Sets the POS2JGD catalogue's today to the date in Japan, runs every step
  // and returns the display names of the failed ones in step order (empty
  // when all data sets are loaded). An exception escaping a step is logged as
  // "初期化に失敗: " + display name + ": " + message. Completes Ready when
  // the first call ends, however it ends.
  static std::vector<std::string> Initialize();

  // Completes when the first Initialize ends, successfully or not, and stays
  // completed.
  static std::shared_future<void> Ready();
};

namespace testing {
// Replaces the load operation of the step with that display name (nullptr:
// the real one again). Safe while Initialize runs on other threads.
void SetEngineStepForTests(std::string_view displayName, EngineService::LoadOperation load);
// Calls of EngineService::Initialize since the last reset.
std::int64_t EngineInitializeCount();
// Restores every step's operation and sets the count to 0; Ready, once
// completed, stays so.
void ResetEngineServiceForTests();
}  // namespace testing

}  // namespace engine
