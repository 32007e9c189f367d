/*
 * Turns text into a double by fixed rules that do not depend on the locale, and gives an empty
 * optional for text it does not accept. Parse turns away empty text and white space at either end,
 * then tries the words for infinity and not-a-number, then the hexadecimal form, and leaves the
 * rest to ParseDecimal. ParseHex gets the lower-cased text, because its digit test knows only
 * lower-case letters, and hands its power of two to ParseInt32.
 */
#include "support/StrictDouble.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "support/Text.h"

namespace support {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Needs non-empty text, since size() - 1 would wrap on an empty one; Parse checks this first. A
// broken sequence at the end gives U+FFFD, which is not white space.
char32_t LastCodePoint(std::string_view text) {
  std::size_t start = text.size() - 1;
  // Step back over at most three continuation bytes to the sequence start.
  for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++k) --start;
  std::size_t pos = start;
  const char32_t cp = NextCodePoint(text, pos);
  return pos == text.size() ? cp : 0xFFFD;
}

// Decimal number: [+-] (digits [. digits?] | . digits) ([eE] [+-] digits)?
std::optional<double> ParseDecimal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t numberStart = i;
  std::size_t intDigits = 0, fracDigits = 0;
  // Decimal position of the first non-zero digit relative to the point, used
  // only to tell overflow from underflow when the value is out of range.
  std::int64_t firstNonZero = 0;
  bool seenNonZero = false;
  while (i < text.size() && IsDigit(text[i])) {
    if (!seenNonZero && text[i] != '0') {
      seenNonZero = true;
      firstNonZero = 0;
    }
    if (seenNonZero) ++firstNonZero;
    ++intDigits;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      if (!seenNonZero) {
        // Each zero after the point counts one down, and the first other digit takes its own step
        // back. 0.001 gives -2, matching its size of 10^(-2 - 1); 123.4 gives 3.
        --firstNonZero;
        if (text[i] != '0') {
          seenNonZero = true;
          ++firstNonZero;
        }
      }
      ++fracDigits;
      ++i;
    }
  }
  // Refuses a lone sign or point; one digit on either side of the point is enough, so 5. and .5
  // both pass.
  if (intDigits == 0 && fracDigits == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      expNegative = text[i] == '-';
      ++i;
    }
    if (i >= text.size() || !IsDigit(text[i])) return std::nullopt;
    while (i < text.size() && IsDigit(text[i])) {
      // Past this bound digits are still consumed but no longer added, so the exponent stays below
      // 10^10 and cannot overflow however long the text is.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (expNegative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  // from_chars takes no leading "+"; the sign is applied afterwards so that
  // out-of-range results keep it.
  const char* first = text.data() + numberStart;
  const char* last = text.data() + text.size();
  double value = 0;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // 1e400 has firstNonZero 1, and 1 + 400 > 0 gives infinity; 1e-400 gives 1 - 400 = -399 and so
    // zero.
    if (!seenNonZero) {
      value = 0;
    } else {
      // The magnitude is about 10^(firstNonZero + exponent - 1).
      value = firstNonZero + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
  } else if (ec != std::errc() || ptr != last) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

bool IsHexDigit(char c, int& digit) {
  if (c >= '0' && c <= '9') {
    digit = c - '0';
    return true;
  }
  if (c >= 'a' && c <= 'f') {
    digit = c - 'a' + 10;
    return true;
  }
  return false;
}

bool IsIntegerBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A 32-bit signed integer with optional surrounding blanks and sign.
std::optional<std::int32_t> ParseInt32(std::string_view text) {
  std::size_t i = 0, end = text.size();
  while (i < end && IsIntegerBlank(text[i])) ++i;
  while (end > i && IsIntegerBlank(text[end - 1])) --end;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == end) return std::nullopt;
  std::int64_t value = 0;
  for (; i < end; ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Stops before value can overflow, yet lets 2147483648 pass, which is valid with a minus sign;
    // the range check below refuses it without one.
    if (value > std::int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

// For -0x1.8p3 the mantissa is 1 + 8/16 = 1.5, ldexp multiplies it by 2^3 to 12, and the sign
// makes it -12.
std::optional<double> StrictDouble::ParseHex(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.size() < 2 || text[0] != '0' || text[1] != 'x') return std::nullopt;
  text.remove_prefix(2);

  const std::size_t p = text.find('p');
  const std::string_view mantissa = text.substr(0, p);
  // Without a p the power is zero. With a p and nothing after it, ParseInt32 gets empty text and
  // the whole number is refused.
  const std::string_view exponentText = p == std::string_view::npos ? std::string_view("0") : text.substr(p + 1);
  const std::size_t dot = mantissa.find('.');
  const std::string_view intDigits = mantissa.substr(0, dot);
  // Only the first point splits the mantissa; a second one stays in fracDigits, where IsHexDigit
  // refuses it.
  const std::string_view fracDigits = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
  if (intDigits.empty() && fracDigits.empty()) return std::nullopt;

  double value = 0;
  int digit = 0;
  for (const char c : intDigits) {
    if (!IsHexDigit(c, digit)) return std::nullopt;
    value = value * 16 + digit;
  }
  double scale = 1;
  for (const char c : fracDigits) {
    if (!IsHexDigit(c, digit)) return std::nullopt;
    scale /= 16;
    value += digit * scale;
  }
  const auto exponent = ParseInt32(exponentText);
  if (!exponent) return std::nullopt;
  // ldexp scales exactly (0 × 2^2000 stays 0 instead of becoming NaN).
  value = std::ldexp(value, *exponent);
  return negative ? -value : value;
}

std::optional<double> StrictDouble::Parse(std::optional<std::string_view> maybeText) {
  if (!maybeText || maybeText->empty()) return std::nullopt;
  const std::string_view text = *maybeText;
  std::size_t pos = 0;
  if (IsWhiteSpace(NextCodePoint(text, pos)) || IsWhiteSpace(LastCodePoint(text))) return std::nullopt;

  const std::string lower = ToLowerInvariant(text);
  if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity")
    return std::numeric_limits<double>::infinity();
  if (lower == "-inf" || lower == "-infinity") return -std::numeric_limits<double>::infinity();
  // The sign of a NaN is accepted but dropped.
  if (lower == "nan" || lower == "+nan" || lower == "-nan") return std::numeric_limits<double>::quiet_NaN();
  if (lower.starts_with("0x") || lower.starts_with("-0x") || lower.starts_with("+0x")) return ParseHex(lower);
  return ParseDecimal(text);
}

}  // namespace support
