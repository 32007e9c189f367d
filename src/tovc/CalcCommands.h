#pragma once
// Entries of the calculation commands. Each takes the parsed arguments and the
// positionals after the command name and returns the exit code.

#include <string>
#include <vector>

namespace tovc {

class TovcArgs;

namespace PointCommand {
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);
}
namespace MeasureCommand {
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);
}
namespace GeometryCommand {
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);
}
namespace DiffCommand {
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);
}
namespace SpotCommands {
int RunGeoid(const TovcArgs& args, const std::vector<std::string>& positionals);
int RunQuake(const TovcArgs& args, const std::vector<std::string>& positionals);
int RunInspect(const TovcArgs& args, const std::vector<std::string>& positionals);
}  // namespace SpotCommands

}  // namespace tovc
