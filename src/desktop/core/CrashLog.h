#pragma once
// The desktop program's record of failures that nothing else handled: one
// entry per failure appended to "crash.log" in the folder it is installed
// with (the daily logs' folder), with the time, the program's name and
// version, the system, the place where the failure was caught and the
// failure's full text. A failure while the program runs is recorded and then
// ends the process as before; during shut-down it is recorded and swallowed.
// Writing never raises and never reports its own failures.
//
// Hooks: a std::set_terminate handler (installed once) records the failure
// that is ending the process, then calls the handler it replaced; every task
// that nobody waits for is started through RunDetached, which records what
// it throws.

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QCoreApplication;

namespace desktop {

class CrashLog {
 public:
  static constexpr const char* kFileName = "crash.log";
  // A file larger than this moves to "crash.log.1" before the next entry.
  static constexpr long long kRotateAbove = 1000000;

  static constexpr const char* kUnhandledEnding = "AppDomain.UnhandledException（このあと落ちる）";
  static constexpr const char* kUnobservedTask = "TaskScheduler.UnobservedTaskException";
  static constexpr const char* kUiThread = "画面のスレッド";
  static constexpr const char* kUiThreadExiting = "画面のスレッド（終了の処理）";
  static constexpr const char* kRunning = "画面の起動・実行中";
  static constexpr const char* kExiting = "終了の処理";
  static constexpr const char* kSavingOnExit = "終了の処理（設定の保存）";
  static constexpr const char* kThrowOnExitVariable = "KVQX_TEST_THROW_ON_EXIT";

  // Stores the folder, the application's name and its version text (every
  // call replaces them); the first call installs the terminate handler.
  static void Install(const std::string& folder, const std::string& applicationName, const std::string& versionText);

  // Hooks the UI's unhandled failures and its shut-down (with the UI): from
  // here on the application object hands every failure that leaves an event
  // handler to UiFailure, and the end of the last window or of the loop sets
  // exiting.
  static void WatchUi(QCoreApplication& application);
  static bool WatchingUi() noexcept;
  // A failure that left an event handler. While running it is recorded under
  // kUiThread, kept, and the event loop is ended so that the run's body can
  // rethrow it (TakeUiFailure); while exiting it is recorded under
  // kUiThreadExiting and the loop goes on.
  static void UiFailure(const std::exception_ptr& error) noexcept;
  // True while UiFailure keeps a failure (the loop is ending for it).
  static bool UiFailed() noexcept;
  // The failure kept by UiFailure, none when there was none; forgets it.
  static std::exception_ptr TakeUiFailure() noexcept;

  // Runs the UI toolkit's whole run and returns its exit code. A failure is
  // recorded; while exiting the result is then 0, otherwise it leaves
  // (except failures naming XOpenDisplay, which leave unrecorded).
  static int Run(const std::function<int()>& body);

  // Runs the action; a failure is recorded with the place and swallowed.
  static void Guard(std::string_view place, const std::function<void()>& action) noexcept;

  // Appends one entry; no error object writes "(例外の中身なし)". Does
  // nothing before Install; never raises.
  static void Write(std::string_view place, const std::exception_ptr& error) noexcept;

  // Runs a task nobody waits for on a thread of its own; what it throws is
  // recorded under kUnobservedTask and the process goes on.
  static void RunDetached(std::function<void()> task);

  // The crash log's path, none before Install.
  static std::optional<std::string> FilePath();

  // Set (never cleared) when the program starts to shut down.
  static void SetExiting() noexcept;
  static bool Exiting() noexcept;

  // Forgets the installation's values and the exiting flag; the terminate
  // handler stays (tests).
  static void ResetForTesting() noexcept;
};

}  // namespace desktop
