/*
 * Ends the inspect command with a logic_error that names the command, so the call returns no exit
 * code.
 */
#include "tovc/CalcCommands.h"

#include <stdexcept>
#include <string>

namespace tovc {
namespace {

[[noreturn]] void NotYet(const char* command) {
  throw std::logic_error(std::string(command) + " コマンドはまだ使えません");
}

}  // namespace

int SpotCommands::RunInspect(const TovcArgs&, const std::vector<std::string>&) { NotYet("inspect"); }

}  // namespace tovc
