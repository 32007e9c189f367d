// Planning helpers of convert and check: which files are inputs, where the
// outputs go, and how one file is replaced safely.

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "geodata/FilePath.h"
#include "geodata/Text.h"
#include "session/CommitFiles.h"
#include "tovc/FileCommands.h"
#include "tovc/FullPath.h"
#include "tovc/Glob.h"
#include "tovc/JsonOut.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcSandbox.h"

namespace tovc {

namespace {

// The size is tested first, since the unsigned subtraction would wrap for a text shorter than the
// tail. Case matters here, so IsCompanionFile lowers the name beforehand.
bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A file's identity on disk; two spellings of one file share it.
struct FileId {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const FileId&) const = default;
};

struct FileIdHash {
  std::size_t operator()(const FileId& id) const noexcept {
    // Equal ids give equal hashes, as the set requires. The multiplication wraps at 64 bits and
    // spreads the device number before the inode is mixed in; a collision is settled by
    // operator==.
    return std::hash<std::uint64_t>{}(id.Device * 0x9E3779B97F4A7C15ull ^ id.Inode);
  }
};

// The folder part of a path without its final "/" ("/" for a file at the
// root, empty for a bare name).
std::string FolderOf(std::string_view path) {
  std::string_view folder = geodata::FilePath::Folder(path);
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return std::string(folder);
}

// The parts are views into the text, which must outlive them. "/a/b" gives an empty part, "a" and
// "b", so a leading slash survives joining, and an empty text gives one empty part.
std::vector<std::string_view> SplitAtSlash(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

void ReportNoMatch(const std::string& message, bool json, std::string_view commandName) {
  if (json) {
    JsonOut::PrintError(commandName, 2, message);
  } else {
    TovcConsole::Error("tovc: " + message + "\n");
  }
}

std::string NoMatchMessage(const std::string& pattern) {
  std::string message = "当たるファイルがありません: " + pattern;
  struct stat st {};
  if (!Glob::HasWildcard(pattern) && ::stat(pattern.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string folder = pattern;
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    message += "（フォルダです。中のファイルは \"" + folder + "/*\"、下のフォルダも含めるなら \"" + folder + "/**\"）";
  }
  return message;
}

}  // namespace

bool ConvertCommand::IsCompanionFile(std::string_view path) {
  const std::string name = geodata::ToLowerInvariant(geodata::FilePath::FileName(path));
  if (EndsWith(name, ".acrs") || EndsWith(name, ".crs.json") || EndsWith(name, "_ccq.csv")) return true;
  // A sidecar backup: ".acrs.bak" and an optional number.
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
  // For a.acrs.bak12 the digits are cut off first and the rest ends in .acrs.bak; without a number
  // nothing is cut.
  return EndsWith(std::string_view(name).substr(0, end), ".acrs.bak");
}

// Keeps the order of the patterns and, for a file matched twice, its first spelling. One pattern
// without a match reports the error and gives nullopt, dropping what earlier patterns had found.
std::optional<std::vector<std::string>> ConvertCommand::ExpandInputs(const std::vector<std::string>& patterns,
                                                                     bool json, std::string_view commandName) {
  std::vector<std::string> inputs;
  // Repetitions are found by the file itself, never by a case-folded name:
  // on Linux "A.csv" and "a.csv" are two files and both must be converted.
  std::unordered_set<FileId, FileIdHash> takenFiles;
  std::unordered_set<std::string> takenPaths;
  for (const std::string& pattern : patterns) {
    TovcSandbox::CheckPattern(pattern);
    std::vector<std::string> matches = Glob::Expand(pattern);
    // Companion files are dropped only from wildcard matches, so one that is named in full is
    // still taken. If nothing else matched, the pattern counts as having no match.
    if (Glob::HasWildcard(pattern)) std::erase_if(matches, [](const std::string& m) { return IsCompanionFile(m); });
    if (matches.empty()) {
      ReportNoMatch(NoMatchMessage(pattern), json, commandName);
      return std::nullopt;
    }
    // The matches of a pattern are all checked before the first of them is moved into the inputs.
    for (const std::string& match : matches) TovcSandbox::Check(match, "入力");
    for (std::string& match : matches) {
      struct stat st {};
      if (::stat(match.c_str(), &st) == 0) {
        // Symbolic links to one file, and hard links too, share this identity and are taken once.
        // A path that stat cannot read is compared by its text and stays an input, so its problem
        // can be reported for that file.
        if (!takenFiles.insert(FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)})
                 .second) {
          continue;
        }
      } else if (!takenPaths.insert(match).second) {
        continue;
      }
      inputs.push_back(std::move(match));
    }
  }
  return inputs;
}

// Links are resolved where possible, so a linked folder does not hide that two paths meet. A path
// that cannot be resolved, such as an output not yet written, is compared as its full path.
bool ConvertCommand::SamePath(std::string_view a, std::string_view b) {
  const auto real = [](std::string_view path) {
    std::string full = FullPath(path);
    std::optional<std::string> resolved = TovcSandbox::RealPath(full);
    return resolved ? std::move(*resolved) : full;
  };
  return real(a) == real(b);
}

// For /a/b/x.csv and /a/c/y.csv the parts shared from the front are the empty one and "a", which
// join to "/a". Whole folder names are compared, so /ab and /ac share only the root.
std::string ConvertCommand::CommonDirectory(const std::vector<std::string>& inputs) {
  std::vector<std::string> folders;
  std::unordered_set<std::string> seen;
  for (const std::string& input : inputs) {
    std::string folder = FolderOf(input);
    if (seen.insert(folder).second) folders.push_back(std::move(folder));
  }
  if (folders.empty()) return ".";
  std::vector<std::string_view> common = SplitAtSlash(folders.front());
  for (std::size_t i = 1; i < folders.size(); ++i) {
    const std::vector<std::string_view> parts = SplitAtSlash(folders[i]);
    std::size_t shared = 0;
    while (shared < common.size() && shared < parts.size() &&
           geodata::OrdinalIgnoreCaseEquals(common[shared], parts[shared])) {
      ++shared;
    }
    common.resize(shared);
  }
  std::string joined;
  for (std::size_t i = 0; i < common.size(); ++i) {
    if (i > 0) joined += '/';
    joined += common[i];
  }
  // Nothing joined means that only the root or nothing at all is shared: /x and /y give "/", while
  // x and y give ".".
  if (!joined.empty()) return joined;
  return folders.front().starts_with('/') ? "/" : ".";
}

// Writes the bytes to a new temporary and then moves it over the path, so a failure before the
// move leaves the old file whole. An error is thrown on after the temporary has been cleaned up.
void ConvertCommand::ReplaceFile(const std::string& path, geodata::BytesView bytes, session::FileSystem& fileSystem) {
  struct stat old {};
  const bool keepMode = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const std::string temporary = session::TemporaryPathFor(path);
  bool created = false;
  int fd = -1;
  try {
    fd = fileSystem.CreateExclusive(temporary);
    created = true;
    // The old permission bits are set before the content is written and moved, so the file does
    // not appear under its name with other permissions.
    if (keepMode && ::fchmod(fd, old.st_mode & 07777) != 0) {
      throw std::system_error(errno, std::generic_category(), temporary);
    }
    fileSystem.WriteAll(fd, bytes, temporary);
    // Flushed before the move; otherwise a power loss could leave the new name pointing at
    // incomplete content.
    fileSystem.SyncFile(fd, temporary);
    // The descriptor is given up before Close, so that the handler does not close it a second time
    // if Close throws.
    const int open = std::exchange(fd, -1);
    fileSystem.Close(open, temporary);
    fileSystem.MoveReplace(temporary, path);
    // After the move the temporary name no longer exists, so there is nothing left to delete.
    created = false;
  } catch (...) {
    if (fd >= 0) {
      try {
        fileSystem.Close(fd, temporary);
      } catch (const std::exception&) {
      }
    }
    if (created) {
      try {
        fileSystem.Delete(temporary);
      } catch (const std::exception&) {
        // A temporary that cannot be deleted is only a hidden leftover; the
        // first error is the one to report.
      }
    }
    throw;
  }
  // The new name survives a power loss only once its folder is flushed.
  const std::string folder = FolderOf(path);
  // A bare file name has an empty folder part, which stands for the current folder. If this flush
  // throws, the new content is already in place.
  fileSystem.SyncFolder(folder.empty() ? "." : folder);
}

}  // namespace tovc
