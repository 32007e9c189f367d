#pragma once
// The JSON result of every tovc command given "--json": an envelope of
// "tovc", "command" and "exit", then the command's own members, written in
// insertion order with two blanks per level and minimal escaping.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {
struct DataVersion;
}

namespace tovc {

class TovcArgs;

using Json = nlohmann::ordered_json;

class JsonOut {
 public:
  // {"tovc": "1", "command": name, "exit": code}, ready for more members.
  static Json Envelope(std::string_view command, int exitCode);

  // The node's text without a final line end. Integers as digits, other
  // numbers in their shortest exact text (40.0 as "40"); a non-finite number
  // raises std::invalid_argument. Text that is not UTF-8 gets U+FFFD in place
  // of its bad bytes; characters above U+FFFF become two "\u" escapes.
  static std::string Serialize(const Json& node);

  // The same rules on one line: no blanks or line ends between tokens, and
  // every character outside ASCII written as it is, also above U+FFFF (the
  // form of protocol messages).
  static std::string SerializeCompact(const Json& node);

  // The compact form in ASCII only: every other character as a "\u" escape,
  // two (a surrogate pair) above U+FFFF.
  static std::string SerializeAscii(const Json& node);

  // Serialises first, so a failure prints nothing; then the text and one line
  // end to TovcConsole::Out.
  static void Print(const Json& node);

  // The envelope with one more member, "error", printed.
  static void PrintError(std::string_view command, int exitCode, std::string_view message);

  // Reports a failure of a command: the error envelope on standard output
  // when the arguments ask for JSON, else "tovc: " and the message on
  // standard error. Returns the code.
  static int Fail(const TovcArgs& args, std::string_view command, int code, std::string_view message);
};

// A data set's version object: "id", "label", "name", "short", for POS2JGD
// data "pos2jgdVersion" and "default", "yearMonth" when known, one member per
// detail in its order (dates as "yyyy-MM-dd", a missing value as null),
// "hash", and "expired" with "expiryWarning" once the data's period ended.
Json VersionJson(const engine::DataVersion& version);

}  // namespace tovc
