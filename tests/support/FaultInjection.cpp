/*
 * Adds faults to a file system layer and uses them to check that a writer leaves each file whole.
 * The wrapped methods go through Enter, which numbers and records the operation under a lock and
 * applies matching faults before the real call is made. CountThenFail drives the check: a clean
 * run yields the list of operations and the expected files, then every operation in it is failed
 * once and killed in a child process, starting from a fresh folder each time. ExpectOldOrNew
 * compares what is left with the snapshots from before and after the clean run.
 */
#include "support/FaultInjection.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <system_error>
#include <utility>

#include "support/scratch_folder.h"

namespace support::testing {

std::string_view OpName(OpKind kind) {
  switch (kind) {
    case OpKind::Lstat:
      return "Lstat";
    case OpKind::Stat:
      return "Stat";
    case OpKind::Create:
      return "Create";
    case OpKind::OpenExisting:
      return "OpenExisting";
    case OpKind::OpenForAppend:
      return "OpenForAppend";
    case OpKind::CopyAttributes:
      return "CopyAttributes";
    case OpKind::SetMode:
      return "SetMode";
    case OpKind::Truncate:
      return "Truncate";
    case OpKind::Write:
      return "Write";
    case OpKind::SyncFile:
      return "SyncFile";
    case OpKind::Close:
      return "Close";
    case OpKind::MoveNoReplace:
      return "MoveNoReplace";
    case OpKind::MoveReplace:
      return "MoveReplace";
    case OpKind::Link:
      return "Link";
    case OpKind::Delete:
      return "Delete";
    case OpKind::SyncFolder:
      return "SyncFolder";
  }
  return "?";
}

int TypicalError(OpKind kind) {
  switch (kind) {
    case OpKind::Write:
      return ENOSPC;
    case OpKind::Create:
      return EACCES;
    case OpKind::MoveNoReplace:
    case OpKind::MoveReplace:
    case OpKind::Link:
      return EEXIST;
    default:
      return EIO;
  }
}

FaultInjectingFileSystem::FaultInjectingFileSystem() : real_(RealFileSystem()) {}

FaultInjectingFileSystem::FaultInjectingFileSystem(FileSystem& real) : real_(real) {}

void FaultInjectingFileSystem::Add(Fault fault) {
  // faults_ and spent_ are matched by index, so both must grow under one hold of the lock.
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  faults_.push_back(std::move(fault));
  spent_.push_back(false);
}

void FaultInjectingFileSystem::FailAt(int number, int error) {
  Add({.When = [number](const Operation& op) { return op.Number == number; }, .Error = error});
}

void FaultInjectingFileSystem::HookAt(int number, std::function<void(const Operation&)> hook) {
  Add({.When = [number](const Operation& op) { return op.Number == number; },
       .Hook = std::move(hook)});
}

void FaultInjectingFileSystem::KillAt(int number, KillPoint point) {
  Add({.When = [number](const Operation& op) { return op.Number == number; }, .Kill = point});
}

int FaultInjectingFileSystem::Count() const {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  return static_cast<int>(record_.size());
}

// The lock covers the numbering and the faults but not the real call that follows, so threads may
// finish their operations in another order than their numbers.
KillPoint FaultInjectingFileSystem::Enter(OpKind kind, const std::string& path,
                                          const std::string& to, std::size_t size) {
  // Recursive because a hook runs under it and may itself use this layer on the same thread; a
  // hook must not wait for another thread that uses it.
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  Operation op{static_cast<int>(record_.size()) + 1, kind, path, to, size};
  record_.push_back(op);
  KillPoint inWrite = KillPoint::None;
  for (std::size_t i = 0; i < faults_.size(); ++i) {
    const Fault& fault = faults_[i];
    if (spent_[i] || !fault.When || !fault.When(op)) continue;
    if (fault.Once) spent_[i] = true;
    if (fault.Hook) fault.Hook(op);
    if (fault.Error != 0) {
      // The same form as the real layer's errors: the path concerned, then
      // the system's text.
      const std::system_error error(fault.Error, std::generic_category(), to.empty() ? path : to);
      lastInjected_ = error.what();
      throw error;
    }
    if (fault.Kill == KillPoint::Before ||
        (fault.Kill == KillPoint::HalfWritten && kind != OpKind::Write)) {
      ::kill(::getpid(), SIGKILL);
    }
    if (fault.Kill == KillPoint::HalfWritten) inWrite = KillPoint::HalfWritten;
  }
  return inWrite;
}

std::optional<Entry> FaultInjectingFileSystem::Lstat(const std::string& path) {
  Enter(OpKind::Lstat, path);
  return real_.Lstat(path);
}

std::optional<Entry> FaultInjectingFileSystem::Stat(const std::string& path) {
  Enter(OpKind::Stat, path);
  return real_.Stat(path);
}

int FaultInjectingFileSystem::CreateExclusive(const std::string& path, mode_t mode) {
  Enter(OpKind::Create, path);
  return real_.CreateExclusive(path, mode);
}

OpenedFile FaultInjectingFileSystem::OpenExisting(const std::string& path) {
  Enter(OpKind::OpenExisting, path);
  return real_.OpenExisting(path);
}

OpenedFile FaultInjectingFileSystem::OpenForAppend(const std::string& path) {
  Enter(OpKind::OpenForAppend, path);
  return real_.OpenForAppend(path);
}

void FaultInjectingFileSystem::CopyAttributes(int fd, const Entry& from, const std::string& path) {
  Enter(OpKind::CopyAttributes, path);
  real_.CopyAttributes(fd, from, path);
}

void FaultInjectingFileSystem::SetMode(int fd, mode_t mode, const std::string& path) {
  Enter(OpKind::SetMode, path);
  real_.SetMode(fd, mode, path);
}

void FaultInjectingFileSystem::Truncate(int fd, const std::string& path) {
  Enter(OpKind::Truncate, path);
  real_.Truncate(fd, path);
}

void FaultInjectingFileSystem::WriteAll(int fd, BytesView bytes, const std::string& path) {
  if (Enter(OpKind::Write, path, {}, bytes.size()) == KillPoint::HalfWritten) {
    // The half goes through the real layer and the kill follows at once: 5 bytes leave 2 behind.
    real_.WriteAll(fd, bytes.first(bytes.size() / 2), path);
    ::kill(::getpid(), SIGKILL);
  }
  real_.WriteAll(fd, bytes, path);
}

void FaultInjectingFileSystem::SyncFile(int fd, const std::string& path) {
  Enter(OpKind::SyncFile, path);
  real_.SyncFile(fd, path);
}

void FaultInjectingFileSystem::Close(int fd, const std::string& path) {
  Enter(OpKind::Close, path);
  real_.Close(fd, path);
}

void FaultInjectingFileSystem::MoveNoReplace(const std::string& from, const std::string& to) {
  Enter(OpKind::MoveNoReplace, from, to);
  real_.MoveNoReplace(from, to);
}

void FaultInjectingFileSystem::MoveReplace(const std::string& from, const std::string& to) {
  Enter(OpKind::MoveReplace, from, to);
  real_.MoveReplace(from, to);
}

void FaultInjectingFileSystem::Link(const std::string& from, const std::string& to) {
  Enter(OpKind::Link, from, to);
  real_.Link(from, to);
}

void FaultInjectingFileSystem::Delete(const std::string& path) {
  Enter(OpKind::Delete, path);
  real_.Delete(path);
}

void FaultInjectingFileSystem::SyncFolder(const std::string& path) {
  Enter(OpKind::SyncFolder, path);
  real_.SyncFolder(path);
}

int RunInChild(const std::function<void()>& body) {
  // A child that is killed leaves its own scratch folders behind: they go
  // into one that this process removes.
  const ScratchFolder childTemporaries;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::setenv("TMPDIR", childTemporaries.Path().c_str(), 1);
    // TMPDIR is set after the fork, so the parent's environment is unchanged. _exit also skips the
    // child's copy of childTemporaries, whose folder is the parent's to remove.
    int status = 0;
    try {
      body();
    } catch (...) {
      status = 1;
    }
    ::_exit(status);
  }
  int status = 0;
  // A signal that interrupts the wait is no result, so the wait is repeated; the child is reaped
  // before its scratch folder goes.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Matches the whole name: a dot, at least one character, a dot, 32 lowercase hex digits and .tmp.
bool IsTemporary(const std::string& name) {
  static const std::regex pattern(R"(^\..+\.[0-9a-f]{32}\.tmp$)");
  return std::regex_match(name, pattern);
}

namespace {

using Snapshot = std::map<std::string, std::string>;  // file name -> content

// Looks at one level only: a subfolder counts as an entry with the fixed text, and its contents
// are not compared.
Snapshot Take(const std::string& folder) {
  Snapshot snapshot;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string content = "(not a regular file)";
    // is_regular_file follows links, so a link to a file needs the second test to be kept apart
    // from a file.
    if (entry.is_regular_file() && !entry.is_symlink()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      content = bytes.str();
    }
    snapshot[entry.path().filename().string()] = content;
  }
  return snapshot;
}

// A hidden backup or journal of a journaled commit.
bool IsCommitLeftover(const std::string& name) {
  static const std::regex pattern(R"(^\..+\.[0-9a-f]{32}\.(bak|journal)$)");
  return std::regex_match(name, pattern);
}

// After a kill, temporaries, backups and journals may stay for the next run
// to finish; after a failure only the one file whose removal failed (a
// backup or a journal, which the commit reports) may.
void ExpectOldOrNew(const Snapshot& before, const Snapshot& after, const Snapshot& now,
                    bool killed, const std::string& undeleted = {}) {
  // Each file is judged alone: if its content was old before and new after, either passes, even
  // when another file is in the other state.
  for (const auto& [name, content] : now) {
    if (IsTemporary(name)) {
      EXPECT_TRUE(killed) << "temporary left: " << name;
      continue;
    }
    // A leftover that prepare put there itself is no exception and goes on to the content check.
    if (IsCommitLeftover(name) && !before.contains(name)) {
      EXPECT_TRUE(killed || name == undeleted) << "backup or journal left: " << name;
      continue;
    }
    const auto old = before.find(name);
    const auto made = after.find(name);
    // A name found in neither snapshot fails here too; one that only the clean run made must hold
    // that run's full content.
    const bool whole = (old != before.end() && old->second == content) ||
                       (made != after.end() && made->second == content);
    EXPECT_TRUE(whole) << name << " holds " << content.size() << " bytes of neither run";
  }
  for (const auto& entry : before) {
    if (!now.contains(entry.first)) {
      // A file from before may be missing only if the clean run removed it as well.
      EXPECT_FALSE(after.contains(entry.first)) << entry.first << " lost";
    }
  }
}

}  // namespace

// Needs a run that repeats the same operations from the same start, since faults are placed by
// number. For a clean run of Create, Write and MoveReplace it makes three failing runs, three
// kills before an operation and one halfway through the write.
void CountThenFail(const std::string& folder,
                   const std::function<void(const std::string& folder)>& prepare,
                   const std::function<void(const std::string& folder, FileSystem& layer)>& run) {
  const auto fresh = [&] {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    prepare(folder);
  };

  fresh();
  const Snapshot before = Take(folder);
  FaultInjectingFileSystem counting;
  run(folder, counting);
  const Snapshot after = Take(folder);
  // Without a change, old and new would be the same and the checks below could not tell them
  // apart.
  ASSERT_NE(before, after) << "the clean run changed nothing";
  const std::vector<Operation> clean = counting.Record();
  // An empty record would skip the loop and pass without testing anything.
  ASSERT_FALSE(clean.empty());

  for (const Operation& op : clean) {
    SCOPED_TRACE("operation " + std::to_string(op.Number) + " " + std::string(OpName(op.Kind)) +
                 " " + op.Path);
    fresh();
    // A new layer per run starts its numbers at 1 again, in step with the clean run.
    FaultInjectingFileSystem failing;
    // EIO for a move: EEXIST would stand for a name another writer took,
    // which sends the writer to another name rather than failing it.
    const bool move = op.Kind == OpKind::MoveNoReplace || op.Kind == OpKind::MoveReplace;
    failing.FailAt(op.Number, move ? EIO : TypicalError(op.Kind));
    try {
      run(folder, failing);
    } catch (const std::exception&) {
      // Whether the caller reports the failure or raises it is its own affair.
    }
    // The names of hidden files are new in every run: the failed one is
    // taken from this run's record.
    std::string undeleted;
    // Numbers start at 1 and indexes at 0. The size check covers a run that stopped before
    // reaching this operation; undeleted then stays empty, which matches no file name.
    if (op.Kind == OpKind::Delete && failing.Record().size() >= static_cast<std::size_t>(op.Number)) {
      undeleted = std::filesystem::path(failing.Record()[op.Number - 1].Path).filename().string();
    }
    ExpectOldOrNew(before, after, Take(folder), false, undeleted);

    for (const KillPoint point : {KillPoint::Before, KillPoint::HalfWritten}) {
      // For other kinds HalfWritten would repeat the kill before the operation.
      if (point == KillPoint::HalfWritten && op.Kind != OpKind::Write) continue;
      fresh();
      // The kill ends only the child; its writes stay in the shared folder for this process to
      // examine.
      const int status = RunInChild([&] {
        FaultInjectingFileSystem killing;
        killing.KillAt(op.Number, point);
        run(folder, killing);
      });
      // Also catches a child that ended normally because it never reached the operation.
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      ExpectOldOrNew(before, after, Take(folder), true);
    }
  }
}

}  // namespace support::testing
