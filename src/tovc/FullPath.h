#pragma once
// The command line's one "full path": the working folder joined with a
// relative path, "." and ".." removed by the text alone (no link is resolved,
// nothing needs to exist).

#include <optional>
#include <string>
#include <string_view>

namespace tovc {

// Raises std::system_error when the path is relative and the working folder
// cannot be determined.
std::string FullPath(std::string_view path);

// Removes "." and ".." components and repeated "/" of an absolute path by the
// text alone; ".." at the root stays at the root; no final "/" except for "/".
std::string NormalizeAbsolute(std::string_view absolutePath);

// The working folder; raises std::system_error when it cannot be determined.
std::string WorkingFolder();
// The working folder, none when it cannot be determined.
std::optional<std::string> TryWorkingFolder();

// Whether anything has the name, a dangling symbolic link included: nothing
// may be written through a name that is taken.
bool NameTaken(const std::string& path);

}  // namespace tovc
