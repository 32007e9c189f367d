#pragma once
// The failures of several workers of one parallel loop, gathered into one
// error. The command line reports the distinct messages of the inner errors.

#include <exception>
#include <string>
#include <vector>

namespace support {

class AggregateError : public std::exception {
 public:
  explicit AggregateError(std::vector<std::exception_ptr> inner) : inner_(std::move(inner)) {}

  const char* what() const noexcept override { return "One or more errors occurred."; }
  const std::vector<std::exception_ptr>& Inner() const noexcept { return inner_; }

  // The inner errors with nested aggregates replaced by their own inner
  // errors, at any depth, in order.
  std::vector<std::exception_ptr> Flatten() const;

 private:
  std::vector<std::exception_ptr> inner_;
};

}  // namespace support
