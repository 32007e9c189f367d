#include "tovc/TovcSandbox.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "support/FilePath.h"
#include "support/Text.h"
#include "tovc/FullPath.h"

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

// The name as the folder stores it: the exact name when listed, else the one
// entry that differs only in letter case and is the same file (a folder on a
// file system that ignores case). Unlistable folders keep the name.
std::string StoredName(const std::string& folder, const std::string& name, const struct stat& st) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return name;
  std::string stored = name;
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
  return stored;
}

}  // namespace

void Check(std::string_view, std::string_view) {}

void CheckPattern(std::string_view) {}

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
      current = support::FilePath::Join(current, StoredName(current, name, st));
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

}  // namespace tovc::TovcSandbox
