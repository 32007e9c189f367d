/*
 * Reads decimal text into a sign, one integer of all digits and a count of fraction digits, and
 * scales it in 128-bit integers. Parse brings equal numbers to one form, so SameValue can compare
 * field by field.
 */
#include "Decimal.h"

namespace packtool {

namespace {
constexpr int kMaxDigits = 28;

unsigned __int128 Pow10(int n) {
  unsigned __int128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}
}  // namespace

std::optional<Decimal> Decimal::Parse(std::string_view text) {
  Decimal d;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    d.Negative = text[i] == '-';
    ++i;
  }
  int significant = 0;
  int digitsSeen = 0;
  bool point = false;
  int fraction = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    ++digitsSeen;
    if (point) ++fraction;
    // Leading zeros are not counted: "0.00123" has three significant digits.
    if (d.Digits != 0 || c != '0') {
      if (++significant > kMaxDigits) return std::nullopt;
    }
    d.Digits = d.Digits * 10 + static_cast<unsigned>(c - '0');
  }
  if (digitsSeen == 0) return std::nullopt;
  // "1.50" becomes 15 with one fraction digit, while "10" keeps its zero because Fraction is 0.
  while (fraction > 0 && d.Digits % 10 == 0) {
    d.Digits /= 10;
    --fraction;
  }
  d.Fraction = fraction;
  // Makes "-0" the same value as "0".
  if (d.Digits == 0) d.Negative = false;
  return d;
}

std::optional<std::int64_t> Decimal::ScaleRound(std::int32_t scale) const {
  if (scale < 1) return std::nullopt;
  // Digits < 10^28 and scale < 2^31, so the product stays below 2^127.
  const unsigned __int128 product = Digits * static_cast<unsigned __int128>(scale);
  const unsigned __int128 divisor = Pow10(Fraction);
  unsigned __int128 q = product / divisor;
  const unsigned __int128 r = product % divisor;
  // 1.25 at scale 10 is 1250 / 100: quotient 12, remainder 50, so 13. The sign comes last, so
  // -1.25 gives -13.
  if (r * 2 >= divisor && r != 0) ++q;
  if (q > static_cast<unsigned __int128>(INT64_MAX)) return std::nullopt;
  const auto v = static_cast<std::int64_t>(q);
  return Negative ? -v : v;
}

bool Decimal::SameValue(const Decimal& other) const {
  return Negative == other.Negative && Digits == other.Digits && Fraction == other.Fraction;
}

}  // namespace packtool
