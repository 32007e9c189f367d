#pragma once
// Single-shot timers as the view models ask for them: an injectable factory,
// so tests advance a fake clock instead of sleeping.

#include <chrono>
#include <functional>

namespace desktop {

// Starts a single-shot timer that calls `fire` on the UI thread once `delay`
// has passed.
using SingleShotTimerFactory = std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)>;
// The event loop's own timers.
SingleShotTimerFactory EventLoopTimers();

}  // namespace desktop
