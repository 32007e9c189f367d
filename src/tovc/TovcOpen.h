#pragma once
// The hand-over to the desktop program, which "-open" (program/OpenCommand.h)
// makes: a command's result goes into a
// hand-over file in the temporary folder, whose path is sent to a running
// desktop program over the hand-over channel, or given to a newly started
// one with "--tovc-open". Commands read Running to give whole results then.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovc/JsonOut.h"

namespace tovc::TovcOpen {

// True while a command runs for a hand-over: commands that page or shorten
// their JSON result give it whole then.
inline std::atomic<bool> Running{false};

// How long a running desktop program may take to take a request over.
inline constexpr int HandoffTimeoutMs = 3000;

struct RunResult {
  Json Result;
  int Exit = 0;
};

// Writes the result into a new hand-over file "tovc-open-<16 hex>.json"
// directly in the temporary folder (a new name, never replacing anything and
// never through a link, mode 0600, whole when it appears); returns its path.
// Raises std::system_error, leaving no file behind, when it cannot be
// written.
std::string WriteHandoff(const Json& commandResult);

// The creation and writing of WriteHandoff at a given path.
void WriteHandoffFile(const std::string& path, std::string_view text);

// Deletes the file; errors are ignored.
void TryDelete(const std::string& path) noexcept;

struct LaunchResult {
  std::optional<std::string> Error;  // why it was not delivered
  bool Delivered = false;
};

// Gives the hand-over file (none: only show the program) to a running
// desktop program, or starts it detached.
LaunchResult Launch(const std::optional<std::string>& handoffPath);

// Starts program with args (args[0] included) and env in a new session,
// through an intermediate process that ends at once and is reaped, so no
// zombie is left; the started process is never waited for. Returns 0 when it
// started, else the error number of the failed fork or execve.
int StartDetached(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env);

}  // namespace tovc::TovcOpen
