/*
 * Turns a replaceable UTC clock into the calendar date in Japan. The clock is a function pointer
 * in an atomic, so one thread can swap it while another reads it, without a lock. The fixed test
 * clock takes its day from a second atomic.
 */
#include "engine/JapanToday.h"

#include <atomic>

namespace engine {

namespace {

std::chrono::system_clock::time_point SystemUtcNow() { return std::chrono::system_clock::now(); }

std::atomic<UtcClockFunction> g_clock{&SystemUtcNow};

// Days since 1970-01-01 of the fixed test date.
std::atomic<int> g_fixedDays{0};

std::chrono::system_clock::time_point FixedUtcNow() {
  // Midnight UTC is 09:00 in Japan: the same calendar date.
  return std::chrono::sys_days{std::chrono::days{g_fixedDays.load(std::memory_order_acquire)}};
}

}  // namespace

std::chrono::year_month_day JapanToday() {
  const UtcClockFunction clock = g_clock.load(std::memory_order_acquire);
  // 15:00 UTC on 31 March becomes 00:00 on 1 April, so the date changes at 15:00 UTC.
  const auto japan = clock() + std::chrono::hours{9};
  return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(japan)};
}

UtcClockFunction SetJapanTodayClock(UtcClockFunction clock) noexcept {
  return g_clock.exchange(clock != nullptr ? clock : &SystemUtcNow, std::memory_order_acq_rel);
}

namespace testing {

void FixJapanToday(std::chrono::year_month_day date) noexcept {
  // Stored before the clock is installed, so a reader that loads FixedUtcNow also sees this date.
  g_fixedDays.store(static_cast<int>(std::chrono::sys_days{date}.time_since_epoch().count()),
                    std::memory_order_release);
  SetJapanTodayClock(&FixedUtcNow);
}

}  // namespace testing

}  // namespace engine
