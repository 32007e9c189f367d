// The engine's start-up: the seven load steps in their order, each
// contained, over a wrong pack, the sample pack and a throwing step.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/scratch_folder.h"
#include "engine/EngineService.h"
#include "engine/EngineTesting.h"
#include "engine/GeoidCorrection.h"
#include "engine/JapanToday.h"
#include "engine/PackIdentity.h"
#include "engine/Pos2JgdCatalog.h"
#include "engine/VelkorDesktop.h"
#include "engine_test_packs.h"
#include "support/InMemoryDataProvider.h"
#include "support/SamplePackFolder.h"

namespace {

namespace fs = std::filesystem;
using engine::EngineService;

// The same strings serve three purposes: the display names in running order, the failures
// Initialize returns, and the keys for replacing a step in a test. They must match to the
// character, full-width brackets included.
const std::vector<std::string> kAllSteps = {
    "TKY2JGD",  "PatchJGD（JGD2011）", "PatchJGD（JGD2024）", "POS2JGD",
    "SemiDyna", "ジオイド2024",        "ジオイド2011"};

using engine::test_support::SamplePackFolder;

// A wait of zero seconds polls without blocking, so an engine that never becomes ready fails the
// test instead of hanging it.
bool IsComplete(const std::shared_future<void>& ready) {
  return ready.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

class EngineServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before the reset here and put back after the reset in TearDown, so that neither reset
    // has the last word on the override other tests rely on.
    savedAppData_ = engine::VelkorDesktop::AppDataDirectoryOverride();
    engine::testing::ResetEngineForTests();
  }
  void TearDown() override {
    engine::testing::ResetEngineForTests();
    engine::VelkorDesktop::SetAppDataDirectoryOverride(savedAppData_);
  }

  // The sample pack as the program's data; false when this build has none.
  bool UseSamplePack() {
    // Without a sample folder nothing is configured, so a caller that gets false must skip the
    // test and not go on to Initialize.
    const auto folder = SamplePackFolder();
    if (!folder) return false;
    engine::VelkorDesktop::Configure(appData_.Path(), *folder);
    return true;
  }

  // Anchored at the start of the line, so the level and the beginning of the message are matched
  // together. The head must therefore include "[ERROR] ".
  static std::int64_t LinesStartingWith(const enginetest::LogCapture& log,
                                        const std::string& head) {
    std::int64_t n = 0;
    for (const auto& line : log.Lines()) n += line.starts_with(head) ? 1 : 0;
    return n;
  }

  support::testing::ScratchFolder appData_;
  support::testing::ScratchFolder package_;
  std::optional<std::string> savedAppData_;
};

TEST_F(EngineServiceTest, TheStepsInTheirOrder) {
  std::vector<std::string> names;
  for (const auto& step : EngineService::Steps()) names.emplace_back(step.DisplayName);
  EXPECT_EQ(names, kAllSteps);
}

TEST_F(EngineServiceTest, AWrongPackFailsEveryStepThroughItsLoader) {
  if (engine::CompiledPackName().empty()) GTEST_SKIP() << "no pack identity in this build";
  // A file with the pack's name but not its content.
  engine_test::WriteFile(package_ / std::string(engine::CompiledPackName()),
                         std::vector<std::uint8_t>(4096, 7));
  engine::VelkorDesktop::Configure(appData_.Path(), package_.Path());
  enginetest::LogCapture log;
  // The return value lists the steps that failed, in running order. A wrong pack fails all seven,
  // yet Initialize itself does not throw and Ready is complete.
  EXPECT_EQ(EngineService::Initialize(), kAllSteps);
  EXPECT_TRUE(IsComplete(EngineService::Ready()));
  // At least one line for each of the seven steps. A loader may report more than once, so the
  // count is only a lower bound.
  EXPECT_GE(log.Count("同梱データを開けません（パックが違います）"), 7);
  for (const auto& line : log.Lines()) {
    if (line.find("同梱データを開けません（パックが違います）") != std::string::npos) {
      EXPECT_TRUE(line.starts_with("[ERROR] ")) << line;
    }
  }
  // These loaders log the cause themselves and return false. The line "初期化に失敗" belongs to steps
  // that throw, so it must be absent here.
  EXPECT_EQ(LinesStartingWith(log, "[ERROR] 初期化に失敗: "), 0);
  EXPECT_EQ(log.Count("初期化に失敗"), 0);
  // Failed steps are tried again.
  EXPECT_EQ(EngineService::Initialize(), kAllSteps);
}

TEST_F(EngineServiceTest, TheSamplePackLoadsEveryStep) {
  if (!UseSamplePack()) GTEST_SKIP() << "no sample pack in this build";
  // An empty list means success. The second call finds everything loaded and must report the same,
  // while the counter below still counts both calls.
  EXPECT_EQ(EngineService::Initialize(), std::vector<std::string>{});
  EXPECT_EQ(EngineService::Initialize(), std::vector<std::string>{});
  EXPECT_TRUE(IsComplete(EngineService::Ready()));
  EXPECT_EQ(engine::testing::EngineInitializeCount(), 2);
}

TEST_F(EngineServiceTest, AThrowingStepIsNamedAndLoggedAndTheLaterStepsRun) {
  if (!UseSamplePack()) GTEST_SKIP() << "no sample pack in this build";
  // The replacement stands in for the real loader of the last step, so the six before it run on
  // the sample pack and only this name may be returned.
  engine::testing::SetEngineStepForTests("ジオイド2011",
                                         []() -> bool { throw std::runtime_error("boom"); });
  enginetest::LogCapture log;
  EXPECT_EQ(EngineService::Initialize(), std::vector<std::string>{"ジオイド2011"});
  // The line is built from the step's display name and the exception's what().
  EXPECT_TRUE(log.Has("[ERROR] 初期化に失敗: ジオイド2011: boom"));
  EXPECT_EQ(LinesStartingWith(log, "[ERROR] 初期化に失敗: "), 1);
  EXPECT_TRUE(IsComplete(EngineService::Ready()));
}

TEST_F(EngineServiceTest, AStepThatThrowsDoesNotStopTheLaterOnes) {
  if (!UseSamplePack()) GTEST_SKIP() << "no sample pack in this build";
  // An int is not a std::exception and has no what(), so containment must not depend on the
  // exception type. For the same reason only the beginning of its log line is checked further
  // down.
  engine::testing::SetEngineStepForTests("PatchJGD（JGD2024）", []() -> bool { throw 42; });
  // Returning false is the quiet way to fail: the step is listed in the result, but no "初期化に失敗"
  // line is written for it.
  engine::testing::SetEngineStepForTests("POS2JGD", []() { return false; });
  enginetest::LogCapture log;
  EXPECT_EQ(EngineService::Initialize(),
            (std::vector<std::string>{"PatchJGD（JGD2024）", "POS2JGD"}));
  EXPECT_EQ(LinesStartingWith(log, "[ERROR] 初期化に失敗: PatchJGD（JGD2024）: "), 1);
  EXPECT_EQ(log.Count("初期化に失敗: POS2JGD"), 0);
  // Both geoid steps come after the two failing ones, so their being loaded shows that the run
  // went on.
  EXPECT_TRUE(engine::GeoidCorrection::IsGeoid2024Loaded());
  EXPECT_TRUE(engine::GeoidCorrection::IsGeoid2011Loaded());
  // The real operations again after the reset of the test steps.
  engine::testing::SetEngineStepForTests("PatchJGD（JGD2024）", nullptr);
  // A null operation takes the replacement away. The next Initialize then runs the real loaders
  // for the steps that had failed and returns an empty list.
  engine::testing::SetEngineStepForTests("POS2JGD", nullptr);
  EXPECT_EQ(EngineService::Initialize(), std::vector<std::string>{});
  // An unknown name is refused even with a null operation, so a misspelt step in a test cannot go
  // unnoticed.
  EXPECT_THROW(engine::testing::SetEngineStepForTests("nosuch", nullptr), std::invalid_argument);
}

TEST_F(EngineServiceTest, InitializeKeepsAFixedToday) {
  if (!UseSamplePack()) GTEST_SKIP() << "no sample pack in this build";
  using namespace std::chrono;
  engine::testing::FixJapanToday(year{2026} / month{6} / day{1});
  // A deliberately wrong clock in the catalogue. Initialize has to replace it with the engine's
  // own, and the result must be the day fixed above: 2026-06-01, neither 2000-01-01 nor the real
  // date.
  engine::Pos2JgdCatalog::Today.store([] { return year_month_day{year{2000} / 1 / 1}; });
  EngineService::Initialize();
  EXPECT_EQ(engine::Pos2JgdCatalog::Today.load()(), (year{2026} / month{6} / day{1}));
  engine::SetJapanTodayClock(nullptr);
}

TEST_F(EngineServiceTest, ReadyIsCompleteAfterAnyCall) {
  // Whatever ran before in this process, Ready is complete after any call.
  engine::testing::SetEngineStepForTests("TKY2JGD",
                                         []() -> bool { throw std::runtime_error("x"); });
  // No pack is configured here and the returned list is ignored, since failing steps do not matter
  // for readiness.
  EngineService::Initialize();
  EXPECT_TRUE(IsComplete(EngineService::Ready()));
  // get() would rethrow an exception stored in the future. The one thrown by the step must have
  // been contained and not passed on to those waiting.
  EXPECT_NO_THROW(EngineService::Ready().get());
}

}  // namespace
