#pragma once
// The one way the programs read and write their small files (settings,
// configuration, allowed-folder lists). What a user's folder holds instead of
// an ordinary file (a folder, a pipe or device, a huge or unreadable file, a
// symbolic link) never blocks a read and is never overwritten blindly:
// reading stays within a size cap, and writing replaces the final target of
// any link atomically through a temporary file beside it, keeping its mode.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/Text.h"

namespace support {

// A thread-safe set of texts compared ordinally without regard to case.
class ConcurrentKeySet {
 public:
  void Add(const std::string& key);
  // True when the key was present.
  bool Remove(const std::string& key);
  bool Contains(const std::string& key) const;
  void Clear();
  std::size_t Count() const;

 private:
  mutable std::mutex lock_;
  std::set<std::string, OrdinalIgnoreCaseLess> keys_;
};

class SmallFile {
 public:
  // The cap every caller passes: 16 MiB.
  static constexpr std::int64_t kDefaultCap = 16777216;

  static constexpr const char* kCannotRead = "Cannot read the file: ";
  static constexpr const char* kLeftUntouched =
      "The file exists but cannot be read; it was left untouched: ";

  // Keys (UnloadableKey) of files whose last load failed. Owners of settings
  // files add the key right before parsing and remove it when the parse
  // succeeded.
  static ConcurrentKeySet Unloadable;

  // An owned POSIX file descriptor, closed on destruction.
  class Handle {
   public:
    Handle() = default;
    explicit Handle(int fd) : fd_(fd) {}
    Handle(Handle&& other) noexcept : fd_(other.Release()) {}
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() noexcept {
      const int fd = fd_;
      fd_ = -1;
      return fd;
    }
    // Closes now; returns the close call's result (0 or -1 with errno).
    int Close() noexcept;

   private:
    int fd_ = -1;
  };

  // An open regular file within the cap, read from its start.
  struct ReadStream {
    Handle File;
    std::int64_t Length = 0;
  };

  // --- Reading ---------------------------------------------------------
  static std::optional<std::string> TryReadText(const std::string& path, std::int64_t cap);
  static std::optional<std::vector<std::string>> TryReadLines(const std::string& path,
                                                              std::int64_t cap);
  // Raise IOException "Cannot read the file: " + path when the Try form gives none.
  static std::string ReadText(const std::string& path, std::int64_t cap);
  static std::vector<std::string> ReadLines(const std::string& path, std::int64_t cap);
  // 0 = missing (also a link to a missing target), 1 = readable regular file
  // within the cap, 2 = something there that cannot be read as such a file.
  static int StateOf(const std::string& path, std::int64_t cap);

  // --- Writing ---------------------------------------------------------
  // Replaces the final target of path with the text (UTF-8, no byte-order
  // mark) through the file-writing layer (a temporary file in its folder),
  // keeping its mode. Raises
  // IOException "The file exists but cannot be read; it was left untouched: "
  // + path for a target that exists but cannot be read.
  static void WriteText(const std::string& path, std::string_view text, std::int64_t cap);
  // Keeps a copy of content that is not JSON, or whose last load failed, or
  // any content when forced; then writes. Returns the copy's path.
  static std::optional<std::string> WriteJson(const std::string& path, std::string_view text,
                                              std::int64_t cap, bool force);
  // Copies a readable target aside as target + ".corrupt-yyyyMMdd-HHmmss"
  // (then "-2", "-3", ...) unless it holds JSON and force is false.
  static std::optional<std::string> KeepIfNotJson(const std::string& path, std::int64_t cap,
                                                  bool force);

  // --- Helpers ---------------------------------------------------------
  // Exactly one JSON value (comments and trailing commas allowed, nesting at
  // most 64 deep) surrounded only by white space and comments; a leading
  // UTF-8 byte-order mark is skipped.
  static bool IsJson(std::string_view bytes);
  // The final target of the full path; the full path when that fails.
  static std::string UnloadableKey(const std::string& path);
  // The message for a user: trimmed, trailing "." and "。" removed.
  static std::string Reason(const std::exception& error);
  static std::string Reason(std::string_view message);

  static std::optional<std::string> TryReadBytes(const std::string& path, std::int64_t cap);
  static std::optional<ReadStream> OpenRegular(const std::string& path, std::int64_t cap);
  static std::optional<Handle> OpenWithoutWaiting(const std::string& path);
  static std::optional<bool> IsRegular(int fd);
  static bool LooksLikeDevice(const std::string& path);
  // For a symbolic link the full path of its final target; otherwise the path
  // unchanged. Raises std::system_error when the chain cannot be followed.
  static std::string FinalTarget(const std::string& path);
  static bool EntryExists(const std::string& path);
  static void DeleteQuietly(const std::string& path);
  // I/O errors (IOException, std::system_error) and malformed paths
  // (std::invalid_argument).
  static bool IsFileFailure(const std::exception& error);
};

}  // namespace support
