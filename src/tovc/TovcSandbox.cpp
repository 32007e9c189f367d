#include "tovc/TovcSandbox.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <system_error>
#include <vector>

#include "support/FileAccessGuard.h"
#include "support/FilePath.h"
#include "support/IOException.h"
#include "support/Text.h"
#include "tovc/FullPath.h"
#include "tovc/Glob.h"
#include "tovc/UsageException.h"

namespace tovc::TovcSandbox {
namespace {

constexpr int kMaxLinks = 40;

std::deque<std::string> Components(std::string_view path) {
  std::deque<std::string> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > pos) parts.emplace_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return parts;
}

std::atomic<bool> scanEveryFolder{false};

// File systems whose names are always compared exactly unless a folder
// carries the case-folding flag.
bool CaseSensitiveFileSystem(int dirFd) {
  struct statfs fs {};
  if (::fstatfs(dirFd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9123683EUL:  // btrfs: no case folding at all
      return true;
    case 0xEF53UL:      // ext2/3/4
    case 0x01021994UL:  // tmpfs
    case 0xF2F52010UL: {  // f2fs
      unsigned long flags = 0;
      if (::ioctl(dirFd, FS_IOC_GETFLAGS, &flags) != 0) return false;
      return (flags & FS_CASEFOLD_FL) == 0;
    }
    default:
      return false;
  }
}

// The name as the folder stores it: the exact name when listed, else the one
// entry that differs only in letter case and is the same file (a folder on a
// file system that ignores case). None when the folder cannot be opened, as
// its spelling cannot be known then.
std::optional<std::string> StoredName(const std::string& folder, const std::string& name,
                                      const struct stat& st) {
  if (name.find_first_of("*?") != std::string::npos) return name;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // On such a file system a name that lstat found is the stored name; the
  // folder was still opened, so an unlistable one refuses the same way.
  if (!scanEveryFolder.load(std::memory_order_relaxed) && CaseSensitiveFileSystem(fd)) {
    ::close(fd);
    return name;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  bool exact = false;
  std::vector<std::string> candidates;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view entry = e->d_name;
    if (entry == name) {
      exact = true;
      break;
    }
    if (support::OrdinalIgnoreCaseEquals(entry, name)) candidates.emplace_back(entry);
  }
  ::closedir(dir);
  if (exact) return name;
  for (const auto& candidate : candidates) {
    struct stat other {};
    if (::lstat(support::FilePath::Join(folder, candidate).c_str(), &other) == 0 &&
        other.st_dev == st.st_dev && other.st_ino == st.st_ino) {
      return candidate;
    }
  }
  return name;
}

constexpr std::string_view kNoFolders = "許可フォルダがありません（tovc mcp --allow <フォルダ> で起動してください）";

// Written once by Configure before any command runs, read without a lock.
std::optional<std::vector<std::string>>& State() {
  static std::optional<std::vector<std::string>> roots;
  return roots;
}

const std::vector<std::string>& NoRoots() {
  static const std::vector<std::string> empty;
  return empty;
}

// The real path of a path as a caller wrote it; none when it cannot be found.
std::optional<std::string> RealOf(std::string_view path) {
  try {
    return RealPath(FullPath(path));
  } catch (const std::system_error&) {
    return std::nullopt;  // no working folder
  }
}

bool UnderAnyRoot(const std::string& real) {
  for (const auto& root : Roots()) {
    if (IsUnder(real, root)) return true;
  }
  return false;
}

}  // namespace

void Configure(const std::vector<std::string>& folders) {
  std::vector<std::string> roots;
  for (const auto& folder : folders) {
    std::string full;
    struct stat st {};
    try {
      full = FullPath(folder);
    } catch (const std::system_error&) {
      throw UsageException("許可フォルダがありません: " + folder);
    }
    if (::stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      throw UsageException("許可フォルダがありません: " + folder);
    }
    std::optional<std::string> real = RealPath(full);
    if (!real) throw UsageException("許可フォルダの実際の場所をたどれません: " + folder);
    roots.push_back(std::move(*real));
  }
  State() = std::move(roots);
  Glob::SetWalkFilter([](const std::string& folder) { return IsAllowed(folder); });
  support::FileAccessGuard::SetHook([](const std::string& path, bool isWrite) {
    try {
      Check(path, isWrite ? "書き出し" : "読み込み");
    } catch (const UsageException& refusal) {
      throw support::UnauthorizedAccessException(refusal.what());
    }
  });
}

const std::vector<std::string>& Roots() { return State() ? *State() : NoRoots(); }

bool IsOn() { return State().has_value(); }

void Check(std::string_view path, std::string_view purpose) {
  if (!IsOn()) return;
  const auto& roots = Roots();
  if (roots.empty()) throw UsageException(std::string(kNoFolders));
  const std::optional<std::string> real = RealOf(path);
  if (!real) {
    throw UsageException("実際の場所をたどれない（リンクを読めない・輪になっている）ので使えません（" +
                         std::string(purpose) + "）: " + std::string(path));
  }
  if (UnderAnyRoot(*real)) return;
  std::string message = "許可フォルダの外なので使えません（" + std::string(purpose) + "）: " + std::string(path) +
                        "。許可フォルダ: ";
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (i > 0) message += "・";
    message += roots[i];
  }
  throw UsageException(message);
}

void CheckPattern(std::string_view pattern) {
  if (!IsOn()) return;
  if (Glob::HasWildcard(pattern)) {
    Check(Glob::Split(pattern).Base, "入力");
  } else {
    Check(pattern, "入力");
  }
}

bool IsAllowed(std::string_view path) {
  if (!IsOn()) return true;
  const std::optional<std::string> real = RealOf(path);
  return real && UnderAnyRoot(*real);
}

bool IsUnder(std::string_view path, std::string_view root) {
  if (path == root) return true;
  if (!path.starts_with(root)) return false;
  return root.ends_with('/') || path[root.size()] == '/';
}

std::optional<std::string> RealPath(std::string_view fullPath) {
  std::deque<std::string> pending =
      Components(fullPath.starts_with('/') ? std::string(fullPath) : FullPath(fullPath));
  std::string current = "/";
  int links = 0;
  while (!pending.empty()) {
    std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      current = support::FilePath::Parent(current);
      continue;
    }
    const std::string candidate = support::FilePath::Join(current, name);
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
      // The missing tail stays as written (without "." and "..", as a full
      // path has none).
      std::string result = candidate;
      for (const auto& rest : pending) result = support::FilePath::Join(result, rest);
      return NormalizeAbsolute(result);
    }
    if (!S_ISLNK(st.st_mode)) {
      std::optional<std::string> stored = StoredName(current, name, st);
      if (!stored) return std::nullopt;
      current = support::FilePath::Join(current, *stored);
      continue;
    }
    if (++links > kMaxLinks) return std::nullopt;
    // The size the file system reports is only a first guess.
    const auto reported = static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256);
    std::vector<char> target(std::min<std::size_t>(reported, 4096) + 1);
    ssize_t n = 0;
    while (true) {
      n = ::readlink(candidate.c_str(), target.data(), target.size());
      if (n < 0) return std::nullopt;
      if (static_cast<std::size_t>(n) < target.size()) break;
      if (target.size() >= 65536) return std::nullopt;
      target.resize(target.size() * 2);
    }
    const std::string_view text(target.data(), static_cast<std::size_t>(n));
    std::deque<std::string> replacement = Components(text);
    pending.insert(pending.begin(), replacement.begin(), replacement.end());
    // A new string, not an assignment of the literal, which GCC 12 mistakes
    // for an overlapping copy (-Wrestrict).
    if (text.starts_with('/')) current = std::string(1, '/');
  }
  return current;
}

namespace testing {

void Reset() {
  State().reset();
  Glob::SetWalkFilter({});
  support::FileAccessGuard::SetHook({});
}

void ScanEveryFolder(bool scan) { scanEveryFolder.store(scan, std::memory_order_relaxed); }

}  // namespace testing

}  // namespace tovc::TovcSandbox
