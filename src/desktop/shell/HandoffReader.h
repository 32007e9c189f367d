#pragma once
// Reading a hand-over file that "tovc -open" left in the temporary folder.
// The folder is often shared ("/tmp"), so the name alone proves nothing: the
// entry must be a regular file of our own user, not a link, of a bounded
// size, and its JSON of a bounded depth. Reading never blocks (a FIFO of that
// name is refused, not waited on) and never allocates more than the cap.

#include <cstddef>
#include <stdexcept>
#include <string>

#include "formats/JsonDocument.h"

namespace desktop {

// Why a hand-over file was not read; what() is the reason shown in the log.
class HandoffReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HandoffLimits {
  static constexpr std::size_t MaxBytes = std::size_t{64} << 20;
  static constexpr int MaxDepth = 512;
};

// Reads and parses the file at path (a leading byte-order mark is skipped).
// Throws HandoffReadError for a refused entry or a failed read, and
// formats::JsonSyntaxError for text that is not JSON.
formats::JsonDocument ReadHandoffFile(const std::string& path);

// True when root is a hand-over object this program applies: an object
// whose "open" is an object with "version" a number equal to 1, and
// "command" and "cwd" texts when present.
bool IsApplicableHandoff(const formats::JsonNode& root);

}  // namespace desktop
