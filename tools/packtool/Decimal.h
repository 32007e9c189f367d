#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace packtool {

// A decimal number exactly as written: sign, digits and the count of digits
// after the point. Values are scaled and rounded on this exact text, never
// through a binary double.
struct Decimal {
  bool Negative = false;
  unsigned __int128 Digits = 0;  // all digits, the point removed
  int Fraction = 0;              // digits after the point (trailing zeros removed)

  // [+-] digits [. digits] or [+-] . digits; at most 28 significant digits.
  static std::optional<Decimal> Parse(std::string_view text);

  // value × scale rounded half away from zero; none when it leaves 64 bits.
  std::optional<std::int64_t> ScaleRound(std::int32_t scale) const;

  bool SameValue(const Decimal& other) const;
};

}  // namespace packtool
