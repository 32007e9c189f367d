/*
 * Gives the local time from an installed function or, without one, from the system, and moves
 * dates by way of a serial day count. The function sits behind an atomic shared pointer that
 * readers and SetLocalClock share.
 */
#include "support/Clock.h"

#include <atomic>
#include <memory>
#include <time.h>

namespace support {
namespace {

std::atomic<std::shared_ptr<const LocalClock>>& InstalledClock() {
  static std::atomic<std::shared_ptr<const LocalClock>> clock;
  return clock;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's civil-calendar algorithms).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day comes last. 1970-01-01 becomes year 1969, day
  // 306 of it, and the sum comes to 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
  z += 719468;
  // The shift makes the division round down for negative values too: -1 falls in era -1, not 0.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

LocalDateTime SystemNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return ToLocalDateTime(now.tv_sec, now.tv_nsec);
}

}  // namespace

LocalDateTime LocalNow() {
  // The loaded copy keeps the function alive during the call even if another thread replaces it.
  const auto clock = InstalledClock().load();
  if (clock && *clock) return (*clock)();
  return SystemNow();
}

void SetLocalClock(LocalClock clock) {
  if (clock) {
    InstalledClock().store(std::make_shared<const LocalClock>(std::move(clock)));
  } else {
    InstalledClock().store(nullptr);
  }
}

LocalDateTime ToLocalDateTime(std::time_t seconds, long nanoseconds) {
  std::tm parts{};
  // A time that cannot be converted gives 1970-01-01 00:00.
  if (localtime_r(&seconds, &parts) == nullptr) return LocalDateTime{};
  LocalDateTime result;
  result.Year = parts.tm_year + 1900;
  result.Month = parts.tm_mon + 1;
  result.Day = parts.tm_mday;
  result.Hour = parts.tm_hour;
  result.Minute = parts.tm_min;
  result.Second = parts.tm_sec;
  result.Millisecond = static_cast<int>(nanoseconds / 1000000);
  return result;
}

LocalDateTime AddDays(const LocalDateTime& time, int days) {
  LocalDateTime result = time;
  // Going through the day count carries over months and years: January 31 plus 1 gives February 1.
  // The clock fields stay as they are.
  const long long serial =
      DaysFromCivil(time.Year, static_cast<unsigned>(time.Month), static_cast<unsigned>(time.Day)) + days;
  CivilFromDays(serial, result.Year, result.Month, result.Day);
  return result;
}

}  // namespace support
