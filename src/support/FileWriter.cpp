#include "support/FileWriter.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <system_error>
#include <utility>

#include "support/FilePath.h"
#include "support/Hex.h"
#include "support/IOException.h"

namespace support::FileWriter {
namespace {

constexpr int kMaxLinkHops = 40;  // the kernel's own limit (ELOOP)

[[noreturn]] void NotAFile(const std::string& path) { throw IOException(kNotAFile + path); }

// The descriptor links (/dev/stdout, /dev/fd/1, /proc/self/fd/1) and every
// other name in the system's device folders: never replaced, and nothing is
// ever created there.
bool InSystemFolder(const std::string& path) {
  const std::string full = FilePath::Absolute(path);
  return full.starts_with("/dev/") || full.starts_with("/proc/");
}

// The hidden name adds 38 bytes to the file name; a name too long for the
// file system is shortened at a character boundary, so that a file whose
// own name fits can always be written. The random value keeps it unique.
std::string ShortenedForHiddenName(std::string name) {
  constexpr std::size_t kRoom = NAME_MAX - (1 + 1 + 32 + 4);
  if (name.size() <= kRoom) return name;
  std::size_t cut = kRoom;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

std::string ReplacementPath(const std::string& target, std::string_view suffix) {
  const std::string folder(FilePath::Folder(target));
  const std::string name(FilePath::FileName(target));
  return folder + "." + ShortenedForHiddenName(name) + "." + RandomHex(32) + std::string(suffix);
}

// A descriptor of the layer, closed quietly when a step fails before the
// layer's own close.
class OpenFd {
 public:
  OpenFd(FileSystem& layer, int fd, std::string path)
      : layer_(layer), fd_(fd), path_(std::move(path)) {}
  OpenFd(const OpenFd&) = delete;
  OpenFd& operator=(const OpenFd&) = delete;
  ~OpenFd() {
    if (fd_ < 0) return;
    try {
      layer_.Close(fd_, path_);
    } catch (const std::exception&) {
      // The first error is the one to report.
    }
  }
  int Get() const { return fd_; }
  void Close() { layer_.Close(std::exchange(fd_, -1), path_); }

 private:
  FileSystem& layer_;
  int fd_;
  std::string path_;
};

void DeleteQuietly(FileSystem& layer, const std::string& path) {
  try {
    layer.Delete(path);
  } catch (const std::exception&) {
    // A temporary that cannot be deleted is only a hidden leftover; the
    // first error is the one to report.
  }
}

// A character device takes the bytes as they are; it has nothing to flush.
void WriteToDevice(const std::string& path, BytesView bytes, FileSystem& layer) {
  const OpenedFile opened = layer.OpenExisting(path);
  OpenFd fd(layer, opened.Fd, path);
  if (opened.Kind != EntryKind::Device) NotAFile(path);
  layer.WriteAll(fd.Get(), bytes, path);
  fd.Close();
}

// The folder refuses new files but the file itself is writable: its content
// is replaced in place, which is not atomic.
void OverwriteInPlace(const std::string& path, BytesView bytes, FileSystem& layer) {
  const OpenedFile opened = layer.OpenExisting(path);
  OpenFd fd(layer, opened.Fd, path);
  if (opened.Kind != EntryKind::File) NotAFile(path);
  layer.Truncate(fd.Get(), path);
  layer.WriteAll(fd.Get(), bytes, path);
  layer.SyncFile(fd.Get(), path);
  fd.Close();
}

// A new hidden file beside the target, open for writing.
struct Temporary {
  std::string Target;
  std::string Path;
  int Fd = -1;
};

// A failure of the temporary is told of the target: the hidden name means
// nothing to the user who named the file.
[[noreturn]] void RaiseForTarget(const std::system_error& error, const std::string& target) {
  throw std::system_error(error.code(), target);
}

Temporary CreateTemporary(const std::string& target, std::string path, mode_t mode,
                          FileSystem& layer) {
  Temporary temporary{target, std::move(path)};
  try {
    temporary.Fd = layer.CreateExclusive(temporary.Path, mode);
  } catch (const std::system_error& e) {
    RaiseForTarget(e, target);
  }
  return temporary;
}

// The bytes whole on the disk in the temporary, which is closed then; on
// failure it is removed again.
void Fill(const Temporary& temporary, BytesView bytes, const std::optional<Entry>& keep,
          std::optional<mode_t> exactMode, FileSystem& layer) {
  try {
    OpenFd fd(layer, temporary.Fd, temporary.Path);
    if (keep) layer.CopyAttributes(fd.Get(), *keep, temporary.Path);
    if (exactMode) layer.SetMode(fd.Get(), *exactMode, temporary.Path);
    layer.WriteAll(fd.Get(), bytes, temporary.Path);
    // Flushed before any rename, so that a power loss never leaves an empty
    // or partial file under the target's name.
    layer.SyncFile(fd.Get(), temporary.Path);
    fd.Close();
  } catch (const std::system_error& e) {
    DeleteQuietly(layer, temporary.Path);
    RaiseForTarget(e, temporary.Target);
  } catch (...) {
    DeleteQuietly(layer, temporary.Path);
    throw;
  }
}

// The temporary over the target, then the folder flushed so that the new
// name survives a power loss; the temporary is removed when the move fails.
void MoveIntoPlace(const std::string& temporary, const std::string& target, FileSystem& layer) {
  try {
    layer.MoveReplace(temporary, target);
  } catch (...) {
    DeleteQuietly(layer, temporary);
    throw;
  }
  layer.SyncFolder(FilePath::Parent(target));
}

}  // namespace

std::string TemporaryPathFor(const std::string& target) { return ReplacementPath(target, ".tmp"); }

std::string BackupPathFor(const std::string& target) { return ReplacementPath(target, ".bak"); }

std::string FinalTarget(const std::string& path) {
  struct stat st {};
  if (path.find('\0') != std::string::npos || ::lstat(path.c_str(), &st) != 0 ||
      !S_ISLNK(st.st_mode))
    return path;
  std::string current = FilePath::Absolute(path);
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) throw std::system_error(errno, std::generic_category(), "readlink " + current);
    if (static_cast<std::size_t>(n) >= target.size()) {
      throw std::system_error(ENAMETOOLONG, std::generic_category(), "readlink " + current);
    }
    target.resize(static_cast<std::size_t>(n));
    current = FilePath::Absolute(!target.empty() && target.front() == '/'
                                     ? target
                                     : FilePath::Join(FilePath::Parent(current), target));
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
  }
  throw std::system_error(ELOOP, std::generic_category(), "symbolic link chain " + path);
}

void Replace(const std::string& path, BytesView bytes, const ReplaceOptions& options,
             FileSystem& layer) {
  const std::string target = options.LinkPolicy == Links::Follow ? FinalTarget(path) : path;
  std::optional<Entry> found = layer.Lstat(target);
  if (found && found->Kind == EntryKind::Link) {
    if (InSystemFolder(target)) {
      const std::optional<Entry> led = layer.Stat(target);
      if (led && led->Kind == EntryKind::Device) return WriteToDevice(target, bytes, layer);
      NotAFile(path);
    }
    found.reset();  // the link itself gives way to a new file
  }
  if (found) {
    switch (found->Kind) {
      case EntryKind::File:
        break;
      case EntryKind::Device:
        return WriteToDevice(target, bytes, layer);
      default:
        NotAFile(path);
    }
  }

  Temporary temporary;
  try {
    // A replaced file's copy is never more open than the file, not even
    // while it is written.
    temporary = CreateTemporary(target, TemporaryPathFor(target), found ? found->Mode : 0666, layer);
  } catch (const std::system_error&) {
    if (!options.InPlaceWhenFolderRefuses || !found) throw;
    return OverwriteInPlace(target, bytes, layer);
  }
  Fill(temporary, bytes, found, std::nullopt, layer);
  MoveIntoPlace(temporary.Path, target, layer);
}

std::string Stage(const std::string& target, BytesView bytes, std::optional<mode_t> mode,
                  FileSystem& layer) {
  std::string temporary = TemporaryPathFor(target);
  StageAt(temporary, target, bytes, mode, layer);
  return temporary;
}

void StageAt(const std::string& temporary, const std::string& target, BytesView bytes,
             std::optional<mode_t> mode, FileSystem& layer) {
  Fill(CreateTemporary(target, temporary, mode.value_or(0666), layer), bytes, std::nullopt, mode,
       layer);
}

void Place(const std::string& temporary, const std::string& target, FileSystem& layer) {
  try {
    const std::optional<Entry> found = layer.Lstat(target);
    const bool replaceable = !found || found->Kind == EntryKind::File ||
                             (found->Kind == EntryKind::Link && !InSystemFolder(target));
    if (!replaceable) NotAFile(target);
  } catch (...) {
    DeleteQuietly(layer, temporary);
    throw;
  }
  MoveIntoPlace(temporary, target, layer);
}

bool CreateNew(const std::string& path, BytesView bytes, std::optional<mode_t> mode,
               FileSystem& layer) {
  const std::string temporary = Stage(path, bytes, mode, layer);
  try {
    layer.MoveNoReplace(temporary, path);
  } catch (const std::system_error& e) {
    DeleteQuietly(layer, temporary);
    if (e.code() == std::errc::file_exists) return false;
    throw;
  } catch (...) {
    DeleteQuietly(layer, temporary);
    throw;
  }
  layer.SyncFolder(FilePath::Parent(path));
  return true;
}

void Append(const std::string& path, BytesView bytes, BytesView prefixWhenEmpty,
            FileSystem& layer) {
  const OpenedFile opened = layer.OpenForAppend(path);
  OpenFd fd(layer, opened.Fd, path);
  if (opened.Kind != EntryKind::File) NotAFile(path);
  if (opened.Size == 0 && !prefixWhenEmpty.empty()) {
    // One write, so that another appender never lands between the two.
    Bytes whole(prefixWhenEmpty.begin(), prefixWhenEmpty.end());
    whole.insert(whole.end(), bytes.begin(), bytes.end());
    layer.WriteAll(fd.Get(), whole, path);
  } else {
    layer.WriteAll(fd.Get(), bytes, path);
  }
  fd.Close();
}

}  // namespace support::FileWriter
