/*
 * Gives the time from one process-wide replaceable clock, or from the system clock while none is
 * installed.
 */
#include "support/OutputTimestamp.h"

#include <atomic>
#include <memory>
#include <utility>

namespace support {
namespace {

std::atomic<std::shared_ptr<const OutputTimestamp::Clock>>& InstalledClock() {
  static std::atomic<std::shared_ptr<const OutputTimestamp::Clock>> clock;
  return clock;
}

}  // namespace

std::chrono::system_clock::time_point OutputTimestamp::Now() {
  // This copy of the pointer keeps the clock alive during the call, even if SetClock replaces it
  // meanwhile.
  const auto clock = InstalledClock().load();
  if (clock && *clock) return (*clock)();
  return std::chrono::system_clock::now();
}

void OutputTimestamp::SetClock(Clock clock) {
  if (clock) {
    InstalledClock().store(std::make_shared<const Clock>(std::move(clock)));
  } else {
    InstalledClock().store(nullptr);
  }
}

}  // namespace support
