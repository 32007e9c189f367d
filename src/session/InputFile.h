#pragma once
// Reading a whole input data file. Only a regular file is read: a named pipe
// or a device with a data file's name is refused at once instead of blocking
// the caller (in the command line's MCP server one such file would stop the
// whole server). There is no size cap: data files may be large, and the
// length comes from the file system, not from the file's content.

#include <string>

#include "support/Bytes.h"

namespace session {

// The file's bytes. Raises support::IOException "Cannot read the file: " +
// path for anything but a regular file or one too large for the memory, and
// std::system_error ("<path>: <system text>") when opening or reading fails.
support::Bytes ReadInputFile(const std::string& path);

}  // namespace session
