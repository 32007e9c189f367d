#pragma once
// The command line of tovc as positionals, value options and flags. One table
// of value options and one of flags serve every command; each command then
// says which of them it takes (Allow).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovc {

class TovcArgs {
 public:
  // Positional arguments in order, the command name included.
  std::vector<std::string> Positionals;
  // Value options in the order first given; a repeated option keeps its last
  // value in its first place.
  std::vector<std::pair<std::string, std::string>> Options;
  // Flags in the order given, each once; "-h" is stored as "--help".
  std::vector<std::string> Flags;

  // Raises UsageException for an option in neither table or a missing value.
  static TovcArgs Parse(const std::vector<std::string>& args);

  // Raises UsageException naming the first given option that command does not
  // take: value options first (in the order first given), then flags.
  // "--help" and "--json" are always taken.
  void Allow(std::string_view command, const std::vector<std::string>& accepted) const;

  bool Json() const { return HasFlag("--json"); }
  bool HasFlag(std::string_view name) const;
  // The value of a value option, none when it was not given.
  std::optional<std::string> Option(std::string_view name) const;
  // Sets a value option, replacing an earlier value in place.
  void SetOption(std::string_view name, std::string value);

  // Optional ASCII white space around; an optional sign; digits with at most
  // one "." and at least one digit, then an optional exponent; or "Infinity"
  // or "NaN" in any ASCII case with an optional sign. None is not a number.
  static bool IsNumber(std::optional<std::string_view> text);
  // Contains "," and every part between commas (empty parts kept) is a number.
  static bool IsNumberList(std::optional<std::string_view> text);

  static const std::vector<std::string_view>& ValueOptionNames();
  static const std::vector<std::string_view>& FlagNames();
};

}  // namespace tovc
