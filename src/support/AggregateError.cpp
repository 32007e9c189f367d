/*
 * Unpacks nested aggregates depth first, rethrowing each error to learn its type.
 */
#include "support/AggregateError.h"

namespace support {
namespace {

void FlattenInto(const std::vector<std::exception_ptr>& inner, std::vector<std::exception_ptr>& out, int depth) {
  for (const auto& error : inner) {
    if (!error) continue;
    // From depth 64 on an aggregate is kept whole, which bounds the recursion.
    if (depth < 64) {
      try {
        std::rethrow_exception(error);
      } catch (const AggregateError& nested) {
        FlattenInto(nested.Inner(), out, depth + 1);
        // The aggregate itself is not listed, even when empty.
        continue;
      } catch (...) {
      }
    }
    out.push_back(error);
  }
}

}  // namespace

std::vector<std::exception_ptr> AggregateError::Flatten() const {
  std::vector<std::exception_ptr> out;
  FlattenInto(inner_, out, 0);
  return out;
}

}  // namespace support
