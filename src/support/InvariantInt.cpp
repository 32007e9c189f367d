/*
 * Trims blanks, takes one sign and then gathers digits in 64 bits, so that the 32-bit limits can
 * be tested before narrowing.
 */
#include "support/InvariantInt.h"

namespace support {
namespace {

bool IsIntegerBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::optional<std::int32_t> ParseInvariantInt32(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsIntegerBlank(text[begin])) ++begin;
  while (end > begin && IsIntegerBlank(text[end - 1])) --end;
  bool negative = false;
  if (begin < end && (text[begin] == '+' || text[begin] == '-')) {
    negative = text[begin] == '-';
    ++begin;
  }
  // Empty text, blanks alone and a lone sign end here.
  if (begin == end) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked at each digit, so no length of input can overflow value. 2147483648 still passes
    // because its negative is the smallest 32-bit integer; without a minus the check after the
    // loop refuses it.
    if (value > std::int64_t{2147483648}) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::int64_t{2147483647}) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace support
