/*
 * Sends each accepted message to the console and then, with a time stamp, to a daily file shared
 * by the process. Initialize chooses the file, removes old ones and appends a header; until it has
 * set a path, messages reach the console alone. The minimum level and the file switch are atomics
 * read without a lock, while the path and the appends share one mutex. Failures are reported on
 * the console or dropped, so that logging does not disturb its caller.
 */
#include "support/Log.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "support/Bytes.h"
#include "support/Clock.h"
#include "support/ConsoleSink.h"
#include "support/FilePath.h"
#include "support/FileWriter.h"
#include "support/Text.h"

namespace support {
namespace {

constexpr int kKeepDays = 30;

// One lock covers both reading the path and appending, so threads of this process cannot mix their
// lines or see the path while it is being replaced.
struct LogState {
  std::atomic<LogLevel> minimum{LogLevel::Information};
  std::atomic<bool> fileEnabled{true};
  std::mutex fileLock;                   // every append holds it
  std::optional<std::string> logFile;    // guarded by fileLock
};

// Built on first use, and thread-safely, so a message logged during static initialisation finds a
// ready state.
LogState& State() {
  static LogState state;
  return state;
}

// Called from catch handlers as well, so it must not throw. It bypasses Write, which keeps a
// failing log file from causing further log attempts.
void Console(std::string_view line) noexcept {
  try {
    WriteConsoleLine(line);
  } catch (...) {
    // A failing console must not stop the program; the line is lost.
  }
}

std::string FormatDate(const LocalDateTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.Year, t.Month, t.Day);
  return text;
}

std::string FormatDateTime(const LocalDateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour,
                t.Minute, t.Second);
  return text;
}

// Milliseconds are padded to three digits: 42 gives .042, not .42.
std::string FormatStamp(const LocalDateTime& t) {
  char text[8];
  std::snprintf(text, sizeof text, ".%03d", t.Millisecond);
  return FormatDateTime(t) + text;
}

// Appends UTF-8 text; a new (empty) file starts with the byte-order mark in
// the same write. The caller holds the file lock.
void AppendToFile(const std::string& path, std::string_view text) {
  FileWriter::Append(path, AsBytes(text), AsBytes("\xEF\xBB\xBF"));
}

std::string PlatformText() {
  struct utsname names {};
  if (::uname(&names) != 0) return "Linux";
  return std::string(names.sysname) + " " + names.release + " " + names.version;
}

std::string ArchitectureText() {
  struct utsname names {};
  if (::uname(&names) != 0) return "unknown";
  const std::string_view machine = names.machine;
  if (machine == "x86_64") return "X64";
  if (machine == "aarch64") return "Arm64";
  return std::string(machine);
}

// Clang is tested first because it also defines __GNUC__.
std::string RuntimeText() {
#if defined(__clang__)
  return "C++20 / Clang " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
         std::to_string(__clang_patchlevel__);
#else
  return "C++20 / GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
         std::to_string(__GNUC_PATCHLEVEL__);
#endif
}

// The leading blank line sets this run apart from earlier ones in the same daily file. A missing
// BuildNo callback gives unknown; an exception from it passes to Initialize, which reports it and
// goes on without a header.
std::string BuildHeader(std::string_view applicationName, const LocalDateTime& start, const LogHost& host) {
  const std::string rule(65, '=');
  std::string header;
  header += "\n";
  header += rule + "\n";
  header += std::string(applicationName) + " ログファイル\n";
  header += "開始時刻: " + FormatDateTime(start) + "\n";
  header += "アプリバージョン: " + (host.BuildNo ? host.BuildNo() : std::string("unknown")) + "\n";
  header += "プラットフォーム: " + PlatformText() + "\n";
  header += "アーキテクチャ: " + ArchitectureText() + "\n";
  header += "ランタイム: " + RuntimeText() + "\n";
  header += rule + "\n";
  header += "\n";
  return header;
}

// Deletes the program's own daily files (name + "_*.log") last written more
// than 30 days before now; other programs' files in the folder stay.
void DeleteOldLogs(const std::string& folder, std::string_view applicationName) {
  namespace fs = std::filesystem;
  if (!fs::is_directory(folder)) return;
  const std::string prefix = std::string(applicationName) + "_";
  const LocalDateTime cutoff = AddDays(LocalNow(), -kKeepDays);
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // With the name App, App_x.log qualifies and App.log does not. The date inside the name is not
    // read; age is judged by the modification time below.
    if (name.size() < prefix.size() + 4 || !name.starts_with(prefix) || !name.ends_with(".log")) continue;
    // The type check and stat both follow a symbolic link, but remove deletes the link itself and
    // leaves its target.
    if (!entry.is_regular_file()) continue;
    struct stat st {};
    // One failing file ends the whole sweep; Initialize reports the error and logging continues.
    if (::stat(entry.path().c_str(), &st) != 0) {
      throw std::system_error(errno, std::generic_category(), entry.path().string());
    }
    if (ToLocalDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec) < cutoff) fs::remove(entry.path());
  }
}

}  // namespace

std::string_view LogLevelMemberName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "Debug";
    case LogLevel::Information: return "Information";
    case LogLevel::Warning: return "Warning";
    case LogLevel::Error: return "Error";
  }
  // Reached for a number cast to LogLevel that matches no enumerator.
  return "Information";
}

// The nested try blocks grade the failures: a failed cleanup or header is reported and file
// logging stays on, a failure to get the folder ready turns it off, and the outer handler swallows
// the rest.
void Log::Initialize(std::string_view applicationName, const LogHost& host) noexcept {
  auto& state = State();
  std::string logFileText;
  try {
    const std::string name = IsBlank(applicationName) ? std::string("Velkor") : std::string(applicationName);
    try {
      // Thrown to reach the handler below, which prints the text and switches the file off; the
      // caller never sees it.
      if (!host.AppDataDirectory) throw std::logic_error("アプリのデータフォルダが渡されていません");
      const std::string folder = FilePath::Join(host.AppDataDirectory(), "Logs");
      std::filesystem::create_directories(folder);
      if (!std::filesystem::is_directory(folder)) {
        throw std::system_error(std::make_error_code(std::errc::not_a_directory), folder);
      }
      // The date is taken once: a run that passes midnight keeps its file.
      const LocalDateTime start = LocalNow();
      const std::string logFile = FilePath::Join(folder, name + "_" + FormatDate(start) + ".log");
      {
        // Held just for the assignment: the mutex is not recursive, and the header block below
        // locks it again.
        std::lock_guard guard(state.fileLock);
        state.logFile = logFile;
      }
      logFileText = logFile;

      try {
        DeleteOldLogs(folder, name);
      } catch (const std::exception& e) {
        Console(std::string("古いログの削除エラー: ") + e.what());
      }

      // Every initialisation appends its header, also one that follows a
      // failed one: the folder and file name are known again.
      state.fileEnabled.store(true);
      try {
        // Built before the lock is taken, so a BuildNo callback that itself logs does not wait for
        // a mutex its own thread holds.
        const std::string header = BuildHeader(name, start, host);
        std::lock_guard guard(state.fileLock);
        AppendToFile(logFile, header);
      } catch (const std::exception& e) {
        Console(std::string("ログヘッダー書き込みエラー: ") + e.what());
      }
    } catch (const std::exception& e) {
      Console(std::string("ファイルログ初期化エラー: ") + e.what());
      // logFile may still hold the path of an earlier successful call, so it is this switch that
      // stops the appends.
      state.fileEnabled.store(false);
    }
  } catch (...) {
    // Logging never raises (only allocation could fail here).
  }
  try {
    // These go through Write and its filter: at the initial level, Information, the first line is
    // dropped and the second appears. The path is empty when the setup failed.
    Debug(std::string("LogService初期化完了 - LogLevel: ") + std::string(LogLevelMemberName(MinimumLevel())));
    Info("ログファイル: " + logFileText);
  } catch (...) {
  }
}

void Log::SetLogLevel(LogLevel level) noexcept {
  // Stored before the announcement, which is therefore filtered by the new level: a change to
  // Warning or Error is not announced.
  State().minimum.store(level);
  try {
    Info("ログレベルを" + std::string(LogLevelMemberName(level)) + "に変更しました");
  } catch (...) {
  }
}

LogLevel Log::MinimumLevel() noexcept { return State().minimum.load(); }

void Log::Write(LogLevel level, std::string_view levelName, std::string_view message) noexcept {
  auto& state = State();
  // Severity is compared by the enumerators' numeric values, so their order in LogLevel decides
  // what is dropped.
  if (static_cast<int>(level) < static_cast<int>(state.minimum.load())) return;
  try {
    // The console comes first, so the message is shown even when the file is off or fails.
    Console("[" + std::string(levelName) + "] " + std::string(message));
    if (!state.fileEnabled.load()) return;
    const std::string line = FormatStamp(LocalNow()) + " [" + std::string(levelName) + "] " +
                             std::string(message) + "\n";
    try {
      std::lock_guard guard(state.fileLock);
      // Tested under the lock because Initialize may set the path from another thread.
      if (!state.logFile) return;
      AppendToFile(*state.logFile, line);
    } catch (const std::exception& e) {
      // The guard is already released here. The file switch stays on, so the next message tries
      // the file again.
      Console(std::string("ログファイル書き込みエラー: ") + e.what());
    }
  } catch (...) {
    // Logging never raises.
  }
}

void Log::Debug(std::string_view message) noexcept { Write(LogLevel::Debug, "DEBUG", message); }
void Log::Info(std::string_view message) noexcept { Write(LogLevel::Information, "INFO", message); }
void Log::Warn(std::string_view message) noexcept { Write(LogLevel::Warning, "WARN", message); }
void Log::Error(std::string_view message) noexcept { Write(LogLevel::Error, "ERROR", message); }

// Returns a copy made under the lock. A path here does not mean that file logging is on.
std::optional<std::string> Log::LogFilePath() {
  auto& state = State();
  std::lock_guard guard(state.fileLock);
  return state.logFile;
}

}  // namespace support
