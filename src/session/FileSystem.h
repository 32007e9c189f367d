#pragma once
// Every operation the safe commit of outputs performs on disk, behind one small
// interface. The commit touches the disk only through it, so a test can watch,
// fail, disturb or kill each operation; a session holds its own instance, so
// parallel sessions never share a test's layer.
//
// Failures of the system calls raise std::system_error with the errno and the
// path concerned as its text ("<path>: <system text>").

#include <optional>
#include <string>

#include "support/Bytes.h"

namespace session {

// What lstat(2) found at a path.
enum class EntryKind { File, Folder, Link, Other };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // stat(2), following links: true for a folder (or a link to one), false
  // when nothing or something else is there (ENOENT, ENOTDIR). Other failures
  // raise.
  virtual bool IsFolder(const std::string& path) = 0;
  // lstat(2): the kind of the entry itself, a symbolic link not followed;
  // none for ENOENT. Other failures raise.
  virtual std::optional<EntryKind> Lstat(const std::string& path) = 0;
  // Creates a new file for writing; fails when anything, a symbolic link
  // included, already has the name (EEXIST). Returns the descriptor.
  virtual int CreateExclusive(const std::string& path) = 0;
  // Writes all bytes to the descriptor; path names it in errors.
  virtual void WriteAll(int fd, support::BytesView bytes, const std::string& path) = 0;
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
  bool IsFolder(const std::string& path) override;
  std::optional<EntryKind> Lstat(const std::string& path) override;
  int CreateExclusive(const std::string& path) override;
  void WriteAll(int fd, support::BytesView bytes, const std::string& path) override;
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

}  // namespace session
