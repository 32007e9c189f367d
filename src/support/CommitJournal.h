#pragma once
// The journal of a commit that replaces several files of one folder
// together, and the recovery that finishes a commit whose process died
// half-way (killed, out of memory, power loss).
//
// A commit writes its journal before its first temporary: a hidden file
// beside the targets, named after the first target
// ("." + name + "." + 32 hex + ".journal"), listing every target, temporary
// and backup name with the process id and start time of the run. Once every
// temporary is whole on the disk it appends one "ready" line with each
// temporary's size and SHA-256; only then does the first file move. After the
// last move and the removal of the backups the journal is removed.
//
// The order of the moves keeps a data file from ever standing beside a
// sidecar of another run: companions (the sidecar, the correction-quality
// report, and an old sidecar the run replaces with none) go aside first and
// come into place last, and the data file itself is replaced in one rename,
// its old content kept under the backup name through a second link (a file
// system without hard links moves it aside). A kept copy of an old file (a
// numbered backup the user keeps) is in place before anything moves.
//
// Before a commit into a folder, Recover finishes every journal there whose
// process is gone: forward when the journal is ready and every temporary is
// whole or already in place, back (backups restored, temporaries removed)
// otherwise. A journal is outside input: it is read only when it is a
// regular file of at most 1 MiB, parsed strictly (every line carries its own
// SHA-256, so a torn last line is ignored), and it may name only files in its
// own folder; anything else leaves it in place with one warning and touches
// no file. Files that merely look like a commit's own are never touched
// unless a journal lists them.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Bytes.h"
#include "support/FileSystem.h"

namespace support::CommitJournal {

inline constexpr std::size_t kMaxBytes = 1024 * 1024;

// The log lines of a recovery, each followed by what the text says.
inline constexpr const char* kFinished =
    "⚠️ 中断された書き出しを最後まで済ませました: ";
inline constexpr const char* kUndone =
    "⚠️ 中断された書き出しを取り消し、元のファイルに戻しました: ";
inline constexpr const char* kTornRemoved =
    "⚠️ "
    "書き始めで途切れた書き出しの記録を消しました（ファイルには触れていません）: ";
inline constexpr const char* kRefused =
    "⚠️ 書き出しの記録が正しくないので、そのままにしました: ";
inline constexpr const char* kRecoveryFailed =
    "⚠️ 中断された書き出しを片付けられませんでした: ";
inline constexpr const char* kNotRemoved =
    "⚠️ 書き出しの記録を消せませんでした（消してかまいません）: ";

// One file of a commit, by its names in the journal's folder.
struct FileEntry {
  std::string Target;
  std::string Temporary;   // empty for a withdrawn companion, which has no new content
  std::string Backup;
  bool Companion = false;  // a sidecar of the data file: aside first, into place last
  // A new file keeping a copy of what the commit replaces: into place before
  // anything else moves, never over an existing file.
  bool Kept = false;
  bool operator==(const FileEntry&) const = default;

  // An old companion that the commit replaces with nothing: aside with the
  // other companions, removed with the backups.
  bool Withdrawn() const { return Temporary.empty(); }
};

// Size and SHA-256 (lower-case hexadecimal) of a temporary; the ready line
// has one per file with a temporary, in the order of the files.
struct Fingerprint {
  std::uint64_t Size = 0;
  std::string Sha256;
  bool operator==(const Fingerprint&) const = default;
};

struct Journal {
  std::uint64_t Pid = 0;
  std::uint64_t StartTime = 0;
  std::vector<FileEntry> Files;  // fewer than declared when the list was torn
  std::size_t Declared = 0;      // the number of files the first line declares
  std::optional<std::vector<Fingerprint>> Ready;
};

// The text a commit writes: the first line and the file list, then the
// ready line.
std::string HeaderText(std::uint64_t pid, std::uint64_t startTime,
                       const std::vector<FileEntry>& files);
std::string ReadyText(const std::vector<Fingerprint>& temporaries);

// The journal in bytes; none when not even its first line is whole. A torn
// last line (no line feed) is ignored; any other fault raises
// std::runtime_error with the reason.
std::optional<Journal> Parse(std::string_view bytes);

// The start time of a process in clock ticks after boot (field 22 of
// /proc/<pid>/stat); none when the process does not exist.
std::optional<std::uint64_t> ProcessStartTime(pid_t pid);

using LogFunction = std::function<void(const std::string& line)>;

// Keeps the old file at target under the backup name while it stays at its
// own name too (a second hard link, so the target is never missing); a file
// system without hard links moves it aside instead. Refuses (EEXIST) when
// the backup name is taken. True when the old file stays at the target.
bool KeepOldUnder(FileSystem& layer, const std::string& target, const std::string& backup);

// The journal of one running commit. The constructor writes and flushes the
// first line and the file list (and the folder entry); errors raise
// std::system_error told of the first target, with nothing left behind.
class Writer {
 public:
  Writer(const std::string& folder, const std::vector<FileEntry>& files, FileSystem& layer);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Appends and flushes the ready line.
  void Ready(const std::vector<Fingerprint>& temporaries);
  // The commit is over (done or rolled back): the journal is removed. A
  // journal that cannot be removed is reported to log and to the
  // application log; recovery finishes it later.
  void Finish(const LogFunction& log);

  const std::string& Path() const { return path_; }

 private:
  FileSystem& layer_;
  std::string path_;
  std::string firstTarget_;
  int fd_ = -1;
};

// Finishes the journals in the folder left by runs that are no longer alive
// (see above). One line per journal dealt with goes to log and to the
// application log. Never raises for a journal; a folder that cannot be listed
// is passed over.
void Recover(const std::string& folder, FileSystem& layer, const LogFunction& log);

}  // namespace support::CommitJournal
