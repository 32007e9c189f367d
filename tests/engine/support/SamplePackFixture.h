#pragma once
// Tests over the synthetic sample pack this build ships with: each test gets
// a fresh engine configured with the pack and a scratch application data
// folder, and skips when the build makes no sample pack. Also the check that
// a data set asked for by many threads at once is loaded once.

#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../support/scratch_folder.h"
#include "engine/EngineTesting.h"
#include "engine/PackedDataSource.h"
#include "engine/VelkorDesktop.h"
#include "support/SamplePackFolder.h"

namespace engine::test_support {

class SamplePackFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto folder = SamplePackFolder();
    if (!folder) GTEST_SKIP() << "no sample pack in this build";
    folder_ = *folder;
    savedAppData_ = engine::VelkorDesktop::AppDataDirectoryOverride();
    engine::testing::ResetEngineForTests();
    engine::VelkorDesktop::Configure(appData_.Path(), folder_);
  }
  void TearDown() override {
    if (!HasPack()) return;
    engine::testing::ResetEngineForTests();
    engine::VelkorDesktop::SetAppDataDirectoryOverride(savedAppData_);
  }

  // False in a test that was skipped for want of a pack.
  bool HasPack() const { return !folder_.empty(); }
  // The folder that holds the pack.
  const std::string& PackFolder() const { return folder_; }

 private:
  std::string folder_;
  support::testing::ScratchFolder appData_;
  std::optional<std::string> savedAppData_;
};

// PackedDataSource::Provide of the name on 16 threads released at the same
// instant; what each thread got, in thread order.
inline std::vector<std::shared_ptr<const engine::DataSet>> ProvideOnSixteenThreads(
    std::string_view name) {
  constexpr int kThreads = 16;
  std::vector<std::shared_ptr<const engine::DataSet>> got(kThreads);
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      got[static_cast<std::size_t>(i)] = engine::PackedDataSource::Provide(name);
    });
  }
  for (auto& t : threads) t.join();
  return got;
}

}  // namespace engine::test_support
