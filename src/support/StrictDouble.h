#pragma once
// Number text read from files by one fixed rule set: never the locale, never
// trimmed, nothing but ASCII digits.

#include <optional>
#include <string_view>

namespace support {

struct StrictDouble {
  // An optional sign, digits with at most one ".", an optional exponent; or
  // "inf"/"infinity"/"nan" in any case with an optional sign; or hexadecimal
  // ("0x..." with an optional "p" power of two). Text that begins or ends
  // with white space gives none. Beyond the double range gives an infinity of
  // its sign, below it a zero of its sign.
  static std::optional<double> Parse(std::optional<std::string_view> text);

  // Lower-case text: an optional sign, "0x", hexadecimal digits with at most
  // one ".", and an optional "p" with a 32-bit decimal power of two.
  static std::optional<double> ParseHex(std::string_view text);
};

}  // namespace support
