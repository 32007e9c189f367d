#include "session/CommitFiles.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <utility>

#include "support/FileAccessGuard.h"
#include "support/FilePath.h"
#include "support/FileWriter.h"
#include "support/IOException.h"

namespace session {
namespace {

using support::EntryKind;
using support::FileSystem;

// A path whose last part can only be a folder ("a/", "a/.", "a/..").
bool NamesFolderItself(const std::string& path) {
  const std::string_view name = support::FilePath::FileName(path);
  return name.empty() || name == "." || name == "..";
}

// What the path leads to, links followed; a failing test counts as "a
// file": the lstat before the placement catches a folder all the same.
std::optional<EntryKind> LedToQuietly(FileSystem& fileSystem, const std::string& path) {
  try {
    const auto entry = fileSystem.Stat(path);
    if (entry) return entry->Kind;
  } catch (const std::system_error&) {
  }
  return std::nullopt;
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
    std::string folder = support::FilePath::Parent(file.Path);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  }
  return folders;
}

// The hidden names of one target in a commit, chosen before anything is
// written, so that a commit can be recorded whole before it starts.
struct Names {
  std::string temporary;
  std::string backup;  // used only when something stands at the target
};

std::vector<Names> NamesFor(const std::vector<OutputFile>& files) {
  std::vector<Names> names;
  names.reserve(files.size());
  for (const auto& file : files) {
    names.push_back({support::FileWriter::TemporaryPathFor(file.Path),
                     support::FileWriter::BackupPathFor(file.Path)});
  }
  return names;
}

struct Progress {
  std::vector<std::string> temporaries;  // created, in the order of the files
  std::vector<bool> moved;               // temporary i is at its target now
  std::vector<std::string> placed;       // targets that hold new content
  std::vector<std::pair<std::string, std::string>> backups;  // (target, backup)
};

// Puts the old files back; returns what could not be restored, in the order
// of the targets.
std::vector<std::string> RollBack(FileSystem& fileSystem, Progress& progress,
                                  const std::vector<std::string>& folders) {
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
    const std::optional<EntryKind> kind = LedToQuietly(fileSystem, file.Path);
    if (NamesFolderItself(file.Path) || kind == EntryKind::Folder) {
      throw support::IOException(kFolderAtTarget + file.Path);
    }
    if (kind == EntryKind::Device || kind == EntryKind::Other) {
      throw support::IOException(support::FileWriter::kNotAFile + file.Path);
    }
  }

  const std::vector<std::string> folders = FoldersOf(files);
  const std::vector<Names> names = NamesFor(files);
  Progress progress;
  progress.moved.assign(files.size(), false);
  try {
    // Step 2: every file in full on the disk under a new name of its own. The
    // exclusive creation never follows a link planted at that name; a
    // temporary that fails is removed by the layer itself.
    for (std::size_t i = 0; i < files.size(); ++i) {
      support::FileWriter::StageAt(names[i].temporary, files[i].Path, files[i].Bytes, std::nullopt, fileSystem);
      progress.temporaries.push_back(names[i].temporary);
    }

    // Step 3: the old file aside, the new one into place; neither move
    // replaces anything, so a file that appeared meanwhile is never lost.
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string& target = files[i].Path;
      std::optional<EntryKind> found;
      try {
        if (const auto entry = fileSystem.Lstat(target)) found = entry->Kind;
      } catch (const std::system_error&) {
        // Counts as absent: the move without replacing then refuses safely
        // when something is there after all.
      }
      // A folder, FIFO or device that appeared since step 1 is never moved
      // under a hidden name.
      if (found == EntryKind::Folder) throw support::IOException(kFolderAtTarget + target);
      if (found == EntryKind::Device || found == EntryKind::Other) {
        throw support::IOException(support::FileWriter::kNotAFile + target);
      }
      if (found) {
        if (!overwrite) throw support::IOException(kTargetAppeared + target);
        fileSystem.MoveNoReplace(target, names[i].backup);
        progress.backups.emplace_back(target, names[i].backup);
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
