#pragma once
// Entries of the calculation commands. Each takes the parsed arguments and the
// positionals after the command name and returns the exit code.

#include <optional>
#include <string>
#include <vector>

#include "geodata/CoordRef.h"

namespace tovc {

class TovcArgs;

namespace PointCommand {
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);

// A point request as read from the command line, nothing computed.
struct Request {
  geodata::CoordRef From;
  std::vector<geodata::CoordRef> To;
  double Value1 = 0.0;
  double Value2 = 0.0;
  std::optional<double> Height;         // the third value, when given
  std::string HeightKind = "ellipsoidal";  // "--height" in lower case
  std::string Pos2Jgd;                  // the POS2JGD selection, empty when none
  std::optional<std::string> Date;      // "--date"
};

// Reads the request of "point" (positionals after the command name); raises
// UsageException for a wrong request.
Request Parse(const TovcArgs& args, const std::vector<std::string>& positionals);
}  // namespace PointCommand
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
