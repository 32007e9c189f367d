#pragma once
// The build-time values the desktop program shares with tovc (defined in a
// source generated at configure time).

#include <string_view>

namespace desktop::BuildValues {

extern const std::string_view kVersionText;
extern const std::string_view kBuildStamp;
extern const std::string_view kProjectVersion;

}  // namespace desktop::BuildValues
