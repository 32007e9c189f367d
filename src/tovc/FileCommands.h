#pragma once
// Entries of the file and reference commands: convert and check, list, acrs.

#include <string>
#include <vector>

namespace tovc {

class TovcArgs;

namespace ConvertCommand {
// shortForm: "tovc <pattern>… <format> <folder>"; check: the check command.
int Run(const TovcArgs& args, const std::vector<std::string>& positionals, bool shortForm, bool check);
}
namespace ListCommand {
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);
}
namespace AcrsCommand {
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);
}

}  // namespace tovc
