#pragma once
// "-open": run a command and show its result in the desktop program through
// the hand-over of TovcOpen.h.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovc/JsonOut.h"
#include "tovc/TovcOpen.h"

namespace tovc::TovcOpen {

struct ExtractResult {
  std::vector<std::string> Args;  // the arguments without the option
  bool Given = false;
};

// Takes "-open" (or "--open") out of the arguments before "--". Raises
// UsageException when it is given twice or is neither first nor last.
ExtractResult Extract(const std::vector<std::string>& args);

// Runs the command of args (without the option) and hands its result over;
// quiet prints nothing. Raises UsageException for a request that cannot be
// shown; a hand-over file that cannot be written raises its system error
// (nothing is left behind then). Two calls must not overlap.
RunResult Run(const std::vector<std::string>& args, bool quiet);

// Sets "exit", "command" (when key is given), "opened" and "message" (opened)
// or "error"; unless quiet, prints the text to the program's output (opened)
// or "tovc: " and the text to standard error.
RunResult Finish(Json result, int exitCode, std::string_view text, bool opened, std::optional<std::string_view> key,
                 bool quiet);

// The string "file" of the first element of "files", or none.
std::optional<std::string> FirstFile(const Json& commandResult);

// The first string "error" among the elements of "files", or none.
std::optional<std::string> FirstFileError(const Json& commandResult);

// Removes "old" and "new" from every object of "result"."points".
void StripCoordinates(Json& commandResult);

}  // namespace tovc::TovcOpen
