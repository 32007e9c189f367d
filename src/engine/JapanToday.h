#pragma once
// "Today" as the date in Japan (UTC + 9 hours, no daylight saving). Every
// date-dependent default of the engine reads it, so one replaceable clock
// fixes the date for the whole engine.

#include <chrono>

namespace engine {

using UtcClockFunction = std::chrono::system_clock::time_point (*)();

// The date part of the current UTC time plus 9 hours, read from the clock
// installed by SetJapanTodayClock (the system clock by default).
std::chrono::year_month_day JapanToday();

// Replaces the clock that JapanToday reads and returns the previous one;
// nullptr restores the system clock. Safe while other threads call JapanToday.
UtcClockFunction SetJapanTodayClock(UtcClockFunction clock) noexcept;

namespace testing {

// Makes JapanToday() answer date until the clock is replaced again.
void FixJapanToday(std::chrono::year_month_day date) noexcept;

}  // namespace testing

}  // namespace engine
