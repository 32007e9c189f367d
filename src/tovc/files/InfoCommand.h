#pragma once
// The program's version texts, from values fixed when the build is configured,
// and the entry of the "info" command.

#include <string>
#include <string_view>
#include <vector>

namespace engine {
struct DataVersion;
}

namespace tovc {
class TovcArgs;
}

namespace tovc::InfoCommand {

// The informational version ("1.2.3+<commit>") and the build stamp; an empty
// text means the program carries none.
struct VersionValues {
  std::string Informational;
  std::string BuildStamp;
};

// The values this program was built with (generated into the build tree).
VersionValues BuiltIn();

// The informational version, "0.0.0" when there is none.
std::string Informational(const VersionValues& values = BuiltIn());
// The informational version up to its first "+".
std::string Version(const VersionValues& values = BuiltIn());
// The build stamp, empty when there is none.
std::string Build(const VersionValues& values = BuiltIn());
// The part after the first "+", at most 8 characters; empty without "+".
std::string Commit(const VersionValues& values = BuiltIn());
// Version, " (build <stamp>)" when there is a stamp, " <commit>" when there
// is a commit.
std::string VersionLine(const VersionValues& values = BuiltIn());

// The "info" command with the program's own version values; exit code 0.
// Positionals are not examined.
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);

// The same report for the given version values.
int Report(const TovcArgs& args, const VersionValues& values);

// The two standing notices about the use of the results.
const std::vector<std::string>& Notices();

// The line of one data set: two blanks, the id in a field of 9 characters, a
// blank, the short description, the year-month in brackets unless the name
// holds its year, "・" and the label, and the default mark when the data set
// is the POS2JGD version defaultPos2JgdId.
std::string DataSetLine(const engine::DataVersion& version, std::string_view defaultPos2JgdId);

}  // namespace tovc::InfoCommand
