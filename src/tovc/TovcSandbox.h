#pragma once
// The folder sandbox of the MCP server: the allowed folders as real paths and
// the checks that the file commands, the folder walk of Glob and the
// FileAccessGuard hook consult. Off (everything passes) until Configure, which
// only "tovc mcp" calls, once, before any command runs; the roots never change
// afterwards, so checks take no lock and run on any thread. RealPath works in
// every mode.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovc::TovcSandbox {

// Turns the sandbox on with these folders (as the user wrote them): each is
// made absolute and resolved to its real path. Raises UsageException for the
// first folder that does not exist or cannot be resolved, and then changes
// nothing. Installs the FileAccessGuard hook (a refusal there is a
// support::UnauthorizedAccessException) and IsAllowed as Glob's walk filter.
void Configure(const std::vector<std::string>& folders);

// The allowed folders as real paths, in the order given; empty while off.
const std::vector<std::string>& Roots();

// True once Configure has run.
bool IsOn();

// Refuses a path outside the allowed folders (UsageException, quoting the
// path as given and naming the purpose); nothing while the sandbox is off.
void Check(std::string_view path, std::string_view purpose);

// Checks a pattern's base folder (wildcard patterns) or the path itself, with
// the purpose "入力".
void CheckPattern(std::string_view pattern);

// True when the sandbox is off or the path's real path lies in an allowed
// folder; never raises for a refusal.
bool IsAllowed(std::string_view path);

// True when path equals root or begins with root and "/" (exact text).
bool IsUnder(std::string_view path, std::string_view root);

// The real path of a full path: symbolic links followed component by
// component as the kernel does (".." in a link target goes to the parent of
// what the link's folder resolved to; at most 40 links), names as stored on
// disk, a missing tail kept as written. None when a link cannot be read, the
// links nest too deep or loop, or a folder on the way cannot be listed.
std::optional<std::string> RealPath(std::string_view fullPath);

namespace testing {
// Turns the sandbox off again and removes both hooks. Tests only.
void Reset();
// Lists every folder for its names' spelling, also on file systems known to
// compare names exactly (which RealPath otherwise skips). Tests and
// benchmarks only.
void ScanEveryFolder(bool scan);
}  // namespace testing

}  // namespace tovc::TovcSandbox
