#pragma once
// Running a command line of tovc from inside the program, as the MCP server
// does for a tool call. The program's entry (program/Program.cpp) alone holds
// the command table and defines these; the MCP server, which lies below the
// entry, reaches the commands only through here.

#include <string>
#include <vector>

#include "tovc/TovcOpen.h"

namespace tovc {

class TovcArgs;

namespace Commands {

// The one-time wiring of the libraries; later calls do nothing.
void Init();

// Runs the command of the parsed arguments and maps its failures to exit
// codes, as the command line does. Nothing escapes.
int Dispatch(const TovcArgs& args);

// "-open" with the arguments that follow it: the hand-over result object and
// the exit code; quiet prints nothing. Raises UsageException for a request
// that cannot be shown.
TovcOpen::RunResult Open(const std::vector<std::string>& args, bool quiet);

}  // namespace Commands
}  // namespace tovc
