// The two pieces every data set of the engine shares: a value made once and
// read without a lock afterwards, and the per-thread last cell.

#include "engine/LoadOnce.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/ThreadLastCell.h"

namespace {

using engine::LoadOnce;
using engine::OnLoadError;
using engine::ThreadLastCell;

// Eight threads ask for the value at once. The maker counts its runs, and all eight callers must
// still see 7, so a late caller has to wait for the running maker instead of getting null or
// starting a second one.
TEST(LoadOnce, FirstCallersWaitForOneMaker) {
  LoadOnce<int> once;
  std::atomic<int> made{0};
  std::atomic<int> sevens{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      const int* value = once.Load([&] {
        ++made;
        // Keeps the first make open long enough for the other threads to arrive while it is still
        // running.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::make_shared<const int>(7);
      });
      if (value != nullptr && *value == 7) ++sevens;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(made.load(), 1);
  EXPECT_EQ(sevens.load(), 8);
  ASSERT_NE(once.Get(), nullptr);
  EXPECT_EQ(*once.Get(), 7);
}

// A maker that returns an empty pointer leaves the holder unmade: Load gives null, and the next
// Load calls its maker again, hence two calls for two attempts.
TEST(LoadOnce, NothingMadeIsAskedForAgain) {
  LoadOnce<int> once;
  int calls = 0;
  auto none = [&] {
    ++calls;
    return std::shared_ptr<const int>();
  };
  EXPECT_EQ(once.Load(none), nullptr);
  EXPECT_EQ(once.Load(none), nullptr);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(once.Get(), nullptr);
  EXPECT_EQ(*once.Load([] { return std::make_shared<const int>(3); }), 3);
  // Once made, the maker is never called again.
  EXPECT_EQ(*once.Load([]() -> std::shared_ptr<const int> { throw std::logic_error("no"); }), 3);
}

TEST(LoadOnce, ErrorsAreRetriedOrKeptAsConfigured) {
  // Each run raises the caller's counter and puts it in the message, so "broken 2" proves a second
  // attempt and a repeated "broken 1" proves a stored error.
  auto failing = [](int& calls) {
    return [&calls]() -> std::shared_ptr<const int> {
      ++calls;
      throw std::runtime_error("broken " + std::to_string(calls));
    };
  };
  // Copies the text out before the caught exception goes away; "no error" marks a Load that
  // returned normally.
  auto message = [](LoadOnce<int>& once, auto make) {
    try {
      (void)once.Load(make);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };

  LoadOnce<int> retry;
  int retryCalls = 0;
  EXPECT_EQ(message(retry, failing(retryCalls)), "broken 1");
  EXPECT_EQ(message(retry, failing(retryCalls)), "broken 2");
  // Two failures leave the holder usable: a maker that succeeds is still accepted.
  EXPECT_EQ(*retry.Load([] { return std::make_shared<const int>(5); }), 5);

  LoadOnce<int> keep(OnLoadError::Keep);
  int keepCalls = 0;
  EXPECT_EQ(message(keep, failing(keepCalls)), "broken 1");
  // The first failure again, without a second attempt.
  EXPECT_EQ(message(keep, failing(keepCalls)), "broken 1");
  EXPECT_EQ(keepCalls, 1);
  // Get reports a kept failure as null and does not throw it again; only Load does.
  EXPECT_EQ(keep.Get(), nullptr);

  // Reset drops the kept error, so a new maker runs. The second Reset below drops a made value in
  // the same way.
  keep.Reset();
  EXPECT_EQ(*keep.Load([] { return std::make_shared<const int>(9); }), 9);
  keep.Reset();
  EXPECT_EQ(keep.Get(), nullptr);
}

TEST(ThreadLastCell, EachThreadAndEachOwnerKeepsItsOwn) {
  ThreadLastCell<std::string> a;
  ThreadLastCell<std::string> b;
  EXPECT_EQ(a.Find(), nullptr);
  a.Store("a main");
  b.Store("b main");
  // Neither "none" nor a cell text, so the check below fails if the thread leaves it unchanged.
  std::string seenOnOtherThread = "unset";
  std::thread other([&] {
    seenOnOtherThread = a.Find() == nullptr ? "none" : *a.Find();
    a.Store("a other");
  });
  // The join also makes the plain string readable here without a lock.
  other.join();
  EXPECT_EQ(seenOnOtherThread, "none");
  ASSERT_NE(a.Find(), nullptr);
  EXPECT_EQ(*a.Find(), "a main");
  EXPECT_EQ(*b.Find(), "b main");
  EXPECT_EQ(a.Store("a again"), "a again");
  EXPECT_EQ(*a.Find(), "a again");
}

// Two flags fix the order across the threads: the other thread stores, this one forgets, then the
// other looks again. The cell forgotten here was stored on another thread, and a second owner must
// keep its value.
TEST(ThreadLastCell, ForgetReachesEveryThread) {
  ThreadLastCell<int> cell;
  ThreadLastCell<int> untouched;
  untouched.Store(2);
  std::atomic<bool> stored{false};
  std::atomic<bool> forgotten{false};
  // Starts as true so that the test passes only if the other thread really looked and found
  // nothing.
  bool foundAfterForget = true;
  std::thread other([&] {
    cell.Store(1);
    stored = true;
    while (!forgotten) std::this_thread::yield();
    foundAfterForget = cell.Find() != nullptr;
  });
  while (!stored) std::this_thread::yield();
  cell.Forget();
  forgotten = true;
  other.join();
  EXPECT_FALSE(foundAfterForget);
  ASSERT_NE(untouched.Find(), nullptr);
  EXPECT_EQ(*untouched.Find(), 2);
}

TEST(ThreadLastCell, ManyOwnersOnOneThreadOnlyLoseOldCells) {
  std::vector<std::unique_ptr<ThreadLastCell<int>>> owners;
  for (int i = 0; i < 40; ++i) {
    owners.push_back(std::make_unique<ThreadLastCell<int>>());
    owners.back()->Store(i);
  }
  // The newest cells stay; the oldest may have gone, but never to another owner.
  for (int i = 0; i < 40; ++i) {
    // A missing cell is allowed, a wrong one is not: owner 5 may find nothing or 5, but not 6.
    if (const int* found = owners[static_cast<std::size_t>(i)]->Find()) {
      EXPECT_EQ(*found, i);
    }
  }
  ASSERT_NE(owners.back()->Find(), nullptr);
  EXPECT_EQ(*owners.back()->Find(), 39);
}

}  // namespace
