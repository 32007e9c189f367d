#pragma once
// The folder sandbox of the MCP server. Outside "tovc mcp" no folder list is
// configured and the checks return at once; RealPath works in every mode.

#include <optional>
#include <string>
#include <string_view>

namespace tovc::TovcSandbox {

// Refuses a path outside the allowed folders (UsageException); nothing while
// the sandbox is off.
void Check(std::string_view path, std::string_view purpose);

// Checks a pattern's base folder (wildcard patterns) or the path itself.
void CheckPattern(std::string_view pattern);

// The real path of a full path: symbolic links followed component by
// component (at most 40 links), names as stored on disk, a missing tail kept
// as written. None when a link cannot be read or the links nest too deep or
// loop.
std::optional<std::string> RealPath(std::string_view fullPath);

}  // namespace tovc::TovcSandbox
