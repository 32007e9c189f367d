#pragma once
// The per-user local channel through which "tovc -open" tells a running
// desktop program that a hand-over file is ready: a Unix-domain stream socket
// "CoreFxPipe_<channel name>" in the temporary folder, one request line
// (a hand-over file's absolute path, or empty to raise the window) and one
// answer line ("ok" or "ng"). Both programs link this class; the command line
// uses the client side, the desktop program the server side.

#include <chrono>
#include <functional>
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

  // --- Server side (desktop program) ---

  // Called with the received path, or none for an empty line (raise the
  // window). Runs on a connection's thread, possibly on several at once.
  using PathCallback = std::function<void(const std::optional<std::string>& path)>;
  // Called with a message for the desktop log (at Warning); may be empty.
  using LogCallback = std::function<void(const std::string& message)>;

  // At most this many connections are handled at once; more wait in the
  // listening queue.
  static constexpr int MaxConnections = 32;
  // The time one connection gets in all: reading, writing and flushing.
  static constexpr std::chrono::milliseconds ConnectionTime{3000};
  // How long the start-up probe waits for a connection.
  static constexpr std::chrono::milliseconds ProbeTime{200};

  // Serves the channel of executable (the running program's own path) when
  // no other process does: true when this process now serves it. False
  // without a log line when another server answers the probe or a stale
  // socket of ours cannot be removed; false with a log line when anything
  // else is at the socket path or the server cannot be created. The accept
  // loop runs on a worker thread; each connection on its own thread.
  static bool StartServer(const std::string& executable, PathCallback onPath, LogCallback log);

  // True when a server of our effective uid accepted a connection on the
  // channel within ProbeTime. The connection is closed at once.
  static bool TrySendProbe(std::string_view channelName);

  // For tests: closes every server this process started and joins their
  // threads (callbacks in progress finish first). The socket files are
  // removed.
  static void StopServers();

  // True when fileName is "tovc-open-", 16 lower-case hexadecimal digits and
  // ".json".
  static bool HandoffName(std::string_view fileName);

  // The absolute form of path when it names an entry that is not a folder,
  // with a hand-over file name, directly in the temporary folder; else none.
  // Only the entry itself is looked at (a link is not followed): the reader
  // must still refuse what is not a regular file of ours.
  static std::optional<std::string> HandoffFile(const std::string& path);
  static bool IsHandoffPath(const std::string& path) { return HandoffFile(path).has_value(); }
};

}  // namespace support
