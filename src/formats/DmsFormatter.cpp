/*
 * Converts between angle texts and decimal degrees. Parse and DetectFormat first try the text as
 * one plain number, where the count of integer digits tells packed degrees, minutes and seconds
 * from packed degrees and minutes; other texts are split at separators. Format goes the other way
 * by rounding to a whole count of the smallest unit first and taking the fields from that count,
 * so a carry reaches minutes and degrees. The functions share no state.
 */
#include "formats/DmsFormatter.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "formats/CsvParser.h"
#include "support/FixedDecimal.h"
#include "support/StrictDouble.h"

namespace formats {
namespace {

using geodata::DmsSubFormat;

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The separators of the blank, colon and mark forms.
bool IsAngleSeparator(char32_t cp) {
  // The three forms use one separator set, so Parse need not know which of them it has: 35:30:15
  // and 35°30'15" split into the same numbers.
  return cp == U' ' || cp == U':' || cp == U'°' || cp == U'\'' || cp == U'"' || cp == U'\u2032' || cp == U'\u2033';
}

// An unsigned integer with at least `width` digits ("00" format).
void AppendPadded(std::string& out, std::int64_t value, int width) {
  const std::string digits = std::to_string(value);
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out.push_back('0');
  out += digits;
}

// A non-negative fraction with two integer digits at least and `decimals`
// decimals ("00.000" / "00.0000"), through the shared fixed-decimal rule.
void AppendPaddedFixed(std::string& out, double value, int decimals) {
  // Formats first and pads afterwards, so the width is judged on the rounded text: 5.25 with three
  // decimals becomes "05.250".
  const std::string text = support::FormatFixed(value, decimals);
  const std::size_t point = text.find('.');
  const std::size_t intDigits = point == std::string::npos ? text.size() : point;
  for (std::size_t i = intDigits; i < 2; ++i) out.push_back('0');
  out += text;
}

// |v| * scale rounded half away from zero, or none when it does not fit a
// signed 64-bit count.
std::optional<std::int64_t> RoundedCount(double v, double scaleA, double scaleB) {
  if (!std::isfinite(v)) return std::nullopt;
  const double r = std::round(std::fabs(v) * scaleA * scaleB);
  // Written as a negated comparison so that a product that overflowed to infinity is refused too;
  // casting such a value would be undefined.
  if (!(r < 9223372036854775808.0)) return std::nullopt;  // 2^63
  return static_cast<std::int64_t>(r);
}

}  // namespace

std::string DmsFormatter::Description(DmsSubFormat f) {
  switch (f) {
    case DmsSubFormat::Compact: return "コンパクト(DDDMMSS.ssss)";
    case DmsSubFormat::Spaced: return "スペース区切り(DDD MM SS.ss)";
    case DmsSubFormat::Symbols: return "記号区切り(DDD°MM'SS.sss)";
    case DmsSubFormat::Nmea: return "度分(DDDMM.mmmm・NMEA)";
  }
  throw std::invalid_argument("f: DmsSubFormat value out of range: " + std::to_string(static_cast<int>(f)));
}

std::optional<int> DmsFormatter::IntegerDigits(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view first = text.substr(0, point);
  // A second point ends up in this part and is refused there as a non-digit, as is an exponent.
  const std::string_view second = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  bool anyDigit = false;
  for (std::string_view part : {first, second}) {
    for (char c : part) {
      if (!IsAsciiDigit(c)) return std::nullopt;
      anyDigit = true;
    }
  }
  // An empty text, a lone sign and a lone point all end here.
  if (!anyDigit) return std::nullopt;
  return static_cast<int>(first.size());
}

DmsSubFormat DmsFormatter::DetectFormat(std::string_view text) {
  text = CsvParser::TrimWhitespaces(text);
  if (support::StrictDouble::Parse(text)) {
    // "1394429.5" has seven integer digits and counts as Compact, "13944.5" has five and counts as
    // Nmea; shorter numbers fall through to Spaced.
    if (const auto n = IntegerDigits(text)) {
      if (*n >= 6) return DmsSubFormat::Compact;
      if (*n >= 4) return DmsSubFormat::Nmea;
    }
  }
  if (text.find("°") != std::string_view::npos || text.find_first_of("'\"") != std::string_view::npos) {
    return DmsSubFormat::Symbols;
  }
  return DmsSubFormat::Spaced;
}

std::optional<double> DmsFormatter::Parse(std::string_view text) {
  text = CsvParser::TrimWhitespaces(text);
  if (const auto value = support::StrictDouble::Parse(text)) {
    if (!std::isfinite(*value)) return std::nullopt;
    const auto n = IntegerDigits(text);
    if (!n || *n > 7) return std::nullopt;
    // The sign is read from the text and put back at the end, because the fields are split from
    // the absolute value.
    const bool negative = text.starts_with('-');
    const double d = std::fabs(*value);
    double result;
    // Degrees and minutes: "3530.5" gives 35 degrees and 30.5 minutes, about 35.50833.
    if (*n == 4 || *n == 5) {
      const auto degrees = static_cast<std::int64_t>(d) / 100;
      const double minutes = d - 100.0 * static_cast<double>(degrees);
      if (!(minutes < 60.0)) return std::nullopt;
      result = static_cast<double>(degrees) + minutes / 60.0;
    } else if (*n == 6 || *n == 7) {
      const auto f = static_cast<std::int64_t>(d);
      const std::int64_t degrees = f / 10000;
      // For 1394429.5 the whole part 1394429 gives 139 degrees, 13944 % 100 = 44 minutes and, with
      // the fraction added back, 29.5 seconds.
      const std::int64_t minutes = (f / 100) % 100;
      const double seconds = static_cast<double>(f % 100) + (d - static_cast<double>(f));
      if (!(minutes < 60) || !(seconds < 60.0)) return std::nullopt;
      result = static_cast<double>(degrees) + static_cast<double>(minutes) / 60.0 + seconds / 3600.0;
    } else {
      // Up to three integer digits are already decimal degrees; the limit of 180 applies to this
      // form.
      if (!(d <= 180.0)) return std::nullopt;
      return *value;
    }
    return negative ? -result : result;
  }

  bool negative = false;
  // The sign covers the whole angle, so it is taken off before splitting; a minus inside, as in
  // "35 -30", is refused below.
  if (text.starts_with('-')) {
    negative = true;
    text.remove_prefix(1);
  } else if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  std::vector<double> numbers;
  for (const std::string& piece : CsvParser::Split(text, IsAngleSeparator)) {
    const std::string_view part = CsvParser::TrimWhitespaces(piece);
    // Neighbouring separators and the closing seconds mark leave empty pieces, which do not count
    // as fields.
    if (part.empty()) continue;
    if (numbers.size() == 3) return std::nullopt;
    const auto number = support::StrictDouble::Parse(part);
    if (!number || !std::isfinite(*number) || *number < 0) return std::nullopt;
    numbers.push_back(*number);
  }
  // Seconds may be missing, minutes may not.
  if (numbers.size() < 2) return std::nullopt;
  const double degrees = numbers[0];
  const double minutes = numbers[1];
  const double seconds = numbers.size() == 3 ? numbers[2] : 0.0;
  if (!(minutes < 60.0) || !(seconds < 60.0)) return std::nullopt;
  const double result = degrees + minutes / 60.0 + seconds / 3600.0;
  return negative ? -result : result;
}

std::string DmsFormatter::Format(DmsSubFormat form, double degrees) {
  const bool nmea = form == DmsSubFormat::Nmea;
  // The count is in 1/10000 minute for Nmea and in 1/1000 second otherwise, matching the last
  // digit written. Rounding here, before the split, keeps a field from showing 60.
  const auto count = nmea ? RoundedCount(degrees, 60.0, 10000.0) : RoundedCount(degrees, 3600.0, 1000.0);
  if (!count) return {};
  const std::int64_t c = *count;
  std::string out;
  // A small negative value that rounds to zero is written without a sign.
  if (degrees < 0 && c != 0) out.push_back('-');
  if (nmea) {
    // One degree is 600000 counts: 21305000 gives 35 and a remainder of 305000, written as
    // "3530.5000".
    AppendPadded(out, c / 600000, 2);
    AppendPaddedFixed(out, static_cast<double>(c % 600000) / 10000.0, 4);
    return out;
  }
  const std::int64_t d = c / 3600000;
  // Whole minutes less those in the degrees: 503069500 counts give 139 degrees, 8384 - 8340 = 44
  // minutes and 29.5 seconds.
  const std::int64_t m = c / 60000 - 60 * d;
  const double s = static_cast<double>(c % 60000) / 1000.0;
  switch (form) {
    case DmsSubFormat::Compact:
      // Padding degrees to two digits gives six or seven integer digits for degrees below 1000,
      // which is how Parse recognises this form.
      AppendPadded(out, d, 2);
      AppendPadded(out, m, 2);
      AppendPaddedFixed(out, s, 3);
      break;
    case DmsSubFormat::Spaced:
      out += std::to_string(d);
      out.push_back(' ');
      AppendPadded(out, m, 2);
      out.push_back(' ');
      AppendPaddedFixed(out, s, 3);
      break;
    case DmsSubFormat::Symbols:
      out += std::to_string(d);
      out += "°";
      AppendPadded(out, m, 2);
      out.push_back('\'');
      AppendPaddedFixed(out, s, 3);
      out.push_back('"');
      break;
    default:
      break;  // an unknown form writes only the sign
  }
  return out;
}

}  // namespace formats
