#pragma once
// Name tests shared by the acrs subcommands. Their files are written through
// the file-writing layer (support::FileWriter): names that must not be taken
// twice are made with CreateNew, replacements go through Replace, so no
// sidecar, backup or report is ever seen half-written.

#include <string>
#include <string_view>

namespace tovc::AcrsFiles {

// Whether text ends with suffix, ASCII letters compared without case.
bool EndsWithAsciiIgnoreCase(std::string_view text, std::string_view suffix);

// Whether something (a dangling symbolic link included) has the name.
bool Exists(const std::string& path);

}  // namespace tovc::AcrsFiles
