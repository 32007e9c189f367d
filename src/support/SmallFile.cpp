/*
 * Reads and writes small files within a byte cap the caller gives, turning away folders, pipes and
 * devices. Reads flow from OpenRegular through TryReadBytes to DecodeText and SplitLines; the Try
 * forms turn file failures into an empty optional, and ReadText and ReadLines turn that into an
 * IOException. Writes resolve links to a final target, classify it with StateOf, and hand the
 * bytes to FileWriter. WriteJson first sets aside a copy of content that is not JSON, or whose key
 * stands in Unloadable, or when forced. That set is the only state kept between calls.
 */
#include "support/SmallFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "support/Clock.h"
#include "support/FilePath.h"
#include "support/FileWriter.h"
#include "support/IOException.h"

namespace support {

ConcurrentKeySet SmallFile::Unloadable;

// ---------------------------------------------------------------------------
// ConcurrentKeySet

void ConcurrentKeySet::Add(const std::string& key) {
  std::lock_guard guard(lock_);
  keys_.insert(key);
}

bool ConcurrentKeySet::Remove(const std::string& key) {
  std::lock_guard guard(lock_);
  return keys_.erase(key) > 0;
}

bool ConcurrentKeySet::Contains(const std::string& key) const {
  std::lock_guard guard(lock_);
  return keys_.find(key) != keys_.end();
}

void ConcurrentKeySet::Clear() {
  std::lock_guard guard(lock_);
  keys_.clear();
}

std::size_t ConcurrentKeySet::Count() const {
  std::lock_guard guard(lock_);
  return keys_.size();
}

// ---------------------------------------------------------------------------
// Handle

SmallFile::Handle& SmallFile::Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

// A handle that holds nothing returns 0. Release empties the field before the system call, so a
// second Close or the destructor cannot close a number the system has since given to another file.
int SmallFile::Handle::Close() noexcept {
  if (fd_ < 0) return 0;
  const int fd = Release();
  // Linux always releases the descriptor, even when close reports EINTR.
  return ::close(fd);
}

namespace {

[[noreturn]] void ThrowErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// The path for a system call; a NUL inside would silently cut the path short.
const char* CPath(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    throw std::invalid_argument("The path holds a NUL character");
  }
  return path.c_str();
}

// ENOTDIR means that a parent in the path is no folder, so the entry cannot exist either. Other
// errors, such as a refused permission, do not prove absence.
bool IsMissingError(int error) { return error == ENOENT || error == ENOTDIR; }

// The absolute form of a path, normalised without touching the file system.
std::string FullPath(const std::string& path) {
  CPath(path);
  if (path.empty()) throw std::invalid_argument("The path is empty");
  return FilePath::Absolute(path);
}

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) AppendUtf8(text, NextCodePoint(bytes, pos));
  return text;
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::string text;
  text.reserve(bytes.size());
  const auto unitAt = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    const char16_t unit = unitAt(i);
    i += 2;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < bytes.size()) {
      const char16_t low = unitAt(i);
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. When the second unit is no low
      // surrogate, i stays on it and the next round decodes it on its own.
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 2;
        AppendUtf8(text, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    AppendUtf8(text, (unit >= 0xD800 && unit <= 0xDFFF) ? char32_t{0xFFFD} : char32_t{unit});
  }
  if (i < bytes.size()) AppendUtf8(text, 0xFFFD);  // a lone trailing byte
  return text;
}

std::string DecodeUtf32(std::string_view bytes, bool bigEndian) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  for (; i + 3 < bytes.size(); i += 4) {
    char32_t cp = 0;
    for (int k = 0; k < 4; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + (bigEndian ? k : 3 - k)]);
      cp = (cp << 8) | b;
    }
    AppendUtf8(text, cp);  // AppendUtf8 writes U+FFFD for non-scalar values
  }
  if (i < bytes.size()) AppendUtf8(text, 0xFFFD);
  return text;
}

// Picks the encoding from a leading byte-order mark and drops the mark; without one the bytes are
// taken as UTF-8. Malformed input is no failure, since bad sequences turn into U+FFFD.
std::string DecodeText(std::string_view b) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return SanitizeUtf8(b.substr(3));
  // Must come before the UTF-16 test: FF FE 00 00 also starts with the UTF-16 little-endian mark
  // FF FE.
  if (b.size() >= 4 && at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) {
    return DecodeUtf32(b.substr(4), false);
  }
  if (b.size() >= 4 && at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) {
    return DecodeUtf32(b.substr(4), true);
  }
  if (b.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) return DecodeUtf16(b.substr(2), false);
  if (b.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) return DecodeUtf16(b.substr(2), true);
  return SanitizeUtf8(b);
}

// Ends a line at CR, LF or CR LF. "a\r\n\nb\n" gives "a", "" and "b": an empty line in the middle
// counts, but the last terminator opens no further line. Empty text gives no lines.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// ---------------------------------------------------------------------------
// JSON validation without recursion: one explicit stack of open containers,
// never deeper than the reader's default limit of 64.

class JsonValidator {
 public:
  // Points into the caller's bytes without copying them, so they must outlive the validator. Run
  // uses up the position, so one object serves one check.
  explicit JsonValidator(std::string_view bytes)
      : p_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(p_ + bytes.size()) {}

  // Alternates between two states: the outer loop expects a value, the inner loop stands after
  // one. For [1,] it pushes the bracket, reads 1, takes the comma, sees the closing bracket, pops,
  // and accepts because the stack is empty and the input used up.
  bool Run() {
    if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) p_ += 3;
    if (!SkipTrivia() || p_ == end_) return false;
    for (;;) {
      // A value starts here.
      if (p_ == end_) return false;
      const unsigned char c = *p_;
      if (c == '[' || c == '{') {
        // Checked before the push, so a 64th open container is accepted and a 65th refused.
        if (stack_.size() >= kMaxDepth) return false;
        stack_.push_back(static_cast<char>(c));
        ++p_;
        if (!SkipTrivia() || p_ == end_) return false;
        // An empty container is a finished value and goes on to the inner loop. A comma straight
        // after the opening bracket is read as a value or key and fails, which refuses [,].
        if (*p_ == (c == '[' ? ']' : '}')) {
          stack_.pop_back();
          ++p_;
        } else {
          if (c == '{' && !Member()) return false;
          continue;  // the first element or member value
        }
      } else if (!Scalar()) {
        return false;
      }
      // After a value: close containers, or find the next value.
      for (;;) {
        if (!SkipTrivia()) return false;
        // With no container open the top-level value is complete, and only the end of input may
        // follow: 1 2 is refused.
        if (stack_.empty()) return p_ == end_;
        if (p_ == end_) return false;
        const char open = stack_.back();
        const char close = open == '[' ? ']' : '}';
        if (*p_ == close) {
          stack_.pop_back();
          ++p_;
          continue;
        }
        if (*p_ != ',') return false;
        ++p_;
        if (!SkipTrivia() || p_ == end_) return false;
        if (*p_ == close) {  // a trailing comma
          stack_.pop_back();
          ++p_;
          continue;
        }
        if (open == '{' && !Member()) return false;
        break;  // the next value
      }
    }
  }

 private:
  static constexpr std::size_t kMaxDepth = 64;

  // A member's key and colon, leaving the position at its value.
  bool Member() {
    if (p_ == end_ || *p_ != '"' || !String()) return false;
    if (!SkipTrivia() || p_ == end_ || *p_ != ':') return false;
    ++p_;
    return SkipTrivia();
  }

  // Skips white space and both comment forms. False means a malformed comment, not the end of
  // input, so callers that need another byte compare p_ with end_ themselves.
  bool SkipTrivia() {
    while (p_ != end_) {
      const unsigned char c = *p_;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++p_;
      } else if (c == '/') {
        if (end_ - p_ < 2) return false;
        if (p_[1] == '/') {
          p_ += 2;
          while (p_ != end_ && *p_ != '\n' && *p_ != '\r') ++p_;
        } else if (p_[1] == '*') {
          p_ += 2;
          for (;;) {
            if (end_ - p_ < 2) return false;  // unterminated comment
            if (p_[0] == '*' && p_[1] == '/') break;
            ++p_;
          }
          p_ += 2;
        } else {
          return false;
        }
      } else {
        break;
      }
    }
    return true;
  }

  bool Scalar() {
    const unsigned char c = *p_;
    if (c == '"') return String();
    if (c == '-' || (c >= '0' && c <= '9')) return Number();
    return Literal("true") || Literal("false") || Literal("null");
  }

  // Moves p_ only on a match, so Scalar can try the three words in turn from the same position.
  bool Literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size()) return false;
    if (std::string_view(reinterpret_cast<const char*>(p_), word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  static bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
  static bool IsHex(unsigned char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  // Asks for at least one digit, which is how Number refuses 1. and 1e+.
  bool Digits() {
    if (p_ == end_ || !IsDigit(*p_)) return false;
    while (p_ != end_ && IsDigit(*p_)) ++p_;
    return true;
  }

  bool Number() {
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    // A leading zero stands alone: in 01 the number ends after the 0, and Run then refuses the 1
    // as stray input.
    if (*p_ == '0') {
      ++p_;
    } else if (!Digits()) {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!Digits()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!Digits()) return false;
    }
    return true;
  }

  // Starts on the opening quote and ends just past the closing one. Escapes are checked but not
  // decoded, and the raw bytes between the quotes must be valid UTF-8.
  bool String() {
    const unsigned char* start = ++p_;
    for (;;) {
      if (p_ == end_) return false;
      const unsigned char c = *p_;
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c == '\\') {
        ++p_;
        if (p_ == end_) return false;
        const unsigned char e = *p_;
        if (e == 'u') {
          // Five bytes are the u itself and its four hexadecimal digits; without this test p_[k]
          // could read past the end.
          if (end_ - p_ < 5) return false;
          for (int k = 1; k <= 4; ++k) {
            if (!IsHex(p_[k])) return false;
          }
          p_ += 4;
        } else if (std::string_view("\"\\/bfnrt").find(static_cast<char>(e)) == std::string_view::npos) {
          return false;
        }
      }
      ++p_;
    }
    const std::string_view raw(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start));
    ++p_;
    return IsValidUtf8(raw);
  }

  const unsigned char* p_;
  const unsigned char* end_;
  std::vector<char> stack_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

bool SmallFile::IsFileFailure(const std::exception& error) {
  // Separates failures of the file from all others. Callers turn the first kind into a result and
  // rethrow the rest, such as running out of memory, with a bare throw that keeps the exception's
  // type.
  return dynamic_cast<const IOException*>(&error) != nullptr ||
         dynamic_cast<const std::system_error*>(&error) != nullptr ||
         dynamic_cast<const std::invalid_argument*>(&error) != nullptr;
}

std::optional<SmallFile::Handle> SmallFile::OpenWithoutWaiting(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // O_NONBLOCK keeps the open of a FIFO with no writer from waiting, O_NOCTTY keeps a terminal
  // from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs started
  // later.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return Handle(fd);
}

std::optional<bool> SmallFile::IsRegular(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return S_ISREG(st.st_mode);
}

std::string SmallFile::FinalTarget(const std::string& path) {
  CPath(path);
  return FileWriter::FinalTarget(path);
}

// Answers true whenever absence is not proven: a refused permission, a link chain that cannot be
// followed and a malformed path all count as existing. StateOf relies on this to report 2, which
// makes WriteText refuse to write.
bool SmallFile::EntryExists(const std::string& path) {
  try {
    struct stat st {};
    if (::lstat(CPath(path), &st) != 0) return !IsMissingError(errno);
    if (!S_ISLNK(st.st_mode)) return true;
    std::string target;
    try {
      target = FinalTarget(path);
    } catch (const std::exception& e) {
      if (IsFileFailure(e)) return true;  // the link's target cannot be determined
      throw;
    }
    // A link whose target is missing counts as missing, so that WriteText may go on to create the
    // target.
    if (::lstat(target.c_str(), &st) != 0) return !IsMissingError(errno);
    return true;
  } catch (const std::exception& e) {
    if (IsFileFailure(e)) return true;
    throw;
  }
}

void SmallFile::DeleteQuietly(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return;
  struct stat st {};
  // lstat looks at the link itself, as unlink does, so a link to a folder is removed while a real
  // folder stays.
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  ::unlink(path.c_str());
}

bool SmallFile::LooksLikeDevice(const std::string& path) {
  try {
    // Links are resolved first, so a link that leads into /dev/ is recognised too. A path that
    // cannot be resolved counts as a device, which makes OpenRegular refuse it.
    const std::string resolved = FinalTarget(FullPath(path));
    for (const std::string_view prefix : {"/dev/", "/proc/", "/sys/"}) {
      if (resolved.starts_with(prefix)) return true;
    }
    return false;
  } catch (const std::exception& e) {
    if (IsFileFailure(e)) return true;
    throw;
  }
}

std::optional<SmallFile::ReadStream> SmallFile::OpenRegular(const std::string& path, std::int64_t cap) {
  struct stat st {};
  // Opening a folder read-only succeeds on Linux, so folders are turned away up front. A failing
  // stat is not final here; the open below decides.
  if (::stat(CPath(path), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
  auto handle = OpenWithoutWaiting(path);
  if (!handle || !handle->Valid()) return std::nullopt;
  // Pipes, FIFOs and terminals cannot seek; they are never read.
  if (::lseek(handle->Get(), 0, SEEK_CUR) < 0) return std::nullopt;
  const auto regular = IsRegular(handle->Get());
  // An empty optional does not equal false, so this refuses only what fstat proved not regular;
  // the unknown case goes on to the path test below.
  if (regular == false) return std::nullopt;
  if (!regular && LooksLikeDevice(path)) return std::nullopt;
  // The size comes from the open descriptor, not the path, so it belongs to the file that will be
  // read even if the name now leads elsewhere.
  if (::fstat(handle->Get(), &st) != 0) return std::nullopt;
  const std::int64_t length = st.st_size;
  if (length < 0 || length > cap) return std::nullopt;
  return ReadStream{std::move(*handle), length};
}

std::optional<std::string> SmallFile::TryReadBytes(const std::string& path, std::int64_t cap) {
  if (path.empty()) return std::nullopt;
  try {
    auto stream = OpenRegular(path, cap);
    if (!stream) return std::nullopt;
    // The length is at most the caller's cap, so the allocation is bounded.
    std::string bytes(static_cast<std::size_t>(stream->Length), '\0');
    std::size_t got = 0;
    // read may return fewer bytes than asked, so it is repeated until the length is met. A file
    // that grew after opening is cut at that length; one that shrank ends the loop early, and
    // resize drops the unused tail.
    while (got < bytes.size()) {
      const ssize_t n = ::read(stream->File.Get(), bytes.data() + got, bytes.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        ThrowErrno(errno, "read " + path);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  } catch (const std::exception& e) {
    if (IsFileFailure(e)) return std::nullopt;
    throw;
  }
}

// ---------------------------------------------------------------------------
// Reading

std::optional<std::string> SmallFile::TryReadText(const std::string& path, std::int64_t cap) {
  auto bytes = TryReadBytes(path, cap);
  if (!bytes) return std::nullopt;
  return DecodeText(*bytes);
}

std::optional<std::vector<std::string>> SmallFile::TryReadLines(const std::string& path,
                                                                std::int64_t cap) {
  auto text = TryReadText(path, cap);
  if (!text) return std::nullopt;
  return SplitLines(*text);
}

std::string SmallFile::ReadText(const std::string& path, std::int64_t cap) {
  auto text = TryReadText(path, cap);
  if (!text) throw IOException(kCannotRead + path);
  return *std::move(text);
}

std::vector<std::string> SmallFile::ReadLines(const std::string& path, std::int64_t cap) {
  auto lines = TryReadLines(path, cap);
  if (!lines) throw IOException(kCannotRead + path);
  return *std::move(lines);
}

int SmallFile::StateOf(const std::string& path, std::int64_t cap) {
  if (path.empty()) return 0;
  try {
    // The stream is opened only as a test and closed at once. On failure EntryExists must still
    // tell missing from unreadable.
    if (OpenRegular(path, cap)) return 1;
  } catch (const std::exception& e) {
    if (!IsFileFailure(e)) throw;
  }
  return EntryExists(path) ? 2 : 0;
}

// ---------------------------------------------------------------------------
// Writing

void SmallFile::WriteText(const std::string& path, std::string_view text, std::int64_t cap) {
  // Resolved once, so that the check and the replacement act on the same target. States 0 and 1
  // both go on to the write.
  const std::string target = FinalTarget(path);
  if (StateOf(target, cap) == 2) throw IOException(kLeftUntouched + path);
  // The layer keeps the mode (and owner) of a file that is there, replaces
  // the link's final target, and writes in place when only the folder
  // refuses new files.
  const std::string bytes = SanitizeUtf8(text);
  FileWriter::Replace(target, AsBytes(bytes),
                      {.LinkPolicy = FileWriter::Links::Follow, .InPlaceWhenFolderRefuses = true});
}

std::optional<std::string> SmallFile::KeepIfNotJson(const std::string& path, std::int64_t cap, bool force) {
  const std::string target = FinalTarget(path);
  // A missing file leaves nothing to keep, and an unreadable one is left to WriteText, which
  // raises.
  if (StateOf(target, cap) != 1) return std::nullopt;
  const auto bytes = TryReadBytes(target, cap);
  if (!bytes) return std::nullopt;
  if (!force && IsJson(*bytes)) return std::nullopt;

  const LocalDateTime now = LocalNow();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", now.Year, now.Month, now.Day, now.Hour,
                now.Minute, now.Second);
  const std::string base = target + ".corrupt-" + stamp;

  // An earlier copy (or anything else of that name) is never overwritten:
  // the first free name is taken.
  constexpr int kMaxSuffix = 100000;
  // The first try uses the bare name, the next ones add -2, -3 and so on. Mode 0600 keeps the copy
  // to its owner, whatever the mode of the original.
  for (int n = 1; n <= kMaxSuffix; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    if (FileWriter::CreateNew(name, AsBytes(*bytes), 0600)) return name;
  }
  ThrowErrno(EEXIST, "create " + base);
}

std::optional<std::string> SmallFile::WriteJson(const std::string& path, std::string_view text,
                                                std::int64_t cap, bool force) {
  const std::string key = UnloadableKey(path);
  // A file whose last load failed is copied even if it is valid JSON, since its content may still
  // have been unusable to its owner.
  const bool failed = Unloadable.Contains(key);
  auto copy = KeepIfNotJson(path, cap, force || failed);
  // The copy comes first, because this call replaces the content. If either call raises, the mark
  // stays and the next write tries to keep a copy again.
  WriteText(path, text, cap);
  if (failed) Unloadable.Remove(key);
  return copy;
}

bool SmallFile::IsJson(std::string_view bytes) { return JsonValidator(bytes).Run(); }

// Paths that reach one file through different links share one key. An empty path or one with a NUL
// still raises, because FullPath runs outside the try.
std::string SmallFile::UnloadableKey(const std::string& path) {
  const std::string full = FullPath(path);
  try {
    return FinalTarget(full);
  } catch (const std::exception& e) {
    if (IsFileFailure(e)) return full;
    throw;
  }
}

std::string SmallFile::Reason(std::string_view message) {
  std::string text(TrimWhiteSpace(message));
  for (;;) {
    if (!text.empty() && text.back() == '.') {
      text.pop_back();
    } else if (text.ends_with("\xE3\x80\x82")) {  // 。
      text.resize(text.size() - 3);
    } else {
      break;
    }
  }
  // Removing the stops can bare a blank: "Failed ." becomes "Failed " and only then "Failed".
  return std::string(TrimWhiteSpace(text));
}

std::string SmallFile::Reason(const std::exception& error) { return Reason(std::string_view(error.what())); }

}  // namespace support
