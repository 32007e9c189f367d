#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace packdata {

// Failure to read pack data. The message is one of the fixed texts of the
// reader; the failure that caused it, when there is one, is kept as Inner().
class PackedDataException : public std::runtime_error {
 public:
  explicit PackedDataException(const std::string& message, std::exception_ptr inner = nullptr)
      : std::runtime_error(message), inner_(std::move(inner)) {}
  std::exception_ptr Inner() const { return inner_; }

 private:
  std::exception_ptr inner_;
};

}  // namespace packdata
