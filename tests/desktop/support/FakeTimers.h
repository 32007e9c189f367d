#pragma once
// Single-shot timers on a fake clock: the test advances time and the timers
// that fall due fire in order of their due times (then of their starts), on
// the test's thread, without sleeping.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "desktop/shell/MainWindowViewModel.h"

namespace desktop::testing {

class FakeTimers {
 public:
  using Ms = std::chrono::milliseconds;

  SingleShotTimerFactory Factory() {
    return [this](Ms delay, std::function<void()> fire) {
      pending_.emplace(std::make_pair(now_ + delay, next_++), std::move(fire));
    };
  }

  void Advance(Ms step) {
    const Ms end = now_ + step;
    while (!pending_.empty() && pending_.begin()->first.first <= end) {
      auto due = pending_.begin();
      now_ = due->first.first;
      std::function<void()> fire = std::move(due->second);
      pending_.erase(due);
      fire();
    }
    now_ = end;
  }

  std::size_t Pending() const { return pending_.size(); }

 private:
  Ms now_{0};
  std::uint64_t next_ = 0;
  std::map<std::pair<Ms, std::uint64_t>, std::function<void()>> pending_;
};

}  // namespace desktop::testing
