/*
 * Takes the values stamped into the build apart and joins them into one version line. Version and
 * Commit both cut the text from Informational at its first plus sign.
 */
#include "tovc/InfoCommand.h"

#include <stdexcept>

#include "geodata/Text.h"

namespace tovc::InfoCommand {

std::string Informational(const VersionValues& values) {
  return values.Informational.empty() ? std::string("0.0.0") : values.Informational;
}

// Without a plus sign find returns npos, and substr then keeps the whole text.
std::string Version(const VersionValues& values) {
  const std::string text = Informational(values);
  return text.substr(0, text.find('+'));
}

std::string Build(const VersionValues& values) { return values.BuildStamp; }

std::string Commit(const VersionValues& values) {
  const std::string text = Informational(values);
  const std::size_t plus = text.find('+');
  if (plus == std::string::npos) return {};
  // Eight characters, not bytes: a stamp is ASCII in practice, but a cut never
  // splits a UTF-8 sequence.
  const std::string_view rest = std::string_view(text).substr(plus + 1);
  std::size_t pos = 0;
  for (int n = 0; n < 8 && pos < rest.size(); ++n) geodata::NextCodePoint(rest, pos);
  return std::string(rest.substr(0, pos));
}

// "1.2.0+0123456789ab" with build stamp "77" gives "1.2.0 (build 77) 01234567". An empty part is
// left out together with its blank and brackets.
std::string VersionLine(const VersionValues& values) {
  std::string line = Version(values);
  const std::string build = Build(values);
  if (!build.empty()) line += " (build " + build + ")";
  const std::string commit = Commit(values);
  if (!commit.empty()) line += " " + commit;
  return line;
}

int Run(const TovcArgs&, const std::vector<std::string>&) {
  throw std::logic_error("info コマンドはまだ使えません");
}

}  // namespace tovc::InfoCommand
