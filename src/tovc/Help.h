#pragma once
// The help texts of tovc, each with its line end.

#include <optional>
#include <string>
#include <string_view>

namespace tovc::Help {

// The help of a command; no name, or a name without its own help, gives the
// general usage text.
std::string For(std::optional<std::string_view> name = std::nullopt);

}  // namespace tovc::Help
