/*
 * Tests derive from this fixture, which swaps three pieces of shared state around each one: the
 * data directory override, the settings store's state and the console sink. The earlier override
 * and sink are remembered in SetUp and put back in reverse order in TearDown, so the next test
 * starts from what was there before.
 */
#pragma once
// A fresh application data folder ($D) for one test, with the settings
// store's state forgotten and the log's console lines captured.

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/core/SettingsStore.h"
#include "engine/VelkorDesktop.h"
#include "support/ConsoleSink.h"
#include "support/scratch_folder.h"

namespace desktop::testing {

class DesktopFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    previousOverride_ = engine::VelkorDesktop::AppDataDirectoryOverride();
    engine::VelkorDesktop::SetAppDataDirectoryOverride(folder_.Path());
    SettingsStore::ResetForTesting();
    // The sink captures this fixture, so TearDown takes it out first, before the lock and the
    // lines are destroyed. The lock lets another thread log while the test reads.
    previousSink_ = support::SetConsoleSink([this](std::string_view line) {
      const std::lock_guard<std::mutex> hold(linesLock_);
      lines_.emplace_back(line);
    });
  }
  void TearDown() override {
    support::SetConsoleSink(previousSink_);
    SettingsStore::ResetForTesting();
    engine::VelkorDesktop::SetAppDataDirectoryOverride(previousOverride_);
  }

  const std::string& D() const { return folder_.Path(); }
  std::string operator/(const std::string& name) const { return folder_ / name; }

  std::vector<std::string> LogLines() {
    const std::lock_guard<std::mutex> hold(linesLock_);
    return lines_;
  }
  // The captured lines that begin with the prefix.
  std::vector<std::string> LinesStartingWith(std::string_view prefix) {
    std::vector<std::string> found;
    // LogLines returns a copy, so the lock is not held during filtering.
    for (const std::string& line : LogLines()) {
      if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
  }

 private:
  support::testing::ScratchFolder folder_;
  std::optional<std::string> previousOverride_;
  support::ConsoleSink previousSink_;
  std::mutex linesLock_;
  std::vector<std::string> lines_;
};

}  // namespace desktop::testing
