// EngineService::Ready in a process of its own, so that no earlier call of
// Initialize has completed it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/EngineService.h"
#include "engine/EngineTesting.h"

namespace {

using engine::EngineService;

TEST(EngineReadyTest, WaitersAreReleasedWhenTheFirstInitializeEnds) {
  engine::testing::ResetEngineForTests();
  const auto ready = EngineService::Ready();
  ASSERT_NE(ready.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "Initialize ran before in this process";
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&released] {
      EngineService::Ready().wait();
      released.fetch_add(1);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(released.load(), 0);
  // No data provider: every step fails, and the call still completes Ready.
  EXPECT_EQ(EngineService::Initialize().size(), EngineService::Steps().size());
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 4);
  EXPECT_NO_THROW(ready.get());

  // A second call leaves it completed, without error; so does a test reset.
  EngineService::Initialize();
  engine::testing::ResetEngineForTests();
  EXPECT_EQ(EngineService::Ready().wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_NO_THROW(EngineService::Ready().get());
}

}  // namespace
