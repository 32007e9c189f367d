#pragma once
// The command line is wrong: the message says how, and the program ends with
// exit code 2. Every part of tovc that refuses its arguments raises it.

#include <stdexcept>
#include <string>

namespace tovc {

class UsageException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tovc
