#pragma once
// The desktop program's application: what happens between the start of the
// event loop and its end that is not a window's own business. Here: applying
// the hand-over files of "tovc -open". UI thread unless said otherwise.

#include <future>
#include <string>

namespace desktop {

class MainWindowViewModel;

class App {
 public:
  // Checks, reads and deletes the hand-over file named by path (as
  // received), waits until the conversion engine is ready, then hands the
  // object to the view model's dispatch on the UI thread, or shows why it
  // could not. A path that is not a hand-over file is neither read nor
  // deleted. Returns at once; the file is read off the UI thread.
  static void ApplyTovcOpenAsync(MainWindowViewModel& viewModel, const std::string& path);
  // The same with the engine's readiness given (tests).
  static void ApplyTovcOpenAsync(MainWindowViewModel& viewModel, const std::string& path,
                                 std::shared_future<void> engineReady);

  // How often, and how far apart, the conversion screen's readiness is
  // polled once the engine is ready.
  static constexpr int kReadyPolls = 100;
  static constexpr int kReadyPollMs = 100;
};

}  // namespace desktop
