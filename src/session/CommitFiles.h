#pragma once
// The safe commit of a run's output files: all files of the run replace the
// old ones together, or none does. Each file is first written in full to a
// hidden temporary beside its target and flushed to the disk; only then are
// the old files moved aside under hidden backup names and the new ones moved
// into place, without ever replacing something that appeared meanwhile. Any
// failure puts the old files back under their names (or says where they
// stayed); the backups are deleted only after the folder itself was flushed.
//
// Only regular files are replaced, as everywhere in the file-writing layer:
// a folder at a target ("同じ名前のフォルダがあるので書けません: ") or a FIFO,
// socket or device ("ファイルではありません: ") stops the commit before
// anything is written, and a link at a target is replaced itself. A target
// that appeared while Overwrite is off and the failure to restore raise
// support::IOException with the texts below; failures of the disk raise
// std::system_error ("<path>: <system text>").

#include <sys/types.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/FileSystem.h"

namespace session {

// One output of a run: its full path and its whole content, with the
// permission bits it gets (none: 0666 less the creation mask).
struct OutputFile {
  std::string Path;
  support::Bytes Bytes;
  std::optional<mode_t> Mode{};
};

// What a commit does besides writing its files, all within the same journal.
struct CommitExtras {
  // New files keeping a copy of an old one (the numbered backup a user
  // keeps): in their folder, each in place before anything else moves, and
  // never over anything ("書き出しの間に…" when the name was taken).
  std::vector<OutputFile> Kept{};
  // When the data file (the first file) is written without its sidecar
  // (its name with ".acrs" appended), an old sidecar of exactly its name
  // (that one, or the older ".crs.json") belongs to another run and must not
  // stay beside it: it goes aside with the companions, comes back on an
  // error, and is deleted on success with one line in the log
  // (kOldSidecarWithdrawn). With overwrite off it is refused like any
  // existing target.
  bool WithdrawsOldSidecars = false;
};

// Receives a line for the session's log.
using LogFunction = std::function<void(const std::string& line)>;

inline constexpr const char* kFolderAtTarget = "同じ名前のフォルダがあるので書けません: ";
inline constexpr const char* kTargetAppeared = "書き出しの間に同じ名前のファイルができたので書きませんでした: ";
inline constexpr const char* kRestoreFailed = "。元のファイルを戻せませんでした: ";
inline constexpr const char* kOldSidecarWithdrawn = "⚠️ 前からあった補足ファイル ";
inline constexpr const char* kOldSidecarWithdrawnTail =
    " を消しました（今回は補足ファイルを書いていないので、別の変換の座標系が新しいファイルに付いたままにならないように）";
inline constexpr const char* kBackupNotDeleted =
    "⚠️ 置き換えた元のファイルの控えを消せませんでした（中身は前のもの。消してかまいません）: ";

// Writes and replaces the files as one step. Each target path passes the
// file-access guard before anything is touched; a refusal of the guard
// reaches the caller unchanged. A target that exists is replaced only when
// overwrite is true. Lines for the log (a restore that failed, a backup that
// could not be deleted) go to log, which may be empty. Every disk operation
// goes through fileSystem.
void CommitFiles(const std::vector<OutputFile>& files, bool overwrite, const LogFunction& log,
                 support::FileSystem& fileSystem, const CommitExtras& extras = {});

// Finishes what a commit into the folder left half-done when its process
// died (see support::CommitJournal::Recover). Every commit does this first;
// a command that reads the folder's files before it commits calls it before
// reading them.
void RecoverFolder(const std::string& folder, const LogFunction& log, support::FileSystem& fileSystem);

// Runs the action once: none when it succeeds, the error's message when it
// raises an I/O error (support::IOException, std::system_error) or an
// access-denied error; any other error passes through.
std::optional<std::string> TryIo(const std::function<void()>& action);

// True for the access-denied kind of I/O error: EACCES and EPERM, and a
// refusal of the file-access hook (support::UnauthorizedAccessException).
bool IsAccessDenied(const std::exception& error);

}  // namespace session
