#pragma once
// In-process runs of a command as the built tovc starts: the sample pack
// beside the program, a private application data folder, and today fixed at
// 2026-05-01, since the engine's default POS2JGD version follows today.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/EngineTesting.h"
#include "engine/JapanToday.h"
#include "engine/VelkorDesktop.h"
#include "tovc/TovcTestSupport.h"

namespace tovc::testing {

class SampleProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    savedAppData_ = engine::VelkorDesktop::AppDataDirectoryOverride();
    engine::testing::ResetEngineForTests();
    engine::VelkorDesktop::Configure(std::string(appData_ / "PlenvarJP"),
                                     (std::filesystem::path(TOVC_EXE).parent_path() / "Data").string());
    engine::testing::FixJapanToday(
        std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{5}, std::chrono::day{1}});
  }
  void TearDown() override {
    engine::SetJapanTodayClock(nullptr);
    engine::testing::ResetEngineForTests();
    engine::VelkorDesktop::SetAppDataDirectoryOverride(savedAppData_);
  }

 private:
  ScratchFolder appData_;
  std::optional<std::string> savedAppData_;
};

}  // namespace tovc::testing
