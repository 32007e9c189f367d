#pragma once
// The desktop program's application: the ordered start-up once the
// application object exists (logging, the shell view model and main window,
// the engine, hand-over by command line and channel, the automation hook and
// the shut-down hooks), the application's menu commands, and the hand-over
// of "tovc -open" files. UI thread unless said otherwise.

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/shell/ShellActions.h"

class QWindow;

namespace desktop {

class MainWindow;
class MainWindowViewModel;

class App final : public ShellActions {
 public:
  // The command-line arguments after the program's name.
  explicit App(std::vector<std::string> arguments);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The start-up after the application object exists; the event loop runs
  // afterwards.
  void Start();
  // Called during Start once the log writes to its file.
  std::function<void()> OnLogStarted;

  // The application that started, none before or in another program.
  static App* Current();
  // The main window, none before it exists.
  static MainWindow* MainWindowOrNull();
  MainWindowViewModel* ViewModel() const { return viewModel_.get(); }

  // The start-up's main window over the shell view model; the application
  // keeps both until it ends (tests give a view model over fake screens).
  void ShowMainWindow(std::unique_ptr<MainWindowViewModel> viewModel);

  // The settings window at a page, modal over the main window when there is
  // one, else on its own over default settings.
  void OpenSettings(int page) override;
  // The About window, modal over the main window when there is one.
  void ShowAbout() override;
  void RunCliCommandDialog(QWindow* owner) override;
  // The same non-forced shut-down as closing the main window: exiting is
  // set, the windows close (the main window saves), the loop ends with 0.
  void Quit() override;

  // From here on SIGTERM and SIGINT ask for the same shut-down as Quit once
  // the event loop runs, instead of ending the process at once (a session's
  // logout then saves the settings).
  static void CatchTerminationSignals();

  // A request received over the hand-over channel, on the UI thread: the
  // main window comes to the front, then the path (none for an empty line)
  // is read as a hand-over.
  void OnChannelRequest(const std::optional<std::string>& path);

  // Shows, restores and activates the window, and lifts it above the others
  // once; none does nothing.
  static void BringToFront(QWindow* window);

  // The path that follows the first "--tovc-open", none when it is missing
  // or last.
  static std::optional<std::string> TovcOpenArgument(const std::vector<std::string>& arguments);

  // Checks, reads and deletes the hand-over file named by path (as
  // received), waits until the conversion engine is ready, then hands the
  // object to the view model's dispatch on the UI thread, or shows why it
  // could not. A path that is not a hand-over file is neither read nor
  // deleted. Returns at once; the file is read off the UI thread.
  static void ApplyTovcOpenAsync(MainWindowViewModel& viewModel, const std::string& path);
  // The same with the engine's readiness given (tests).
  static void ApplyTovcOpenAsync(MainWindowViewModel& viewModel, const std::string& path,
                                 std::shared_future<void> engineReady);

  // The automation hook for unattended use: once the engine is ready and
  // 500 ms more have passed, converts the file on the file conversion
  // screen with the added information of ZOVA_AUTO_DATUM ("Tokyo"),
  // ZOVA_AUTO_ZONE (9) and ZOVA_AUTO_XNORTH, and shows the result on the
  // map. A failure is logged; the screens keep what they show.
  static void AutoFileAsync(MainWindowViewModel& viewModel, const std::string& path);
  static void AutoFileAsync(MainWindowViewModel& viewModel, const std::string& path,
                            std::shared_future<void> engineReady);
  static constexpr int kAutoFileDelayMs = 500;

  // How often, and how far apart, the conversion screen's readiness is
  // polled once the engine is ready.
  static constexpr int kReadyPolls = 100;
  static constexpr int kReadyPollMs = 100;

 private:
  void LogStart();
  void StartChannel();
  void WatchSignals();

  std::vector<std::string> arguments_;
  std::unique_ptr<MainWindowViewModel> viewModel_;
  std::unique_ptr<MainWindow> mainWindow_;
};

}  // namespace desktop
