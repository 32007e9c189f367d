/*
 * Entry of the acrs command, which raises std::logic_error for any arguments.
 */
#include "tovc/FileCommands.h"

#include <stdexcept>

namespace tovc {

int AcrsCommand::Run(const TovcArgs&, const std::vector<std::string>&) {
  throw std::logic_error("acrs コマンドはまだ使えません");
}

}  // namespace tovc
