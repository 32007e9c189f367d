/*
 * Supplies timers built on QTimer, which fire only while the calling thread's event loop runs.
 */
#include "desktop/core/Timers.h"

#include <QTimer>

#include <utility>

namespace desktop {

SingleShotTimerFactory EventLoopTimers() {
  return [](std::chrono::milliseconds delay, std::function<void()> fire) {
    QTimer::singleShot(delay, std::move(fire));
  };
}

}  // namespace desktop
