/*
 * Turns failures that reach the top of a thread, an event handler or the process into entries of
 * one log file. The entry points catch an exception and pass it to Write, which copies the
 * installed values, builds the text and appends it under a lock. The exiting flag decides what
 * follows: before shut-down a failure still ends the run, and afterwards it is only recorded. A
 * failure from the UI is also kept, so that the code around the event loop can pick it up once the
 * loop has ended. Install has to come first, since Write does nothing without a folder.
 */
#include "desktop/core/CrashLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QGuiApplication>

#include "engine/ErrorText.h"

namespace desktop {
namespace {

struct Installation {
  // Empty until Install has run; Write and FilePath take that as not installed.
  std::optional<std::string> folder;
  std::string applicationName;
  std::string versionText;
};

// The gate: installation and every append.
std::mutex& Gate() {
  // A local static is built on first use and thread-safely, so the lock is ready even for a call
  // made during static initialization.
  static std::mutex gate;
  return gate;
}

// Callers must hold Gate while they use the returned reference.
Installation& Installed() {
  static Installation installation;
  return installation;
}

std::atomic<bool> exiting{false};
std::atomic<bool> watchingUi{false};
// Guards only uiFailure and is separate from Gate. Where both are held, Gate is taken first; keep
// that order to avoid a deadlock.
std::mutex uiFailureLock;
std::exception_ptr uiFailure;
std::terminate_handler previousHandler = nullptr;
// Without this flag a second Install would store OnTerminate as its own previous handler, and
// termination would call itself endlessly.
bool hooked = false;

constexpr std::string_view Architecture() {
#if defined(__x86_64__)
  return "X64";
#elif defined(__aarch64__)
  return "Arm64";
#elif defined(__i386__)
  return "X86";
#elif defined(__arm__)
  return "Arm";
#else
  return "Unknown";
#endif
}

// "yyyy-MM-dd HH:mm:ss.fff +09:00" of now, in local time.
std::string LocalTimestamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  const long offset = local.tm_gmtoff;
  // The sign is printed separately, so the minutes come from the absolute offset: 32400 seconds
  // give 540 and +09:00, while -12600 give 210 and -03:30.
  const int minutes = static_cast<int>((offset < 0 ? -offset : offset) / 60 % (100 * 60));
  char text[128];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d %c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(now.tv_nsec / 1000000), offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

std::string SystemDescription() {
  utsname name{};
  if (::uname(&name) != 0) return "Linux";
  return std::string(name.sysname) + " " + name.release + " " + name.version;
}

std::string Entry(const Installation& installation, std::string_view place, const std::exception_ptr& error) {
  std::string entry = "=== " + LocalTimestamp() + " " + installation.applicationName + " " +
                      installation.versionText + " (" + SystemDescription() + " " + std::string(Architecture()) +
                      ")\n";
  entry += "場所: " + std::string(place) + "\n";
  // Trailing line breaks are trimmed so that each entry ends with exactly one blank line, whatever
  // the failure text ends with.
  std::string text = error ? engine::ErrorText::FullText(error) : "(例外の中身なし)";
  while (!text.empty() && text.back() == '\n') text.pop_back();
  entry += text;
  entry += "\n\n";
  return entry;
}

// Under the gate: rotation and one append. Raises on a failure.
void Append(const std::string& path, const std::string& entry) {
  // The size is tested before the write: a file of exactly 1000000 bytes still grows, and one of
  // 1000001 is moved. The rename replaces an earlier .1 file, so one older log is kept. When stat
  // fails, as for a file that does not exist yet, rotation is skipped.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && st.st_size > CrashLog::kRotateAbove) {
    if (::rename(path.c_str(), (path + ".1").c_str()) != 0) throw std::system_error(errno, std::generic_category());
  }
  // O_APPEND puts each write at the current end of the file, O_NOFOLLOW refuses a symbolic link
  // under the log's name, and a newly created file is accessible to its owner only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category());
  std::size_t written = 0;
  // write may take only part of the data: after 300 of 500 bytes, the next round sends the
  // remaining 200. An interrupted call is repeated.
  while (written < entry.size()) {
    const ssize_t n = ::write(fd, entry.data() + written, entry.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

[[noreturn]] void OnTerminate() {
  // current_exception is null when terminate was called without an active exception; the entry
  // then carries the placeholder text.
  CrashLog::Write(CrashLog::kUnhandledEnding, std::current_exception());
  if (previousHandler != nullptr) previousHandler();
  // A terminate handler must not return, so abort covers a missing previous handler or one that
  // comes back.
  std::abort();
}

bool ThrowOnExitRequested() {
  const char* value = std::getenv(CrashLog::kThrowOnExitVariable);
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

void CrashLog::Install(const std::string& folder, const std::string& applicationName,
                       const std::string& versionText) {
  const std::lock_guard<std::mutex> hold(Gate());
  Installed() = Installation{folder, applicationName, versionText};
  if (!hooked) {
    hooked = true;
    previousHandler = std::set_terminate(&OnTerminate);
  }
}

int CrashLog::Run(const std::function<int()>& body) {
  try {
    const int result = body();
    // Set before the test exception below, so that it counts as a shut-down failure: if the body
    // returned 3 and the variable is 1, the entry is written under kExiting and the result is 0.
    SetExiting();
    if (ThrowOnExitRequested()) {
      throw std::logic_error("試験用: 終了の処理で投げた例外（KVQX_TEST_THROW_ON_EXIT=1）");
    }
    return result;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (engine::ErrorText::MessageOf(error).find("XOpenDisplay") != std::string::npos) throw;
    // Read once, so the recorded place and the choice between returning and rethrowing agree even
    // if another thread sets the flag meanwhile.
    const bool ending = Exiting();
    Write(ending ? kExiting : kRunning, error);
    if (ending) return 0;
    throw;
  }
}

void CrashLog::Guard(std::string_view place, const std::function<void()>& action) noexcept {
  try {
    action();
  } catch (...) {
    Write(place, std::current_exception());
  }
}

void CrashLog::Write(std::string_view place, const std::exception_ptr& error) noexcept {
  try {
    // The values are copied under the lock and the entry is built outside it, so slow formatting
    // blocks nobody. The mutex is not recursive, so the first hold must end before the second
    // begins, which keeps rotation and append together as one step among threads.
    Installation installation;
    {
      const std::lock_guard<std::mutex> hold(Gate());
      installation = Installed();
    }
    if (!installation.folder) return;
    const std::string entry = Entry(installation, place, error);
    const std::string path = (std::filesystem::path(*installation.folder) / kFileName).string();
    std::filesystem::create_directories(*installation.folder);
    const std::lock_guard<std::mutex> hold(Gate());
    Append(path, entry);
  } catch (...) {
    // The crash log adds no failure of its own.
  }
}

void CrashLog::RunDetached(std::function<void()> task) {
  // An exception leaving a thread's function would terminate the process, so it is caught here.
  // The thread is detached, so whatever the task refers to must outlive the caller.
  std::thread([task = std::move(task)]() noexcept {
    try {
      task();
    } catch (...) {
      Write(kUnobservedTask, std::current_exception());
    }
  }).detach();
}

std::optional<std::string> CrashLog::FilePath() {
  const std::lock_guard<std::mutex> hold(Gate());
  const auto& folder = Installed().folder;
  if (!folder) return std::nullopt;
  return (std::filesystem::path(*folder) / kFileName).string();
}

void CrashLog::WatchUi(QCoreApplication& application) {
  watchingUi.store(true, std::memory_order_release);
  // The loop also ends for a failure kept by UiFailure: that is no exit.
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &application, [] {
    if (!UiFailed()) SetExiting();
  });
  // An application object without a GUI fails this cast and gets only the aboutToQuit connection.
  if (auto* gui = qobject_cast<QGuiApplication*>(&application)) {
    QObject::connect(gui, &QGuiApplication::lastWindowClosed, gui, [] { SetExiting(); });
  }
}

bool CrashLog::WatchingUi() noexcept { return watchingUi.load(std::memory_order_acquire); }

void CrashLog::UiFailure(const std::exception_ptr& error) noexcept {
  if (Exiting()) {
    Write(kUiThreadExiting, error);
    return;
  }
  Write(kUiThread, error);
  {
    const std::lock_guard<std::mutex> hold(uiFailureLock);
    // The first failure is kept; later ones are logged but do not replace it.
    if (!uiFailure) uiFailure = error;
  }
  // The failure must be stored before the loop is told to end: the aboutToQuit handler checks
  // UiFailed, and with nothing stored it would mark a normal exit, after which Run would swallow
  // the failure and return 0.
  QCoreApplication::exit(1);
}

bool CrashLog::UiFailed() noexcept {
  const std::lock_guard<std::mutex> hold(uiFailureLock);
  return uiFailure != nullptr;
}

std::exception_ptr CrashLog::TakeUiFailure() noexcept {
  const std::lock_guard<std::mutex> hold(uiFailureLock);
  // Taking the failure also clears it, so UiFailed is false afterwards and a second call returns
  // null.
  return std::exchange(uiFailure, nullptr);
}

void CrashLog::SetExiting() noexcept { exiting.store(true, std::memory_order_release); }
bool CrashLog::Exiting() noexcept { return exiting.load(std::memory_order_acquire); }

void CrashLog::ResetForTesting() noexcept {
  // Besides the installed values this clears the kept UI failure, but hooked stays set, so the
  // next Install does not hook the handler again.
  const std::lock_guard<std::mutex> hold(Gate());
  Installed() = Installation{};
  exiting.store(false, std::memory_order_release);
  watchingUi.store(false, std::memory_order_release);
  const std::lock_guard<std::mutex> failureHold(uiFailureLock);
  uiFailure = nullptr;
}

}  // namespace desktop
