#include "session/CommitFiles.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <utility>

#include "support/CommitJournal.h"
#include "support/FileAccessGuard.h"
#include "support/FilePath.h"
#include "support/FileWriter.h"
#include "support/IOException.h"
#include "support/Sha256.h"
#include "support/Text.h"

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

struct Backup {
  std::string target;
  std::string backup;
  std::size_t index = 0;  // of the target in the files
  bool twin = false;      // a second link to the old file, which is still at the target
};

struct Progress {
  std::vector<std::string> temporaries;  // created, in the order of the files
  std::vector<bool> moved;               // temporary i is at its target now
  std::vector<std::string> placed;       // targets that hold new content
  std::vector<Backup> backups;           // in the order they were made
};

// Puts the old files back; returns what could not be restored, in the order
// of the targets.
std::vector<std::string> RollBack(FileSystem& fileSystem, Progress& progress,
                                  const std::vector<std::string>& folders) {
  // Backwards, so that a path named twice ends with its oldest content.
  for (auto it = progress.placed.rbegin(); it != progress.placed.rend(); ++it) {
    TryIo([&] { fileSystem.Delete(*it); });
  }
  // Backwards: the data file is back before its companions, which went
  // aside first.
  std::vector<std::pair<std::size_t, std::string>> failures;
  for (auto it = progress.backups.rbegin(); it != progress.backups.rend(); ++it) {
    const Backup& entry = *it;
    if (entry.twin && !progress.moved[entry.index]) {
      // The old file never left its name; renaming one of its links over the
      // other would do nothing.
      TryIo([&] { fileSystem.Delete(entry.backup); });
      continue;
    }
    if (auto reason = TryIo([&] { fileSystem.MoveReplace(entry.backup, entry.target); })) {
      failures.emplace_back(entry.index, entry.target + " は " + entry.backup + " に残っています（" + *reason + "）");
    }
  }
  std::stable_sort(failures.begin(), failures.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> texts;
  for (auto& failure : failures) texts.push_back(std::move(failure.second));
  for (std::size_t i = 0; i < progress.temporaries.size(); ++i) {
    if (!progress.moved[i]) TryIo([&] { fileSystem.Delete(progress.temporaries[i]); });
  }
  for (const auto& folder : folders) TryIo([&] { fileSystem.SyncFolder(folder); });
  return texts;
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
  if (files.empty()) return;

  // A commit into these folders that died half-way is finished first.
  const std::vector<std::string> folders = FoldersOf(files);
  for (const auto& folder : folders) support::CommitJournal::Recover(folder, fileSystem, log);

  // Every name is chosen before anything is written, so the journal can
  // list them. The first file is the data file; the files after it (the
  // report, the sidecar) are its companions.
  std::vector<support::CommitJournal::FileEntry> names;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string temporary = support::FileWriter::TemporaryPathFor(files[i].Path);
    const std::string backup = support::FileWriter::BackupPathFor(files[i].Path);
    names.push_back({std::string(support::FilePath::FileName(files[i].Path)),
                     std::string(support::FilePath::FileName(temporary)),
                     std::string(support::FilePath::FileName(backup)), i > 0});
  }
  const auto pathOf = [&](std::size_t i, const std::string& name) {
    return support::FilePath::Join(support::FilePath::Parent(files[i].Path), name);
  };

  // One journal names files of its own folder only: a commit over several
  // folders goes without one.
  std::optional<support::CommitJournal::Writer> journal;
  Progress progress;
  progress.moved.assign(files.size(), false);
  try {
    if (folders.size() == 1) journal.emplace(folders.front(), names, fileSystem);

    // Step 2: every file in full on the disk under a new name of its own. The
    // exclusive creation never follows a link planted at that name; a
    // temporary that fails is removed by the layer itself.
    std::vector<support::CommitJournal::Fingerprint> fingerprints;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string temporary = pathOf(i, names[i].Temporary);
      support::FileWriter::StageAt(temporary, files[i].Path, files[i].Bytes, std::nullopt, fileSystem);
      progress.temporaries.push_back(temporary);
      if (journal) fingerprints.push_back({files[i].Bytes.size(), support::Sha256::Hex(files[i].Bytes)});
    }
    if (journal) journal->Ready(fingerprints);

    // Step 3: the old files aside, the new ones into place; no move replaces
    // anything but the data file's own old content, so a file that appeared
    // meanwhile is never lost. The companions go aside first and come last,
    // so that a data file never stands beside a companion of another run,
    // and the data file is replaced in one rename, never missing.
    const auto moveAside = [&](std::size_t i) {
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
      if (!found) return false;
      if (!overwrite) throw support::IOException(kTargetAppeared + target);
      const std::string backup = pathOf(i, names[i].Backup);
      if (names[i].Companion) {
        fileSystem.MoveNoReplace(target, backup);
        progress.backups.push_back({target, backup, i, false});
      } else {
        const bool twin = support::CommitJournal::KeepOldUnder(fileSystem, target, backup);
        progress.backups.push_back({target, backup, i, twin});
      }
      return true;
    };
    const auto place = [&](std::size_t i, bool replacing) {
      if (replacing && progress.backups.back().twin) {
        fileSystem.MoveReplace(progress.temporaries[i], files[i].Path);
      } else {
        fileSystem.MoveNoReplace(progress.temporaries[i], files[i].Path);
      }
      progress.moved[i] = true;
      progress.placed.push_back(files[i].Path);
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (names[i].Companion) moveAside(i);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!names[i].Companion) place(i, moveAside(i));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (names[i].Companion) place(i, false);
    }

    // The new names must survive a power loss before the old content goes.
    for (const auto& folder : folders) fileSystem.SyncFolder(folder);
  } catch (...) {
    // Step 4.
    const std::vector<std::string> failures = RollBack(fileSystem, progress, folders);
    if (journal) journal->Finish(log);
    if (failures.empty()) throw;
    const std::string message = MessageOf(std::current_exception()) + kRestoreFailed + support::JoinTexts(failures, "・");
    if (log) log("❌ " + message);
    std::throw_with_nested(support::IOException(message));
  }

  // Step 5: a backup that stays is only reported; the run is complete.
  for (const auto& entry : progress.backups) {
    if (auto reason = TryIo([&] { fileSystem.Delete(entry.backup); })) {
      if (log) log(kBackupNotDeleted + entry.backup + "（" + *reason + "）");
    }
  }
  if (journal) journal->Finish(log);
}

}  // namespace session
