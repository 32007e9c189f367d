#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace packtool {

// A failure of the pack tool: a bad manifest, source, key file or output.
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message, std::exception_ptr inner = nullptr)
      : std::runtime_error(message), inner_(std::move(inner)) {}
  std::exception_ptr Inner() const { return inner_; }

 private:
  std::exception_ptr inner_;
};

}  // namespace packtool
