/*
 * Turns paths into absolute form and answers small questions about the file system. FullPath puts
 * WorkingFolder in front of a relative path and hands the text to NormalizeAbsolute, which never
 * touches the disk. An absolute path needs no working folder, so FullPath cannot fail on getcwd
 * for it.
 */
#include "tovc/FullPath.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

namespace tovc {

std::string WorkingFolder() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means the buffer is too small, so it doubles from 4096 up to 1048576 bytes; any other
    // error, or ERANGE at that size, is raised.
    if (errno != ERANGE || buffer.size() >= (1u << 20)) {
      throw std::system_error(errno, std::generic_category(), "getcwd");
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

std::optional<std::string> TryWorkingFolder() {
  try {
    return WorkingFolder();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

bool NameTaken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string NormalizeAbsolute(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  // "/a/./b//../c/" gives "/a/c": ".." drops "b", empty parts vanish.
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(pos, slash - pos);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
    pos = slash + 1;
  }
  if (parts.empty()) return "/";
  std::string out;
  for (const auto part : parts) {
    out.push_back('/');
    out.append(part);
  }
  return out;
}

std::string FullPath(std::string_view path) {
  if (path.starts_with('/')) return NormalizeAbsolute(path);
  return NormalizeAbsolute(WorkingFolder() + "/" + std::string(path));
}

}  // namespace tovc
