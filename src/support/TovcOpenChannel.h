#pragma once
// The per-user local channel through which "tovc -open" tells a running
// desktop program that a hand-over file is ready: a Unix-domain stream socket
// "CoreFxPipe_<channel name>" in the temporary folder, one request line
// (a hand-over file's absolute path, or empty to raise the window) and one
// answer line ("ok" or "ng"). Both programs link this class; the command line
// uses the client side.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace support {

class TovcOpenChannel {
 public:
  using Clock = std::chrono::steady_clock;

  // The longest request line, in bytes, without its line feed.
  static constexpr std::size_t MaxLineBytes = 4095;

  // The user-database name of the effective user, or its decimal uid when
  // the database has no entry for it.
  static std::string AccountName();

  // "tovco-" and the first 16 lowercase hexadecimal digits of SHA-256 over
  // the account name, a line feed and the resolved executable path. Both
  // programs meet on one name exactly when they run as the same user and
  // mean the same executable.
  static std::string PipeName(const std::string& desktopExecutable);
  static std::string PipeName(std::string_view account, const std::string& desktopExecutable);

  // The absolute form of path (by the text alone); when that is a symbolic
  // link, the final target of its chain. A link that cannot be read leaves
  // the absolute form.
  static std::string Resolve(const std::string& path);

  // The socket file of a channel, directly in the temporary folder.
  static std::string UnixSocketPath(std::string_view channelName);

  // Reads one line from fd, a byte at a time, until deadline: the text
  // without its line feed (bytes that are not UTF-8 become U+FFFD); text
  // ended by the end of the stream counts as a line. None when the stream
  // ends before any byte, when 4096 bytes arrive without a line feed, on a
  // read error, or when the deadline passes. fd may be blocking or not.
  static std::optional<std::string> ReadLine(int fd, Clock::time_point deadline);

  // The client exchange: true exactly when the desktop program serving the
  // channel of desktopExecutable answers "ok" to line. The socket file must
  // be a socket of a peer running under our effective uid; connecting waits
  // at most min(timeoutMs, 1000) ms, and the whole exchange ends after
  // timeoutMs. Every failure gives false; nothing is raised.
  static bool TrySend(const std::string& desktopExecutable, std::string_view line, int timeoutMs) noexcept;
};

}  // namespace support
