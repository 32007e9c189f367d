#pragma once
// The identity of the data pack this build ships with: its id (also its file
// name in the package data folder) and the SHA-256 of the whole file as
// lower-case hexadecimal. Both come from the build; an unconfigured build
// gives empty texts, and then no pack is accepted.

#include <string_view>

namespace engine {

std::string_view CompiledPackName();
std::string_view CompiledPackSha256();

}  // namespace engine
