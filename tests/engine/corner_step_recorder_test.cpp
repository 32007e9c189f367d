/*
 * Exercises a recorder of integer steps whose state belongs to the calling thread. Start opens an
 * empty list, Add appends to it, Mark gives its length, Truncate cuts it back, and Stop hands it
 * over and ends recording. Scope ties the same cycle to a block. Each test leaves its thread
 * stopped, so no list leaks into the next test.
 */
#include "engine/CornerStepRecorder.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using engine::CoordinateConverter::CornerStepRecorder;

// A fresh thread has no list yet, so Add is dropped, Mark stays 0 and Stop returns an empty list.
TEST(CornerStepRecorder, ThreadThatNeverStarted) {
  std::thread([] {
    EXPECT_FALSE(CornerStepRecorder::IsRecording());
    EXPECT_EQ(CornerStepRecorder::Mark(), 0);
    CornerStepRecorder::Truncate(0);
    CornerStepRecorder::Add(4);
    EXPECT_EQ(CornerStepRecorder::Mark(), 0);
    EXPECT_TRUE(CornerStepRecorder::Stop().empty());
  }).join();
}

TEST(CornerStepRecorder, MarkTruncateAndStop) {
  CornerStepRecorder::Start();
  CornerStepRecorder::Add(4);
  CornerStepRecorder::Add(3);
  EXPECT_EQ(CornerStepRecorder::Mark(), 2);
  CornerStepRecorder::Truncate(5);  // beyond the end: nothing
  CornerStepRecorder::Truncate(-1);
  EXPECT_EQ(CornerStepRecorder::Mark(), 2);
  // Cuts {4, 3} back to its first entry.
  CornerStepRecorder::Truncate(1);
  EXPECT_EQ(CornerStepRecorder::Stop(), (std::vector<int>{4}));
  EXPECT_TRUE(CornerStepRecorder::Stop().empty());
  EXPECT_FALSE(CornerStepRecorder::IsRecording());
}

TEST(CornerStepRecorder, StartDropsAListInProgress) {
  CornerStepRecorder::Start();
  CornerStepRecorder::Add(2);
  CornerStepRecorder::Start();
  EXPECT_EQ(CornerStepRecorder::Mark(), 0);
  EXPECT_TRUE(CornerStepRecorder::Stop().empty());
}

TEST(CornerStepRecorder, ScopeAlwaysStops) {
  try {
    CornerStepRecorder::Scope scope;
    CornerStepRecorder::Add(1);
    // Unwinding destroys the scope before the handler runs, which must end the recording.
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(CornerStepRecorder::IsRecording());
  {
    CornerStepRecorder::Scope scope;
    CornerStepRecorder::Add(4);
    // Stopping early hands over the list; the destructor then has nothing left to end.
    EXPECT_EQ(scope.Stop(), (std::vector<int>{4}));
    EXPECT_FALSE(CornerStepRecorder::IsRecording());
  }
  EXPECT_FALSE(CornerStepRecorder::IsRecording());
}

TEST(CornerStepRecorder, ThreadsRecordOnlyTheirOwnEntries) {
  std::vector<std::vector<int>> results(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &results] {
      CornerStepRecorder::Start();
      for (int i = 0; i < 1000; ++i) CornerStepRecorder::Add(t);
      // Each thread writes only its own pre-sized slot, so no lock is needed.
      results[static_cast<std::size_t>(t)] = CornerStepRecorder::Stop();
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(results[static_cast<std::size_t>(t)], std::vector<int>(1000, t));
}

}  // namespace
