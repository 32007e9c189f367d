#include "support/CommitJournal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "support/FilePath.h"
#include "support/FileWriter.h"
#include "support/IOException.h"
#include "support/Log.h"
#include "support/Sha256.h"

namespace support::CommitJournal {
namespace {

constexpr std::string_view kMagic = "tovc-commit-journal";
constexpr std::string_view kVersion = "1";
constexpr std::size_t kHexDigits = 32;
constexpr std::size_t kMaxFiles = 1000;

// A plain descriptor of this file's own reads, closed on every way out.
class ReadFd {
 public:
  explicit ReadFd(int fd) : fd_(fd) {}
  ~ReadFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadFd(const ReadFd&) = delete;
  ReadFd& operator=(const ReadFd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// ---- The text ----

// Names travel as words: a byte that would end the word or the line, and the
// escape character itself, become "%" and two upper-case hexadecimal digits.
bool NeedsEscape(unsigned char c) { return c <= 0x20 || c == 0x7F || c == '%'; }

std::string Escaped(std::string_view name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (NeedsEscape(c)) {
      text += '%';
      text += kDigits[c >> 4];
      text += kDigits[c & 0xF];
    } else {
      text += ch;
    }
  }
  return text;
}

[[noreturn]] void Refuse(const std::string& reason) { throw std::runtime_error(reason); }

int UpperHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict: only the escapes the writer makes, and nothing raw that it escapes.
std::string Unescaped(std::string_view word) {
  std::string name;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (c != '%') {
      if (NeedsEscape(c)) Refuse("名前に使えない文字があります");
      name += word[i];
      continue;
    }
    const int high = i + 2 < word.size() ? UpperHexValue(word[i + 1]) : -1;
    const int low = i + 2 < word.size() ? UpperHexValue(word[i + 2]) : -1;
    if (high < 0 || low < 0 || !NeedsEscape(static_cast<unsigned char>(high * 16 + low))) {
      Refuse("名前の書き方が違います");
    }
    name += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return name;
}

std::string Line(const std::string& payload) {
  return payload + " " + Sha256::Hex(AsBytes(payload)) + "\n";
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (true) {
    const std::size_t blank = text.find(' ', start);
    words.push_back(text.substr(
        start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) return words;
    start = blank + 1;
  }
}

std::uint64_t Number(std::string_view word) {
  std::uint64_t value = 0;
  const bool canonical = !word.empty() && (word == "0" || word.front() != '0');
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (!canonical || error != std::errc() || end != word.data() + word.size())
    Refuse("数が正しくありません");
  return value;
}

bool IsLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A name in the journal's own folder: no folder part, never "." or "..".
std::string PlainName(std::string_view word) {
  std::string name = Unescaped(word);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    Refuse("フォルダの外を指す名前があります");
  }
  return name;
}

// "." + a name + "." + 32 lower-case hexadecimal digits + suffix.
bool IsHiddenName(std::string_view name, std::string_view suffix) {
  const std::size_t tail = 1 + kHexDigits + suffix.size();
  if (name.size() < 2 + tail || name.front() != '.' || !name.ends_with(suffix)) return false;
  const std::string_view hex = name.substr(name.size() - tail + 1, kHexDigits);
  return name[name.size() - tail] == '.' && IsLowerHex(hex);
}

std::string HiddenName(std::string_view word, std::string_view suffix) {
  std::string name = PlainName(word);
  if (!IsHiddenName(name, suffix)) Refuse("一時ファイルか控えの名前ではありません");
  return name;
}

// The payload of a whole line whose checksum holds.
std::string_view Verified(std::string_view line) {
  const std::size_t blank = line.rfind(' ');
  if (blank == std::string_view::npos) Refuse("検査値がありません");
  const std::string_view payload = line.substr(0, blank);
  if (line.substr(blank + 1) != Sha256::Hex(AsBytes(payload))) Refuse("行の検査値が合いません");
  return payload;
}

// ---- Processes ----

bool IsAlive(const Journal& journal) {
  if (journal.Pid == 0 || journal.Pid > static_cast<std::uint64_t>(INT_MAX)) return false;
  const auto start = ProcessStartTime(static_cast<pid_t>(journal.Pid));
  return start && *start == journal.StartTime;
}

// ---- Recovery ----

void Report(const LogFunction& log, const std::string& line) {
  if (log) log(line);
  Log::Warn(line);
}

bool IsJournalName(std::string_view name) { return IsHiddenName(name, ".journal"); }

// The content of a file whole as fingerprinted; a link, anything but a
// regular file, or a file that cannot be read is not.
bool HoldsExactly(const std::string& path, const Fingerprint& expected) {
  const ReadFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != expected.Size) {
    return false;
  }
  Sha256 digest;
  std::vector<std::uint8_t> buffer(1 << 16);
  std::uint64_t total = 0;
  while (true) {
    const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > expected.Size) return false;
    digest.Add(BytesView(buffer.data(), static_cast<std::size_t>(n)));
  }
  return total == expected.Size && digest.FinishHex() == expected.Sha256;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

class Recovery {
 public:
  Recovery(const std::string& folder, const Journal& journal, FileSystem& layer)
      : folder_(folder), journal_(journal), layer_(layer) {}

  // A planted link or folder at a temporary's name is never followed,
  // removed or replaced, and another user's file never moved into place.
  void CheckTemporaries() {
    for (const auto& file : journal_.Files) {
      if (file.Withdrawn()) continue;
      const auto entry = layer_.Lstat(At(file.Temporary));
      if (!entry) continue;
      if (entry->Kind != EntryKind::File) {
        Refuse("一時ファイルの名前にファイルでないものがあります: " + file.Temporary);
      }
      if (entry->Owner != ::geteuid()) Refuse("ほかの利用者の一時ファイルです: " + file.Temporary);
    }
  }

  bool CanGoForward() {
    if (!journal_.Ready) return false;
    std::size_t next = 0;
    for (const FileEntry& file : journal_.Files) {
      if (file.Withdrawn()) continue;
      const Fingerprint& fingerprint = (*journal_.Ready)[next++];
      const bool whole = HoldsExactly(At(file.Temporary), fingerprint);
      const bool placed = !Present(file.Temporary) && HoldsExactly(At(file.Target), fingerprint);
      if (!whole && !placed) return false;
    }
    return true;
  }

  // The moves of the commit from where it stopped, in the commit's order.
  void Forward() {
    for (const auto& file : journal_.Files) {
      // A withdrawn companion goes aside unless it already went; a companion
      // with new content only while its temporary still waits.
      const bool pending = file.Withdrawn() || Present(file.Temporary);
      if (file.Companion && pending && Present(file.Target) && !Present(file.Backup)) {
        layer_.MoveNoReplace(At(file.Target), At(file.Backup));
      }
    }
    for (const auto& file : journal_.Files) {
      if (file.Kept && Present(file.Temporary))
        layer_.MoveNoReplace(At(file.Temporary), At(file.Target));
    }
    for (const auto& file : journal_.Files) {
      if (file.Companion || file.Kept || !Present(file.Temporary)) continue;
      if (Present(file.Target) && !Present(file.Backup))
        KeepAside(At(file.Target), At(file.Backup));
      layer_.MoveReplace(At(file.Temporary), At(file.Target));
    }
    for (const auto& file : journal_.Files) {
      if (file.Companion && !file.Withdrawn() && Present(file.Temporary))
        layer_.MoveNoReplace(At(file.Temporary), At(file.Target));
    }
    layer_.SyncFolder(folder_);
    for (const auto& file : journal_.Files) {
      if (Present(file.Backup)) layer_.Delete(At(file.Backup));
    }
  }

  // The old files back, companions last, so that no old data file stands
  // beside a new companion; then the temporaries go.
  void Back() {
    // Only a companion of this commit stands at its name while its old
    // content is aside; a file at a withdrawn name is someone else's, and
    // the move back below refuses to replace it.
    for (const auto& file : journal_.Files) {
      if (file.Companion && !file.Withdrawn() && Present(file.Backup) && Present(file.Target))
        layer_.Delete(At(file.Target));
    }
    // A kept copy in place is this commit's own (its name was free) once
    // it holds exactly what the ready line says.
    std::size_t next = 0;
    for (const auto& file : journal_.Files) {
      if (file.Withdrawn()) continue;
      const std::size_t index = next++;
      if (file.Kept && journal_.Ready && !Present(file.Temporary) &&
          HoldsExactly(At(file.Target), (*journal_.Ready)[index])) {
        layer_.Delete(At(file.Target));
      }
    }
    for (const auto& file : journal_.Files) {
      if (file.Companion || file.Kept || !Present(file.Backup)) continue;
      // A second link to the old file, whose target was never replaced:
      // renaming one link over the other would do nothing.
      if (SameFile(At(file.Backup), At(file.Target))) {
        layer_.Delete(At(file.Backup));
      } else {
        layer_.MoveReplace(At(file.Backup), At(file.Target));
      }
    }
    for (const auto& file : journal_.Files) {
      if (!file.Companion || !Present(file.Backup)) continue;
      if (file.Withdrawn()) {
        layer_.MoveNoReplace(At(file.Backup), At(file.Target));
      } else {
        layer_.MoveReplace(At(file.Backup), At(file.Target));
      }
    }
    for (const auto& file : journal_.Files) {
      if (!file.Withdrawn() && Present(file.Temporary)) layer_.Delete(At(file.Temporary));
    }
    layer_.SyncFolder(folder_);
  }

  std::string Targets() const {
    std::string text;
    for (const auto& file : journal_.Files) {
      if (!text.empty()) text += "・";
      text += At(file.Target);
    }
    return text;
  }

 private:
  std::string At(const std::string& name) const { return FilePath::Join(folder_, name); }
  bool Present(const std::string& name) { return layer_.Lstat(At(name)).has_value(); }

  void KeepAside(const std::string& target, const std::string& backup) {
    KeepOldUnder(layer_, target, backup);
  }

  const std::string& folder_;
  const Journal& journal_;
  FileSystem& layer_;
};

void RecoverOne(const std::string& folder, const std::string& name, FileSystem& layer,
                const LogFunction& log) {
  const std::string path = FilePath::Join(folder, name);
  const auto refused = [&](const std::string& reason) {
    Report(log, kRefused + path + "（" + reason + "）");
  };

  const ReadFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) {
    const int error = errno;
    if (error == ENOENT) return;  // finished meanwhile
    return refused(error == ELOOP ? "シンボリックリンクです"
                                  : std::generic_category().message(error));
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return refused(std::generic_category().message(errno));
  if (!S_ISREG(st.st_mode)) return refused("ファイルではありません");
  // In a folder others may write to, a journal of theirs must not move this
  // user's files.
  if (st.st_uid != ::geteuid()) return refused("ほかの利用者のファイルです");
  if (static_cast<std::uint64_t>(st.st_size) > kMaxBytes) return refused("1 MiB を超えています");
  // A running commit holds its journal locked, and so does another recovery.
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return;
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
    return;

  std::string bytes(kMaxBytes + 1, '\0');
  std::size_t size = 0;
  while (size < bytes.size()) {
    const ssize_t n = ::read(fd.Get(), bytes.data() + size, bytes.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refused(std::generic_category().message(errno));
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (size > kMaxBytes) return refused("1 MiB を超えています");
  bytes.resize(size);

  std::optional<Journal> journal;
  try {
    journal = Parse(bytes);
  } catch (const std::runtime_error& e) {
    return refused(e.what());
  }
  // Not even the first line: whose it is cannot be told, so it stays.
  if (!journal || IsAlive(*journal)) return;

  try {
    if (journal->Files.size() < journal->Declared) {
      // Cut while the list was written: no temporary was made yet.
      layer.Delete(path);
      Report(log, kTornRemoved + path);
      return;
    }
    Recovery recovery(folder, *journal, layer);
    try {
      recovery.CheckTemporaries();
    } catch (const std::runtime_error& e) {
      if (dynamic_cast<const std::system_error*>(&e) != nullptr) throw;
      return refused(e.what());
    }
    const bool forward = recovery.CanGoForward();
    if (forward) {
      recovery.Forward();
    } else {
      recovery.Back();
    }
    layer.Delete(path);
    Report(log, (forward ? kFinished : kUndone) + recovery.Targets());
  } catch (const std::exception& e) {
    Report(log, kRecoveryFailed + path + "（" + e.what() + "）");
  }
}

}  // namespace

bool KeepOldUnder(FileSystem& layer, const std::string& target, const std::string& backup) {
  try {
    layer.Link(target, backup);
    return true;
  } catch (const std::system_error& e) {
    const int error = e.code().value();
    if (e.code().category() != std::generic_category() ||
        (error != EPERM && error != EOPNOTSUPP && error != ENOSYS)) {
      throw;
    }
    layer.MoveNoReplace(target, backup);
    return false;
  }
}

std::string HeaderText(std::uint64_t pid, std::uint64_t startTime,
                       const std::vector<FileEntry>& files) {
  std::string text =
      Line(std::string(kMagic) + " " + std::string(kVersion) + " " + std::to_string(pid) + " " +
           std::to_string(startTime) + " " + std::to_string(files.size()));
  for (const auto& file : files) {
    const char* kind = file.Kept               ? "kept "
                       : !file.Companion        ? "data "
                       : file.Withdrawn()       ? "withdrawn "
                                                : "companion ";
    text += Line(std::string("file ") + kind + Escaped(file.Target) + " " +
                 (file.Withdrawn() ? std::string("-") : Escaped(file.Temporary)) + " " +
                 Escaped(file.Backup));
  }
  return text;
}

std::string ReadyText(const std::vector<Fingerprint>& temporaries) {
  std::string payload = "ready";
  for (const auto& fingerprint : temporaries) {
    payload += " " + std::to_string(fingerprint.Size) + " " + fingerprint.Sha256;
  }
  return Line(payload);
}

std::optional<Journal> Parse(std::string_view bytes) {
  if (bytes.size() > kMaxBytes) Refuse("1 MiB を超えています");
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) break;  // what follows is a torn line
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  if (lines.empty()) return std::nullopt;

  Journal journal;
  const auto header = Words(Verified(lines[0]));
  if (header.size() != 5 || header[0] != kMagic || header[1] != kVersion)
    Refuse("書き出しの記録ではありません");
  journal.Pid = Number(header[2]);
  journal.StartTime = Number(header[3]);
  journal.Declared = Number(header[4]);
  if (journal.Declared == 0 || journal.Declared > kMaxFiles)
    Refuse("ファイルの数が正しくありません");

  std::size_t next = 1;
  for (; next < lines.size() && journal.Files.size() < journal.Declared; ++next) {
    const auto words = Words(Verified(lines[next]));
    if (words.size() != 5 || words[0] != "file" ||
        (words[1] != "data" && words[1] != "companion" && words[1] != "kept" &&
         words[1] != "withdrawn")) {
      Refuse("ファイルの行が正しくありません");
    }
    const bool withdrawn = words[1] == "withdrawn";
    if (withdrawn && words[3] != "-") Refuse("ファイルの行が正しくありません");
    journal.Files.push_back({PlainName(words[2]), withdrawn ? std::string() : HiddenName(words[3], ".tmp"),
                             HiddenName(words[4], ".bak"), words[1] == "companion" || withdrawn,
                             words[1] == "kept"});
  }
  if (journal.Files.size() < journal.Declared || next == lines.size()) return journal;

  const std::size_t staged = static_cast<std::size_t>(std::count_if(
      journal.Files.begin(), journal.Files.end(), [](const FileEntry& f) { return !f.Withdrawn(); }));
  const auto words = Words(Verified(lines[next]));
  if (words.size() != 1 + 2 * staged || words[0] != "ready")
    Refuse("ready の行が正しくありません");
  std::vector<Fingerprint> ready;
  for (std::size_t i = 0; i < staged; ++i) {
    const std::string_view sha = words[2 + 2 * i];
    if (sha.size() != 64 || !IsLowerHex(sha)) Refuse("ready の行が正しくありません");
    ready.push_back({Number(words[1 + 2 * i]), std::string(sha)});
  }
  journal.Ready = std::move(ready);
  if (next + 1 != lines.size()) Refuse("ready のあとに行があります");
  return journal;
}

std::optional<std::uint64_t> ProcessStartTime(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const ReadFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return std::nullopt;
  char buffer[1024];
  ssize_t n = 0;
  do {
    n = ::read(fd.Get(), buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  // The command name (field 2) is in parentheses and may hold blanks and
  // parentheses itself; the fields after the last ")" are plain numbers.
  const std::string_view text(buffer, static_cast<std::size_t>(n));
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos || close + 2 > text.size()) return std::nullopt;
  const auto fields = Words(text.substr(close + 2));  // field 3 onwards
  constexpr std::size_t kStartTime = 22 - 3;
  if (fields.size() <= kStartTime) return std::nullopt;
  std::uint64_t value = 0;
  const std::string_view word = fields[kStartTime];
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

Writer::Writer(const std::string& folder, const std::vector<FileEntry>& files, FileSystem& layer)
    : layer_(layer),
      path_(FileWriter::JournalPathFor(FilePath::Join(folder, files.at(0).Target))),
      firstTarget_(FilePath::Join(folder, files.at(0).Target)) {
  // Read once per process; a forked child reads its own.
  static std::atomic<pid_t> knownPid{0};
  static std::atomic<std::uint64_t> knownStart{0};
  const pid_t pid = ::getpid();
  if (knownPid.load() != pid) {
    knownStart = ProcessStartTime(pid).value_or(0);
    knownPid = pid;
  }
  const std::string text = HeaderText(static_cast<std::uint64_t>(pid), knownStart.load(), files);
  try {
    fd_ = layer_.CreateExclusive(path_, 0600);
  } catch (const std::system_error& e) {
    throw std::system_error(e.code(), firstTarget_);
  }
  // Held until the journal is gone, so that no recovery ever acts on a live
  // commit; a recovery that opened the new, empty file first leaves it
  // alone at once.
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
  try {
    try {
      layer_.WriteAll(fd_, AsBytes(text), path_);
      layer_.SyncFile(fd_, path_);
    } catch (const std::system_error& e) {
      throw std::system_error(e.code(), firstTarget_);
    }
    layer_.SyncFolder(folder);
  } catch (...) {
    try {
      layer_.Delete(path_);
    } catch (const std::exception&) {
      // An empty or partial journal of a dead run is left alone or removed
      // by a later recovery; the first error is the one to report.
    }
    try {
      layer_.Close(std::exchange(fd_, -1), path_);
    } catch (const std::exception&) {
    }
    throw;
  }
}

Writer::~Writer() {
  if (fd_ < 0) return;
  try {
    layer_.Close(std::exchange(fd_, -1), path_);
  } catch (const std::exception&) {
  }
}

void Writer::Ready(const std::vector<Fingerprint>& temporaries) {
  try {
    layer_.WriteAll(fd_, AsBytes(ReadyText(temporaries)), path_);
    layer_.SyncFile(fd_, path_);
  } catch (const std::system_error& e) {
    throw std::system_error(e.code(), firstTarget_);
  }
}

void Writer::Finish(const LogFunction& log) {
  if (fd_ < 0) return;
  try {
    layer_.Delete(path_);
  } catch (const std::system_error& e) {
    Report(log, kNotRemoved + path_ + "（" + e.what() + "）");
  } catch (const IOException& e) {
    Report(log, kNotRemoved + path_ + "（" + e.what() + "）");
  }
  try {
    layer_.Close(std::exchange(fd_, -1), path_);
  } catch (const std::exception&) {
    // Closing loses nothing: the journal was flushed or is gone.
  }
}

void Recover(const std::string& folder, FileSystem& layer, const LogFunction& log) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (IsJournalName(name)) names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) RecoverOne(folder, name, layer, log);
}

}  // namespace support::CommitJournal
