#pragma once

#include <stdexcept>
#include <string>

namespace samplegen {

// A failure of the generator: a missing or malformed input, or an output that
// cannot be written. The message names the file (and line) at fault.
class SampleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace samplegen
