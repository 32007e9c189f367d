#pragma once
// The application log of both programs: one console line per message through
// the console sink, and, when file logging works, one line in the program's
// daily file "<application data folder>/Logs/<name>_yyyy-MM-dd.log". Logging
// never raises; its own failures become single console lines.
//
// Each line opens, appends and closes the file, so nothing may log per vertex
// or per row in a hot loop.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace support {

// What the log takes from its host program: the application data folder
// (the daily files go to its "Logs"; asked for at each initialisation, and a
// failure turns file logging off) and the build text of the file header.
struct LogHost {
  std::function<std::string()> AppDataDirectory;
  std::function<std::string()> BuildNo;
};

enum class LogLevel { Debug = 1, Information = 2, Warning = 3, Error = 4 };

// "Debug", "Information", "Warning", "Error".
std::string_view LogLevelMemberName(LogLevel level);

class Log {
 public:
  // Sets the application name ("Velkor" when blank), starts file logging
  // (folder, clean-up of the name's files older than 30 days, header) and logs
  // the log file's path.
  static void Initialize(std::string_view applicationName, const LogHost& host) noexcept;
  static void SetLogLevel(LogLevel level) noexcept;
  static LogLevel MinimumLevel() noexcept;

  static void Write(LogLevel level, std::string_view levelName, std::string_view message) noexcept;
  static void Debug(std::string_view message) noexcept;
  static void Info(std::string_view message) noexcept;
  static void Warn(std::string_view message) noexcept;
  static void Error(std::string_view message) noexcept;

  // The current daily log file, none before a successful initialisation.
  static std::optional<std::string> LogFilePath();
};

}  // namespace support
