#pragma once
// The I/O failure with a fixed message of this system ("Cannot read the file: "
// and the like). The command line reports it under the kind name "IOException".
// Failures of system calls themselves are std::system_error.

#include <stdexcept>
#include <string>

namespace support {

class IOException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Access refused by this system's own rule (the file-access hook of a host
// such as the MCP server), carrying exactly the refusal message.
class UnauthorizedAccessException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace support
