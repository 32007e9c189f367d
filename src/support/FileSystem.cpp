#include "support/FileSystem.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

namespace support {
namespace {

[[noreturn]] void Raise(int error, const std::string& path) {
  throw std::system_error(error, std::generic_category(), path);
}

// The path for a system call; a NUL inside would silently cut it short.
const char* CPath(const std::string& path) {
  if (path.find('\0') != std::string::npos) Raise(EINVAL, path);
  return path.c_str();
}

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISCHR(mode)) return EntryKind::Device;
  return EntryKind::Other;
}

Entry EntryOf(const struct stat& st) {
  return Entry{KindOf(st.st_mode), st.st_mode & 07777, st.st_uid, st.st_gid};
}

// What is at the path, the final link followed or not; none when nothing is.
std::optional<Entry> StatusOf(const std::string& path, bool followLinks) {
  struct stat st {};
  const int result = followLinks ? ::stat(CPath(path), &st) : ::lstat(CPath(path), &st);
  if (result != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    Raise(errno, path);
  }
  return EntryOf(st);
}

// What an open descriptor is. The descriptor is closed when this raises.
OpenedFile Opened(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    Raise(error, path);
  }
  return OpenedFile{fd, KindOf(st.st_mode), static_cast<std::int64_t>(st.st_size)};
}

std::atomic<FileSystem*> g_current{nullptr};

}  // namespace

std::optional<Entry> PosixFileSystem::Lstat(const std::string& path) {
  return StatusOf(path, false);
}

std::optional<Entry> PosixFileSystem::Stat(const std::string& path) { return StatusOf(path, true); }

int PosixFileSystem::CreateExclusive(const std::string& path, mode_t mode) {
  // O_EXCL refuses any existing name, a symbolic link included, so a link
  // planted at the name is never followed; the creation mask applies.
  const int fd =
      ::open(CPath(path), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) Raise(errno, path);
  return fd;
}

OpenedFile PosixFileSystem::OpenExisting(const std::string& path) {
  // Non-blocking, so that a FIFO is refused at once instead of waiting for
  // a reader.
  const int fd = ::open(CPath(path), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Raise(errno, path);
  const OpenedFile opened = Opened(fd, path);
  if (opened.Kind == EntryKind::Device) {
    // A terminal's buffer may fill; the writes then wait rather than fail.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      const int error = errno;
      ::close(fd);
      Raise(error, path);
    }
  }
  return opened;
}

OpenedFile PosixFileSystem::OpenForAppend(const std::string& path) {
  const int fd =
      ::open(CPath(path), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) Raise(errno, path);
  return Opened(fd, path);
}

void PosixFileSystem::CopyAttributes(int fd, const Entry& from, const std::string& path) {
  // Only a privileged process can give a file to another owner; everyone
  // else keeps their own, which is no wider than the original's.
  if (::fchown(fd, from.Owner, from.Group) != 0) {
    // Ignored on purpose.
  }
  SetMode(fd, from.Mode, path);
}

void PosixFileSystem::SetMode(int fd, mode_t mode, const std::string& path) {
  if (::fchmod(fd, mode & 07777) != 0) Raise(errno, path);
}

void PosixFileSystem::Truncate(int fd, const std::string& path) {
  if (::ftruncate(fd, 0) != 0) Raise(errno, path);
}

void PosixFileSystem::WriteAll(int fd, BytesView bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Raise(errno, path);
    }
    // A write that takes nothing would loop for ever.
    if (n == 0) Raise(EIO, path);
    done += static_cast<std::size_t>(n);
  }
}

void PosixFileSystem::SyncFile(int fd, const std::string& path) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) Raise(errno, path);
  }
}

void PosixFileSystem::Close(int fd, const std::string& path) {
  // Linux releases the descriptor even on failure. EINTR loses nothing here:
  // the content was synced before.
  if (::close(fd) != 0 && errno != EINTR) Raise(errno, path);
}

void PosixFileSystem::MoveNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, CPath(from), AT_FDCWD, CPath(to), RENAME_NOREPLACE) == 0) return;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS) Raise(error, to);
  if (!MoveByLink(from, to)) MoveAfterTest(from, to);
}

bool PosixFileSystem::MoveByLink(const std::string& from, const std::string& to) {
  const char* source = CPath(from);
  const char* destination = CPath(to);
  // A hard link never replaces (EEXIST), and Linux links a symbolic link
  // itself, not its target.
  if (::link(source, destination) != 0) {
    const int error = errno;
    if (error == EPERM || error == EOPNOTSUPP) return false;
    Raise(error, to);
  }
  if (::unlink(source) != 0) {
    const int error = errno;
    ::unlink(destination);  // a failed move leaves no second name behind
    Raise(error, from);
  }
  return true;
}

void PosixFileSystem::MoveAfterTest(const std::string& from, const std::string& to) {
  // A file another writer creates between these two calls would be
  // replaced; no call of such a file system closes that narrow window.
  struct stat st {};
  if (::lstat(CPath(to), &st) == 0) Raise(EEXIST, to);
  if (errno != ENOENT) Raise(errno, to);
  if (::rename(CPath(from), CPath(to)) != 0) Raise(errno, to);
}

void PosixFileSystem::MoveReplace(const std::string& from, const std::string& to) {
  if (::rename(CPath(from), CPath(to)) != 0) Raise(errno, to);
}

void PosixFileSystem::Delete(const std::string& path) {
  if (::unlink(CPath(path)) != 0) Raise(errno, path);
}

void PosixFileSystem::SyncFolder(const std::string& path) {
  const int fd = ::open(CPath(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Raise(errno, path);
  int error = 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // Some file systems cannot sync a folder at all; there the names are as
    // durable as that file system makes them, and refusing every write
    // would help nobody.
    if (errno != EINVAL && errno != ENOTSUP) error = errno;
    break;
  }
  ::close(fd);  // read-only: nothing of ours is lost by a failing close
  if (error != 0) Raise(error, path);
}

FileSystem& RealFileSystem() {
  static PosixFileSystem layer;
  return layer;
}

FileSystem& CurrentFileSystem() {
  FileSystem* layer = g_current.load();
  return layer != nullptr ? *layer : RealFileSystem();
}

FileSystem* SetCurrentFileSystem(FileSystem* layer) { return g_current.exchange(layer); }

}  // namespace support
