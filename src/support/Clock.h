#pragma once
// The one local clock of the system. Log time stamps, the daily log file's date,
// the log clean-up's cut-off and the stamp of kept ".corrupt-" copies all read
// local time here, so tests can fix the date and time.

#include <compare>
#include <ctime>
#include <functional>

namespace support {

// A local civil date and time (the time zone of the process).
struct LocalDateTime {
  int Year = 1970;
  int Month = 1;        // 1..12
  int Day = 1;          // 1..31
  int Hour = 0;         // 0..23
  int Minute = 0;       // 0..59
  int Second = 0;       // 0..60
  int Millisecond = 0;  // 0..999

  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
  friend auto operator<=>(const LocalDateTime&, const LocalDateTime&) = default;
};

using LocalClock = std::function<LocalDateTime()>;

// The local time now from the installed clock (the system clock by default).
LocalDateTime LocalNow();

// Installs a clock; an empty function restores the system clock. Safe while
// other threads read the clock.
void SetLocalClock(LocalClock clock);

// The local time of a point in time of the system clock (localtime_r).
LocalDateTime ToLocalDateTime(std::time_t seconds, long nanoseconds = 0);

// The same time of day, days later (negative: earlier) in the civil calendar.
LocalDateTime AddDays(const LocalDateTime& time, int days);

}  // namespace support
