/*
 * Wraps a file system so that a test can fail, observe or kill the process at a chosen operation.
 * Each wrapped method first calls Enter, which numbers and records the operation and applies the
 * matching faults, and then forwards to the real layer; an injected error is thrown from Enter, so
 * the real operation never starts. RunInChild gives kills a process of their own, since SIGKILL
 * would otherwise end the test program.
 */
#include "FaultInjection.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace session::testing {

std::string_view OpName(OpKind kind) {
  switch (kind) {
    case OpKind::IsFolder: return "IsFolder";
    case OpKind::Lstat: return "Lstat";
    case OpKind::Create: return "Create";
    case OpKind::Write: return "Write";
    case OpKind::SyncFile: return "SyncFile";
    case OpKind::Close: return "Close";
    case OpKind::MoveNoReplace: return "MoveNoReplace";
    case OpKind::MoveReplace: return "MoveReplace";
    case OpKind::Delete: return "Delete";
    case OpKind::SyncFolder: return "SyncFolder";
  }
  return "?";
}

int TypicalError(OpKind kind) {
  switch (kind) {
    case OpKind::Write: return ENOSPC;
    case OpKind::Create: return EACCES;
    case OpKind::MoveNoReplace:
    case OpKind::MoveReplace: return EEXIST;
    default: return EIO;
  }
}

FaultInjectingFileSystem::FaultInjectingFileSystem() : real_(RealFileSystem()) {}

FaultInjectingFileSystem::FaultInjectingFileSystem(FileSystem& real) : real_(real) {}

void FaultInjectingFileSystem::Add(Fault fault) {
  faults_.push_back(std::move(fault));
  // spent_ runs parallel to faults_: index i in both means the same fault.
  spent_.push_back(false);
}

// Numbers start at 1 and count operations of every kind together.
void FaultInjectingFileSystem::FailAt(int number, int error) {
  Add({.When = [number](const Operation& op) { return op.Number == number; }, .Error = error});
}

void FaultInjectingFileSystem::HookAt(int number, std::function<void(const Operation&)> hook) {
  Add({.When = [number](const Operation& op) { return op.Number == number; }, .Hook = std::move(hook)});
}

void FaultInjectingFileSystem::KillAt(int number, KillPoint point) {
  Add({.When = [number](const Operation& op) { return op.Number == number; }, .Kill = point});
}

KillPoint FaultInjectingFileSystem::Enter(OpKind kind, const std::string& path, const std::string& to,
                                          std::size_t size) {
  Operation op{Count() + 1, kind, path, to, size};
  // Recorded before the faults run, so an operation that fails is in the record too, and its hook
  // sees it there.
  record_.push_back(op);
  KillPoint inWrite = KillPoint::None;
  for (std::size_t i = 0; i < faults_.size(); ++i) {
    const Fault& fault = faults_[i];
    if (spent_[i] || !fault.When || !fault.When(op)) continue;
    // Marked before the hook runs, so that an operation the hook makes through this layer cannot
    // fire the same fault again.
    if (fault.Once) spent_[i] = true;
    if (fault.Hook) fault.Hook(op);
    if (fault.Error != 0) {
      // The same form as the real layer's errors: the path concerned, then
      // the system's text.
      const std::system_error error(fault.Error, std::generic_category(), to.empty() ? path : to);
      lastInjected_ = error.what();
      throw error;
    }
    // Only a write can stop halfway; for other kinds HalfWritten acts like Before.
    if (fault.Kill == KillPoint::Before || (fault.Kill == KillPoint::HalfWritten && kind != OpKind::Write)) {
      ::kill(::getpid(), SIGKILL);
    }
    // Enter has no bytes to write, so WriteAll carries out this kill; later faults in the list
    // still get their turn.
    if (fault.Kill == KillPoint::HalfWritten) inWrite = KillPoint::HalfWritten;
  }
  return inWrite;
}

bool FaultInjectingFileSystem::IsFolder(const std::string& path) {
  Enter(OpKind::IsFolder, path);
  return real_.IsFolder(path);
}

std::optional<EntryKind> FaultInjectingFileSystem::Lstat(const std::string& path) {
  Enter(OpKind::Lstat, path);
  return real_.Lstat(path);
}

int FaultInjectingFileSystem::CreateExclusive(const std::string& path) {
  Enter(OpKind::Create, path);
  return real_.CreateExclusive(path);
}

void FaultInjectingFileSystem::WriteAll(int fd, support::BytesView bytes, const std::string& path) {
  if (Enter(OpKind::Write, path, {}, bytes.size()) == KillPoint::HalfWritten) {
    // Five bytes leave two in the file, and a single byte leaves none.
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

void FaultInjectingFileSystem::Delete(const std::string& path) {
  Enter(OpKind::Delete, path);
  real_.Delete(path);
}

void FaultInjectingFileSystem::SyncFolder(const std::string& path) {
  Enter(OpKind::SyncFolder, path);
  real_.SyncFolder(path);
}

int RunInChild(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The child leaves through _exit, which skips the exit handlers and stdio flushing inherited
    // from the parent.
    int status = 0;
    try {
      body();
    } catch (...) {
      status = 1;
    }
    ::_exit(status);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // The raw wait status: zero after body returns, exit code 1 after an exception, or the killing
  // signal, to be read with the W macros.
  return status;
}

}  // namespace session::testing
