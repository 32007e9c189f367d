/*
 * Checks calendar arithmetic and three replaceable hooks: the local clock, the console sink and
 * the output timestamp. The hook tests install a lambda, observe it through the normal calls, then
 * put the default back, since an installed hook outlives the test body and would reach later
 * tests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/Clock.h"
#include "support/ConsoleSink.h"
#include "support/OutputTimestamp.h"

namespace support {
namespace {

TEST(Clock, AddDaysFollowsCivilCalendar) {
  struct Case {
    LocalDateTime from;
    int days;
    LocalDateTime to;
  };
  // Thirty days back from 3 June is 3 days to 31 May and 27 more to 4 May. 2024 has a 29 February;
  // 2100, divisible by 100 but not 400, has none.
  const Case cases[] = {
      {{2026, 6, 3, 12, 0, 0, 5}, -30, {2026, 5, 4, 12, 0, 0, 5}},
      {{2024, 3, 1, 0, 0, 0, 0}, -1, {2024, 2, 29, 0, 0, 0, 0}},
      {{2100, 3, 1, 0, 0, 0, 0}, -1, {2100, 2, 28, 0, 0, 0, 0}},
      {{2026, 12, 31, 23, 59, 59, 999}, 1, {2027, 1, 1, 23, 59, 59, 999}},
  };
  for (const auto& c : cases) EXPECT_EQ(AddDays(c.from, c.days), c.to);
}

TEST(Clock, InstalledClockIsUsedUntilRemoved) {
  SetLocalClock([] { return LocalDateTime{2026, 6, 3, 9, 5, 7, 123}; });
  EXPECT_EQ(LocalNow(), (LocalDateTime{2026, 6, 3, 9, 5, 7, 123}));
  SetLocalClock(nullptr);
  EXPECT_GE(LocalNow().Year, 2020);
}

TEST(ConsoleSink, ReplacedSinkReceivesLinesAndCanBeRestored) {
  std::vector<std::string> lines;
  const ConsoleSink previous = SetConsoleSink([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_FALSE(static_cast<bool>(previous));  // the default
  WriteConsoleLine("one");
  // Restoring comes before the assertion, so a failure cannot leave a sink installed that refers
  // to the local lines.
  const ConsoleSink mine = SetConsoleSink(previous);
  ASSERT_TRUE(static_cast<bool>(mine));
  mine("two");
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

TEST(OutputTimestamp, ReplaceableClock) {
  const auto fixed = std::chrono::sys_days{std::chrono::year{2025} / 4 / 1} + std::chrono::hours{3};
  OutputTimestamp::SetClock([fixed] { return std::chrono::system_clock::time_point(fixed); });
  EXPECT_EQ(OutputTimestamp::Now(), std::chrono::system_clock::time_point(fixed));
  OutputTimestamp::SetClock({});
  EXPECT_NE(OutputTimestamp::Now(), std::chrono::system_clock::time_point(fixed));
}

}  // namespace
}  // namespace support
