#pragma once
// Base of the tests that run the datum chains over the in-memory fixtures:
// a fresh engine on a fixed day, an empty package folder (so the per-file
// path finds nothing) and a provider that the test fills.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../support/scratch_folder.h"
#include "engine/EngineTesting.h"
#include "engine/GeoidCorrection.h"
#include "engine/JGD2011Correction.h"
#include "engine/JGD2024BCorrection.h"
#include "engine/JGD2024CCorrection.h"
#include "engine/JGD2024DCorrection.h"
#include "engine/JapanToday.h"
#include "engine/TokyoJGDCorrection.h"
#include "engine/VelkorDesktop.h"
#include "support/DatumFixtures.h"
#include "support/InMemoryDataProvider.h"

namespace enginetest::datum {

// The engine's "no height" value and a quiet NaN for invalid input.
constexpr double kNone = -9999;
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

class DatumEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::testing::ResetEngineForTests();
    engine::testing::FixJapanToday(std::chrono::year_month_day{
        std::chrono::year{2026}, std::chrono::May, std::chrono::day{1}});
    engine::VelkorDesktop::SetPackageDataDirectoryOverride(packageFolder_.Path());
    provider_.emplace();
  }
  void TearDown() override {
    provider_.reset();
    engine::testing::ResetEngineForTests();
    engine::SetJapanTodayClock(nullptr);
  }

  // Adds every data set and loads every correction. With `without`, those
  // data sets are left out and their corrections may fail to load; without
  // it every load must succeed.
  void LoadAll(const std::vector<std::string>& without = {}) {
    AddAll(*provider_);
    for (const auto& name : without) provider_->Remove(name);
    const bool mustLoad = without.empty();
    const auto load = [&](bool loaded, const char* what) {
      EXPECT_TRUE(loaded || !mustLoad) << what;
    };
    load(engine::TokyoJGDCorrection::InitializeDatabase(), "TKY2JGD");
    load(engine::JGD2011Correction::InitializeDatabase(), "JGD2011");
    load(engine::JGD2024BCorrection::InitializeDatabase(), "JGD2024B");
    ASSERT_TRUE(engine::GeoidCorrection::InitializeGeoid2024Database());
    ASSERT_TRUE(engine::GeoidCorrection::InitializeGeoid2011Database());
    load(engine::JGD2024CCorrection::InitializeDatabase(), "JGD2024C");
    load(engine::JGD2024DCorrection::InitializeDatabase(), "JGD2024D");
  }

  support::testing::ScratchFolder packageFolder_;
  std::optional<InMemoryDataProvider> provider_;
};

}  // namespace enginetest::datum
