#include "tovc/FileCommands.h"

#include <stdexcept>

namespace tovc {

int ConvertCommand::Run(const TovcArgs&, const std::vector<std::string>&, bool, bool check) {
  throw std::logic_error(check ? "check コマンドはまだ使えません" : "convert コマンドはまだ使えません");
}

}  // namespace tovc
