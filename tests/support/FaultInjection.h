#pragma once
// A file-system layer for tests of everything that writes files: it passes
// every operation to the real layer, numbers the operations of a run (1, 2,
// ...) and records them, and at chosen operations fails it with an errno
// without performing it, runs a hook first (an intruder file, folder or
// link; a change of permissions), or kills the process with SIGKILL, before
// the operation or, for a write, after half of its bytes. Tests count the
// operations of a clean run first and then disturb each one in turn (the
// count-then-fail loop), so no test hard-codes the sequence.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/FileSystem.h"

namespace support::testing {

enum class OpKind {
  Lstat,
  Stat,
  Create,
  OpenExisting,
  OpenForAppend,
  CopyAttributes,
  SetMode,
  Truncate,
  Write,
  SyncFile,
  Close,
  MoveNoReplace,
  MoveReplace,
  Link,
  Delete,
  SyncFolder
};

std::string_view OpName(OpKind kind);

struct Operation {
  int Number = 0;  // 1-based within the run
  OpKind Kind = OpKind::Lstat;
  std::string Path;      // the path acted on; for a move its source
  std::string To;        // for a move: its destination
  std::size_t Size = 0;  // for a write: the number of bytes
};

enum class KillPoint { None, Before, HalfWritten };

// What to do at the operations that When selects. The hook runs first; then
// the operation fails with Error (when not 0) or the process is killed (when
// Kill is set); otherwise it is performed.
struct Fault {
  std::function<bool(const Operation&)> When{};
  std::function<void(const Operation&)> Hook{};
  int Error = 0;
  KillPoint Kill = KillPoint::None;
  bool Once = true;  // applies to the first selected operation only
};

class FaultInjectingFileSystem final : public FileSystem {
 public:
  FaultInjectingFileSystem();
  explicit FaultInjectingFileSystem(FileSystem& real);

  void Add(Fault fault);
  void FailAt(int number, int error);
  void HookAt(int number, std::function<void(const Operation&)> hook);
  void KillAt(int number, KillPoint point);

  // Read once the run is over.
  const std::vector<Operation>& Record() const { return record_; }
  int Count() const;
  // The message of the last error this layer raised itself, if any.
  const std::optional<std::string>& LastInjected() const { return lastInjected_; }

  std::optional<Entry> Lstat(const std::string& path) override;
  std::optional<Entry> Stat(const std::string& path) override;
  int CreateExclusive(const std::string& path, mode_t mode) override;
  OpenedFile OpenExisting(const std::string& path) override;
  OpenedFile OpenForAppend(const std::string& path) override;
  void CopyAttributes(int fd, const Entry& from, const std::string& path) override;
  void SetMode(int fd, mode_t mode, const std::string& path) override;
  void Truncate(int fd, const std::string& path) override;
  void WriteAll(int fd, BytesView bytes, const std::string& path) override;
  void SyncFile(int fd, const std::string& path) override;
  void Close(int fd, const std::string& path) override;
  void MoveNoReplace(const std::string& from, const std::string& to) override;
  void MoveReplace(const std::string& from, const std::string& to) override;
  void Link(const std::string& from, const std::string& to) override;
  void Delete(const std::string& path) override;
  void SyncFolder(const std::string& path) override;

 private:
  // Numbers and records the operation and applies the faults that select it;
  // returns the kill point to honour inside a write.
  KillPoint Enter(OpKind kind, const std::string& path, const std::string& to = {},
                  std::size_t size = 0);

  FileSystem& real_;
  mutable std::recursive_mutex lock_;  // operations may come from worker threads
  std::vector<Fault> faults_;
  std::vector<bool> spent_;
  std::vector<Operation> record_;
  std::optional<std::string> lastInjected_;
};

// The errno with which the failure tests fail an operation: ENOSPC for a
// write, EACCES for a creation, EEXIST for a move, EIO otherwise.
int TypicalError(OpKind kind);

// Makes the layer the process's current one for its life, then puts the
// previous one back.
class CurrentLayer {
 public:
  explicit CurrentLayer(FileSystem& layer) : previous_(SetCurrentFileSystem(&layer)) {}
  ~CurrentLayer() { SetCurrentFileSystem(previous_); }
  CurrentLayer(const CurrentLayer&) = delete;
  CurrentLayer& operator=(const CurrentLayer&) = delete;

 private:
  FileSystem* previous_;
};

// Runs body in a forked child, which ends with exit status 0 when body
// returns and 1 when it raises; returns the child's wait status.
int RunInChild(const std::function<void()>& body);

// A hidden temporary of the file-writing layer (".<name>.<32 hex>.tmp").
bool IsTemporary(const std::string& name);

// The count-then-fail loop over one run that writes files in a folder. The
// folder is made empty and then prepared before every run. A clean run
// through a counting layer gives the operations and what the folder holds
// afterwards; then each operation is failed once (with TypicalError), and
// the process is killed before it (and half-way through each write) in a
// child. After every disturbed run each file in the folder holds its
// content from before or from after the clean run, whole; no file that the
// clean run kept is missing; and after a failure no temporary is left (nor
// a commit's hidden backup or journal, but for the one whose removal was
// failed: the commit reports it and a later run finishes it). A
// move fails with EIO here, since EEXIST would stand for a name that another
// writer took.
// run writes through the layer it is given (installed as the current layer,
// or handed to a session).
void CountThenFail(const std::string& folder,
                   const std::function<void(const std::string& folder)>& prepare,
                   const std::function<void(const std::string& folder, FileSystem& layer)>& run);

}  // namespace support::testing
