#pragma once
// File steps shared by the acrs subcommands: names that must not be taken
// twice are claimed with an exclusive create, and every content lands through
// a temporary file and a rename, so no sidecar, backup or report is ever
// seen half-written.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/Bytes.h"

namespace tovc::AcrsFiles {

// Whether text ends with suffix, ASCII letters compared without case.
bool EndsWithAsciiIgnoreCase(std::string_view text, std::string_view suffix);

// Claims the name with O_CREAT | O_EXCL | O_NOFOLLOW (mode as given, else the
// default one) and then puts the bytes there through a temporary file and a
// rename. False, with nothing touched, when anything (a symbolic link
// included) already has the name. Other failures raise std::system_error;
// the claimed name is removed again then.
bool CreateNew(const std::string& path, support::BytesView bytes, std::optional<mode_t> mode = std::nullopt);

// Whether something (a dangling symbolic link included) has the name.
bool Exists(const std::string& path);

}  // namespace tovc::AcrsFiles
