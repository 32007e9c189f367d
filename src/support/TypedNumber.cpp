/*
 * Parses trimmed text as one finite double, giving none unless the whole text is used.
 */
#include "support/TypedNumber.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "support/Text.h"

namespace support {

std::optional<double> ReadTypedNumber(std::string_view text) {
  text = TrimWhiteSpace(text);
  // from_chars takes "-" but not "+": one "+" is taken here, never "+-".
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so "12abc" fails the end test; "inf"
  // and "nan" parse without error and need isfinite.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace support
