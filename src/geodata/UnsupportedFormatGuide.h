#pragma once
// The message a user sees for a file whose format the system does not
// convert: for a format it knows, which one it is and how to go on by way of
// CSV or GeoJSON; otherwise the list of formats it does convert.

#include <string>
#include <string_view>

namespace geodata {

struct UnsupportedFormatGuide {
  // The extension without its dot, in any letter case.
  static std::string Message(std::string_view extension);
};

}  // namespace geodata
