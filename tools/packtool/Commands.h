#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "packdata/SecureBuffer.h"

namespace packtool {

// Reads a key file: exactly 64 hexadecimal digits (surrounding white space
// allowed). Its text never appears in a message.
packdata::SecureBuffer ReadKeyFile(const std::filesystem::path& path);

// Runs `packtool` with its arguments (without the program name). Returns the
// exit code: 0 success, 1 failure (outer message first, then each cause on
// its own line as "  原因: " + message), 2 usage error. "--help" or "-h"
// prints the usage on out and gives 0.
int RunPackTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace packtool
