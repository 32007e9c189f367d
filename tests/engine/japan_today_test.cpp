/*
 * Pins the day that counts as today in Japan by swapping the UTC clock behind engine::JapanToday
 * for functions that return fixed instants. The clock is one setting for the whole process, so the
 * fixture puts the system clock back after each test. The catalogue is checked through its own
 * Today pointer, and a last test swaps clocks while other threads read.
 */
#include "engine/JapanToday.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/Pos2JgdCatalog.h"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

class JapanTodayTest : public ::testing::Test {
 protected:
  void TearDown() override { engine::SetJapanTodayClock(nullptr); }
};

// The sum counts from midnight UTC of the given day, so no local time zone of the machine enters.
system_clock::time_point Utc(year_month_day d, hours h, minutes m = 0min, seconds s = 0s) {
  return sys_days{d} + h + m + s;
}

// Japan is 9 hours ahead of UTC: the date turns at 15:00 UTC.
system_clock::time_point BeforeTurn() { return Utc(2026y / April / 30, 14h, 59min, 59s); }
system_clock::time_point AtTurn() { return Utc(2026y / April / 30, 15h); }
system_clock::time_point NewYearTurn() { return Utc(2026y / December / 31, 15h); }
// Midnight UTC is 09:00 in Japan, so both calendars show 1 May here.
system_clock::time_point EarlyUtcDay() { return Utc(2026y / May / 1, 0h); }

TEST_F(JapanTodayTest, DateIsUtcPlusNineHours) {
  struct Case {
    engine::UtcClockFunction clock;
    year_month_day expected;
  };
  const Case cases[] = {
      {&BeforeTurn, 2026y / April / 30},
      {&AtTurn, 2026y / May / 1},
      {&NewYearTurn, 2027y / January / 1},
      {&EarlyUtcDay, 2026y / May / 1},
  };
  for (const Case& c : cases) {
    engine::SetJapanTodayClock(c.clock);
    EXPECT_EQ(engine::JapanToday(), c.expected);
  }
}

TEST_F(JapanTodayTest, SetReturnsThePreviousClockAndNullRestoresTheSystemClock) {
  engine::SetJapanTodayClock(&AtTurn);
  EXPECT_EQ(engine::SetJapanTodayClock(&BeforeTurn), &AtTurn);
  EXPECT_EQ(engine::SetJapanTodayClock(nullptr), &BeforeTurn);
  // The call above has already put the system clock back, so this one returns that clock itself:
  // null is a request to restore, not a stored value.
  const engine::UtcClockFunction system = engine::SetJapanTodayClock(nullptr);
  ASSERT_NE(system, nullptr);
  EXPECT_NE(system, &BeforeTurn);
}

TEST_F(JapanTodayTest, FixedDateReachesTheCatalogueThroughItsDefaultToday) {
  engine::testing::FixJapanToday(2026y / May / 1);
  EXPECT_EQ(engine::JapanToday(), 2026y / May / 1);
  EXPECT_EQ(engine::Pos2JgdCatalog::Today.load(), &engine::JapanToday);
  EXPECT_EQ(engine::Pos2JgdCatalog::Today.load()(), 2026y / May / 1);

  engine::testing::FixJapanToday(2027y / March / 31);
  EXPECT_EQ(engine::JapanToday(), 2027y / March / 31);
}

TEST_F(JapanTodayTest, ClockMayBeReplacedWhileOtherThreadsRead) {
  // Set before the readers start; with the system clock a first read could give the real date and
  // count as wrong.
  engine::SetJapanTodayClock(&BeforeTurn);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const year_month_day d = engine::JapanToday();
        // Either date is right, as a reader may run before or after a swap.
        if (d != 2026y / April / 30 && d != 2026y / May / 1) ++wrong;
      }
    });
  }
  for (int k = 0; k < 2000; ++k) engine::SetJapanTodayClock(k % 2 == 0 ? &BeforeTurn : &AtTurn);
  stop = true;
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
