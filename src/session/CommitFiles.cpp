#include "session/CommitFiles.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <utility>

#include "geodata/CrsSidecarIO.h"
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

// The distinct folders of the paths, in their order.
std::vector<std::string> FoldersOf(const std::vector<std::string>& paths) {
  std::vector<std::string> folders;
  for (const auto& path : paths) {
    std::string folder = support::FilePath::Parent(path);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  }
  return folders;
}

// The old sidecars beside the data file when the commit writes it without
// one: a file or a link at its exact sidecar names. Anything else there (a
// folder, a device) is no sidecar and stays. A commit that writes the
// sidecar leaves the older ".crs.json" to its caller, who removes it once the
// new sidecar is in place.
std::vector<std::string> OldSidecars(const std::vector<OutputFile>& files, FileSystem& fileSystem) {
  const std::string& data = files.front().Path;
  const std::string folder = support::FilePath::Parent(data);
  const std::string name(support::FilePath::FileName(data));
  const std::string sidecar = support::FilePath::Join(folder, geodata::CrsSidecarIO::SidecarFileName(name));
  if (std::any_of(files.begin(), files.end(), [&](const OutputFile& file) { return file.Path == sidecar; })) return {};
  std::vector<std::string> found;
  for (const std::string& path : {sidecar, support::FilePath::Join(folder, name + ".crs.json")}) {
    // A failing test raises: the data file is not written when whether a
    // sidecar stands beside it cannot be told.
    const std::optional<support::Entry> entry = fileSystem.Lstat(path);
    if (entry && (entry->Kind == EntryKind::File || entry->Kind == EntryKind::Link)) found.push_back(path);
  }
  return found;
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
  } catch (const support::UnauthorizedAccessException& e) {
    return std::string(e.what());
  } catch (const std::system_error& e) {
    return std::string(e.what());
  }
}

bool IsAccessDenied(const std::exception& error) {
  if (dynamic_cast<const support::UnauthorizedAccessException*>(&error) != nullptr) return true;
  const auto* system = dynamic_cast<const std::system_error*>(&error);
  return system != nullptr && (system->code() == std::errc::permission_denied ||
                               system->code() == std::errc::operation_not_permitted);
}

void RecoverFolder(const std::string& folder, const LogFunction& log, FileSystem& fileSystem) {
  support::CommitJournal::Recover(folder, fileSystem, log);
}

void CommitFiles(const std::vector<OutputFile>& files, bool overwrite, const LogFunction& log,
                 FileSystem& fileSystem, const CommitExtras& extras) {
  // Step 1: the guard confines every output, then no target may be a folder.
  // Nothing is written before both hold.
  std::vector<const OutputFile*> written;  // the files, then the kept copies
  for (const auto& file : files) written.push_back(&file);
  for (const auto& file : extras.Kept) written.push_back(&file);
  for (const auto* file : written) support::FileAccessGuard::Write(file->Path);
  for (const auto* file : written) {
    const std::optional<EntryKind> kind = LedToQuietly(fileSystem, file->Path);
    if (NamesFolderItself(file->Path) || kind == EntryKind::Folder) {
      throw support::IOException(kFolderAtTarget + file->Path);
    }
    if (kind == EntryKind::Device || kind == EntryKind::Other) {
      throw support::IOException(support::FileWriter::kNotAFile + file->Path);
    }
  }
  if (files.empty()) return;

  // A commit into these folders that died half-way is finished first.
  std::vector<std::string> paths;
  for (const auto* file : written) paths.push_back(file->Path);
  const std::vector<std::string> folders = FoldersOf(paths);
  for (const auto& folder : folders) RecoverFolder(folder, log, fileSystem);

  const std::vector<std::string> withdrawn =
      extras.WithdrawsOldSidecars ? OldSidecars(files, fileSystem) : std::vector<std::string>{};
  for (const auto& path : withdrawn) support::FileAccessGuard::Write(path);

  // Every name is chosen before anything is written, so the journal can
  // list them. The first file is the data file; the files after it (the
  // report, the sidecar) are its companions; then the kept copies and the
  // withdrawn sidecars. Index i of names is file i, then kept copy i, then
  // withdrawn sidecar i.
  std::vector<support::CommitJournal::FileEntry> names;
  std::vector<std::string> targets;
  const auto name = [](const std::string& path) { return std::string(support::FilePath::FileName(path)); };
  for (std::size_t i = 0; i < written.size(); ++i) {
    const std::string& target = written[i]->Path;
    names.push_back({name(target), name(support::FileWriter::TemporaryPathFor(target)),
                     name(support::FileWriter::BackupPathFor(target)), i > 0 && i < files.size(), i >= files.size()});
    targets.push_back(target);
  }
  for (const auto& path : withdrawn) {
    names.push_back({name(path), std::string(), name(support::FileWriter::BackupPathFor(path)), true, false});
    targets.push_back(path);
  }
  const auto pathOf = [&](std::size_t i, const std::string& entryName) {
    return support::FilePath::Join(support::FilePath::Parent(targets[i]), entryName);
  };

  // One journal names files of its own folder only: a commit over several
  // folders goes without one.
  std::optional<support::CommitJournal::Writer> journal;
  Progress progress;
  progress.moved.assign(written.size(), false);
  try {
    if (folders.size() == 1) journal.emplace(folders.front(), names, fileSystem);

    // Step 2: every file in full on the disk under a new name of its own. The
    // exclusive creation never follows a link planted at that name; a
    // temporary that fails is removed by the layer itself.
    std::vector<support::CommitJournal::Fingerprint> fingerprints;
    for (std::size_t i = 0; i < written.size(); ++i) {
      const std::string temporary = pathOf(i, names[i].Temporary);
      support::FileWriter::StageAt(temporary, targets[i], written[i]->Bytes, written[i]->Mode, fileSystem);
      progress.temporaries.push_back(temporary);
      if (journal) fingerprints.push_back({written[i]->Bytes.size(), support::Sha256::Hex(written[i]->Bytes)});
    }
    if (journal) journal->Ready(fingerprints);

    // Step 3: the old files aside, the new ones into place; no move replaces
    // anything but the data file's own old content, so a file that appeared
    // meanwhile is never lost. The companions go aside first and come last,
    // so that a data file never stands beside a companion of another run,
    // and the data file is replaced in one rename, never missing.
    const auto moveAside = [&](std::size_t i, bool mayReplace) {
      const std::string& target = targets[i];
      std::optional<EntryKind> found;
      try {
        if (const auto entry = fileSystem.Lstat(target)) found = entry->Kind;
      } catch (const std::system_error&) {
        // Counts as absent: the move without replacing then refuses safely
        // when something is there after all. An old sidecar that might
        // still be there must not stay beside the new data file.
        if (names[i].Withdrawn()) throw;
      }
      // A folder, FIFO or device that appeared since step 1 is never moved
      // under a hidden name.
      if (found == EntryKind::Folder) throw support::IOException(kFolderAtTarget + target);
      if (found == EntryKind::Device || found == EntryKind::Other) {
        throw support::IOException(support::FileWriter::kNotAFile + target);
      }
      if (!found) return false;
      if (!mayReplace) throw support::IOException(kTargetAppeared + target);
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
        fileSystem.MoveReplace(progress.temporaries[i], targets[i]);
      } else {
        fileSystem.MoveNoReplace(progress.temporaries[i], targets[i]);
      }
      progress.moved[i] = true;
      progress.placed.push_back(targets[i]);
    };
    for (std::size_t i = files.size(); i < written.size(); ++i) place(i, moveAside(i, false));
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].Companion && !moveAside(i, overwrite) && names[i].Withdrawn()) {
        // Gone meanwhile: nothing to remove, nothing to report.
        names[i].Target.clear();
      }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!names[i].Companion) place(i, moveAside(i, overwrite));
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
  for (std::size_t i = written.size(); i < names.size(); ++i) {
    if (log && !names[i].Target.empty()) log(kOldSidecarWithdrawn + names[i].Target + kOldSidecarWithdrawnTail);
  }
  if (journal) journal->Finish(log);
}

}  // namespace session
