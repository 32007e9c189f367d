#pragma once
// The event loop that view-model tests need for posted calls and timers: one
// application object per test program, made on first use unless the program
// already has one.

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace desktop::testing {

inline void EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "desktop_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
}

// Delivers what has been posted so far.
inline void OneLoopTurn() { QCoreApplication::processEvents(); }

// Turns the loop until the condition holds or the limit passes (for work
// that finishes on another thread); true when it holds.
inline bool TurnLoopUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    OneLoopTurn();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace desktop::testing
