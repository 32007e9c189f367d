/*
 * Strips a leading "[12:34:56] " stamp from a log line and returns other lines unchanged.
 */
#include "SessionFolder.h"

#include <regex>

namespace session::testing {

std::string WithoutTime(const std::string& line) {
  static const std::regex prefix(R"(^\[\d\d:\d\d:\d\d\] )");
  return std::regex_replace(line, prefix, "", std::regex_constants::format_first_only);
}

}  // namespace session::testing
