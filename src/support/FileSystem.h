#pragma once
// Every operation the system performs to write a file, behind one small
// interface. The file-writing layer (FileWriter, and the commit of a
// conversion's outputs) touches the disk only through it, so a test can
// watch, fail, disturb or kill each operation in turn. The process has one
// current layer, the real one unless a test installs its own; a conversion
// session may hold its own instance, so parallel sessions never share a
// test's layer.
//
// Failures of the system calls raise std::system_error with the errno and the
// path concerned as its text ("<path>: <system text>").

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/Bytes.h"

namespace support {

// What stat(2) or lstat(2) found at a path. Device is a character device;
// Other a FIFO, a socket or a block device.
enum class EntryKind { File, Folder, Link, Device, Other };

struct Entry {
  EntryKind Kind = EntryKind::Other;
  mode_t Mode = 0;  // the permission bits (07777)
  uid_t Owner = 0;
  gid_t Group = 0;
};

// A file opened by OpenExisting or OpenForAppend: its descriptor, what it
// turned out to be, and its size then.
struct OpenedFile {
  int Fd = -1;
  EntryKind Kind = EntryKind::Other;
  std::int64_t Size = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // lstat(2): the entry itself, a symbolic link not followed; none for
  // ENOENT and ENOTDIR. Other failures raise.
  virtual std::optional<Entry> Lstat(const std::string& path) = 0;
  // stat(2): what the path leads to, links followed; none when nothing is
  // there (a dangling link included). Other failures raise.
  virtual std::optional<Entry> Stat(const std::string& path) = 0;
  // Creates a new file for writing with the mode (before the creation mask);
  // fails when anything, a symbolic link included, already has the name
  // (EEXIST). Returns the descriptor.
  virtual int CreateExclusive(const std::string& path, mode_t mode) = 0;
  // Opens what is at the path for writing, links followed, without creating,
  // truncating or waiting (a FIFO without a reader fails with ENXIO). A
  // character device is then switched to blocking writes.
  virtual OpenedFile OpenExisting(const std::string& path) = 0;
  // Opens the file for appending, links followed, creating it (mode 0666
  // before the mask) when it is missing; never waits.
  virtual OpenedFile OpenForAppend(const std::string& path) = 0;
  // Gives the open file the owner (when the process may; failures ignored)
  // and exactly the permission bits of the entry.
  virtual void CopyAttributes(int fd, const Entry& from, const std::string& path) = 0;
  // Sets exactly the permission bits, whatever the creation mask took away.
  virtual void SetMode(int fd, mode_t mode, const std::string& path) = 0;
  // ftruncate(2) to 0 bytes.
  virtual void Truncate(int fd, const std::string& path) = 0;
  // Writes all bytes to the descriptor; path names it in errors.
  virtual void WriteAll(int fd, BytesView bytes, const std::string& path) = 0;
  // fsync(2) of an open file.
  virtual void SyncFile(int fd, const std::string& path) = 0;
  // close(2); the descriptor is released even when this raises.
  virtual void Close(int fd, const std::string& path) = 0;
  // Moves from to to; refuses (EEXIST) when to is taken by anything.
  virtual void MoveNoReplace(const std::string& from, const std::string& to) = 0;
  // rename(2): moves from to to, replacing what is there.
  virtual void MoveReplace(const std::string& from, const std::string& to) = 0;
  // unlink(2).
  virtual void Delete(const std::string& path) = 0;
  // fsync(2) of a folder, so that the names moved in it survive a power loss.
  virtual void SyncFolder(const std::string& path) = 0;
};

// The real layer: plain POSIX calls, no state of its own.
class PosixFileSystem final : public FileSystem {
 public:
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
  void Delete(const std::string& path) override;
  void SyncFolder(const std::string& path) override;

  // The fallbacks of MoveNoReplace, open to tests because the file systems
  // that need them are rare. Where a file system refuses RENAME_NOREPLACE: a
  // hard link, then the old name removed; false, with nothing done, where it
  // has no hard links either.
  static bool MoveByLink(const std::string& from, const std::string& to);
  // Where there are no hard links: a test that nothing is at to, then rename.
  static void MoveAfterTest(const std::string& from, const std::string& to);
};

// The process's one real layer; it holds no state, so sharing it is safe.
FileSystem& RealFileSystem();

// The layer the program writes through: the real one unless a test has
// installed another.
FileSystem& CurrentFileSystem();
// Installs the layer (none: the real one again) and returns the one it
// replaced. For tests; safe while other threads write.
FileSystem* SetCurrentFileSystem(FileSystem* layer);

}  // namespace support
