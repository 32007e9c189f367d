#pragma once
// "-open": run a command and show its result in the desktop program.

#include <atomic>
#include <string>
#include <vector>

#include "tovc/JsonOut.h"

namespace tovc::TovcOpen {

// True while a command runs for a hand-over: commands that page or shorten
// their JSON result give it whole then.
inline std::atomic<bool> Running{false};

struct ExtractResult {
  std::vector<std::string> Args;  // the arguments without the option
  bool Given = false;
};

// Takes "-open" (or "--open") out of the arguments before "--". Raises
// UsageException when it is given twice or is neither first nor last.
ExtractResult Extract(const std::vector<std::string>& args);

struct RunResult {
  Json Result;
  int Exit = 0;
};

// Runs the command of args (without the option) and hands its result over;
// quiet prints nothing.
RunResult Run(const std::vector<std::string>& args, bool quiet);

}  // namespace tovc::TovcOpen
