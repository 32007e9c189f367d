#include "session/CommitFiles.h"

#include <errno.h>
#include <sys/random.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <utility>

#include "support/FileAccessGuard.h"
#include "support/IOException.h"

namespace session {
namespace {

// The folder part of a path with its final slash ("" for a bare name) and the
// file name after it.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The folder that holds the names of a path, as a path of its own.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A path whose last part can only be a folder ("a/", "a/.", "a/..").
bool NamesFolderItself(const std::string& path) {
  const std::string name = SplitPath(path).second;
  return name.empty() || name == "." || name == "..";
}

// A new random 128-bit value as 32 lower-case hexadecimal digits; path names
// the file it is for in an error.
std::string RandomHex32(const std::string& path) {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), path);
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (const unsigned char b : bytes) {
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 0x0F]);
  }
  return text;
}

// The hidden name adds 38 bytes to the file name; a name too long for the
// file system is shortened at a character boundary, so that an output whose
// own name fits can always be committed. The random value keeps it unique.
std::string ShortenedForHiddenName(std::string name) {
  constexpr std::size_t kRoom = NAME_MAX - (1 + 1 + 32 + 4);
  if (name.size() <= kRoom) return name;
  std::size_t cut = kRoom;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

std::string ReplacementPath(const std::string& target, std::string_view suffix) {
  const auto [folder, name] = SplitPath(target);
  return folder + "." + ShortenedForHiddenName(name) + "." + RandomHex32(target) + std::string(suffix);
}

// A failing test counts as "no folder": the lstat before the placement
// catches a folder all the same.
bool IsFolderQuietly(FileSystem& fileSystem, const std::string& path) {
  try {
    return fileSystem.IsFolder(path);
  } catch (const std::system_error&) {
    return false;
  }
}

std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// The distinct folders of the targets, in the order of the targets.
std::vector<std::string> FoldersOf(const std::vector<OutputFile>& files) {
  std::vector<std::string> folders;
  for (const auto& file : files) {
    std::string folder = FolderOf(file.Path);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  }
  return folders;
}

struct Progress {
  std::vector<std::string> temporaries;  // created, in the order of the files
  std::vector<bool> moved;               // temporary i is at its target now
  std::vector<std::string> placed;       // targets that hold new content
  std::vector<std::pair<std::string, std::string>> backups;  // (target, backup)
  int openFile = -1;
  std::string openPath;
};

// Puts the old files back; returns what could not be restored, in the order
// of the targets.
std::vector<std::string> RollBack(FileSystem& fileSystem, Progress& progress,
                                  const std::vector<std::string>& folders) {
  if (progress.openFile >= 0) {
    const int fd = std::exchange(progress.openFile, -1);
    TryIo([&] { fileSystem.Close(fd, progress.openPath); });
  }
  // Backwards, so that a path named twice ends with its oldest content.
  for (auto it = progress.placed.rbegin(); it != progress.placed.rend(); ++it) {
    TryIo([&] { fileSystem.Delete(*it); });
  }
  std::vector<std::string> failures;
  for (auto it = progress.backups.rbegin(); it != progress.backups.rend(); ++it) {
    // Plain references: clang before 16 cannot capture structured bindings.
    const std::string& target = it->first;
    const std::string& backup = it->second;
    if (auto reason = TryIo([&] { fileSystem.MoveReplace(backup, target); })) {
      failures.push_back(target + " は " + backup + " に残っています（" + *reason + "）");
    }
  }
  std::reverse(failures.begin(), failures.end());
  for (std::size_t i = 0; i < progress.temporaries.size(); ++i) {
    if (!progress.moved[i]) TryIo([&] { fileSystem.Delete(progress.temporaries[i]); });
  }
  for (const auto& folder : folders) TryIo([&] { fileSystem.SyncFolder(folder); });
  return failures;
}

std::string Joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text += separator;
    text += texts[i];
  }
  return text;
}

}  // namespace

std::string TemporaryPathFor(const std::string& target) { return ReplacementPath(target, ".tmp"); }

std::string BackupPathFor(const std::string& target) { return ReplacementPath(target, ".bak"); }

std::optional<std::string> TryIo(const std::function<void()>& action) {
  try {
    action();
    return std::nullopt;
  } catch (const support::IOException& e) {
    return std::string(e.what());
  } catch (const std::system_error& e) {
    return std::string(e.what());
  }
}

bool IsAccessDenied(const std::exception& error) {
  const auto* system = dynamic_cast<const std::system_error*>(&error);
  return system != nullptr && (system->code() == std::errc::permission_denied ||
                               system->code() == std::errc::operation_not_permitted);
}

void CommitFiles(const std::vector<OutputFile>& files, bool overwrite, const LogFunction& log,
                 FileSystem& fileSystem) {
  // Step 1: the guard confines every output, then no target may be a folder.
  // Nothing is written before both hold.
  for (const auto& file : files) support::FileAccessGuard::Write(file.Path);
  for (const auto& file : files) {
    if (NamesFolderItself(file.Path) || IsFolderQuietly(fileSystem, file.Path)) {
      throw support::IOException(kFolderAtTarget + file.Path);
    }
  }

  const std::vector<std::string> folders = FoldersOf(files);
  Progress progress;
  progress.moved.assign(files.size(), false);
  try {
    // Step 2: every file in full on the disk under a new name of its own. The
    // exclusive creation never follows a link planted at that name.
    for (const auto& file : files) {
      const std::string temporary = TemporaryPathFor(file.Path);
      const int fd = fileSystem.CreateExclusive(temporary);
      progress.temporaries.push_back(temporary);
      progress.openFile = fd;
      progress.openPath = temporary;
      fileSystem.WriteAll(fd, file.Bytes, temporary);
      fileSystem.SyncFile(fd, temporary);
      progress.openFile = -1;
      fileSystem.Close(fd, temporary);
    }

    // Step 3: the old file aside, the new one into place; neither move
    // replaces anything, so a file that appeared meanwhile is never lost.
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string& target = files[i].Path;
      std::optional<EntryKind> found;
      try {
        found = fileSystem.Lstat(target);
      } catch (const std::system_error&) {
        // Counts as absent: the move without replacing then refuses safely
        // when something is there after all.
      }
      // A folder that appeared since step 1 is never moved under a hidden name.
      if (found == EntryKind::Folder) throw support::IOException(kFolderAtTarget + target);
      if (found) {
        if (!overwrite) throw support::IOException(kTargetAppeared + target);
        const std::string backup = BackupPathFor(target);
        fileSystem.MoveNoReplace(target, backup);
        progress.backups.emplace_back(target, backup);
      }
      fileSystem.MoveNoReplace(progress.temporaries[i], target);
      progress.moved[i] = true;
      progress.placed.push_back(target);
    }

    // The new names must survive a power loss before the old content goes.
    for (const auto& folder : folders) fileSystem.SyncFolder(folder);
  } catch (...) {
    // Step 4.
    const std::vector<std::string> failures = RollBack(fileSystem, progress, folders);
    if (failures.empty()) throw;
    const std::string message = MessageOf(std::current_exception()) + kRestoreFailed + Joined(failures, "・");
    if (log) log("❌ " + message);
    std::throw_with_nested(support::IOException(message));
  }

  // Step 5: a backup that stays is only reported; the run is complete.
  for (const auto& entry : progress.backups) {
    const std::string& backup = entry.second;
    if (auto reason = TryIo([&] { fileSystem.Delete(backup); })) {
      if (log) log(kBackupNotDeleted + backup + "（" + *reason + "）");
    }
  }
}

}  // namespace session
