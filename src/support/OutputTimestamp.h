#pragma once
// The one clock from which writers take the dates and times they write into
// files. It reads a replaceable UTC clock so that tests fix the time.

#include <chrono>
#include <functional>

namespace support {

struct OutputTimestamp {
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // The current time in UTC.
  static std::chrono::system_clock::time_point Now();
  // Installs a clock; an empty function restores the system clock. Safe while
  // other threads read the clock.
  static void SetClock(Clock clock);
};

}  // namespace support
