#include "geodata/CoordinateFormatter.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "support/FixedDecimal.h"
#include "support/Text.h"

namespace geodata {
namespace {

// Whether a minutes or seconds text rounded to three decimals reached 60, so
// that the unit must carry into the next larger one.
bool RoundsToSixty(const std::string& text) {
  // |value| < 60 before rounding, so the text is at most "60.000".
  return text == "60.000";
}

// Whole degrees or minutes (integer-valued doubles) without a fraction.
void AppendWhole(std::string& out, double value) { support::AppendFixed(out, value, 0); }

// The invariant float grammar: optional sign, digits with at most one point
// (at least one digit), optional exponent with optional sign and digits.
std::optional<double> ParseInvariantDouble(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  const std::size_t numberStart = i;
  std::size_t digits = 0;
  bool point = false;
  bool nonZero = false;
  long long pointPosition = 0;  // digits before the point
  long long firstNonZero = -1;  // index among all digits of the first non-zero one
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (c != '0' && !nonZero) {
        nonZero = true;
        firstNonZero = static_cast<long long>(digits);
      }
      ++digits;
      if (!point) ++pointPosition;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    bool expNegative = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
      expNegative = s[j] == '-';
      ++j;
    }
    const std::size_t expStart = j;
    for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j) {
      if (exponent < 1000000000) exponent = exponent * 10 + (s[j] - '0');
    }
    if (j == expStart) return std::nullopt;
    if (expNegative) exponent = -exponent;
    i = j;
  }
  if (i != s.size()) return std::nullopt;

  double value = 0;
  const std::string_view body = s.substr(numberStart);
  const auto res = std::from_chars(body.data(), body.data() + body.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: overflow gives infinity, underflow zero,
    // as the reference platform reads such text. The decimal magnitude is
    // the position of the first non-zero digit relative to the point plus the
    // exponent.
    const long long magnitude = pointPosition - firstNonZero + exponent;
    value = (nonZero && magnitude > 0) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

std::string_view CoordinateFormatter::Direction(bool isLatitude, double value) {
  if (isLatitude) return value >= 0 ? "N" : "S";
  return value >= 0 ? "E" : "W";
}

DmsParts CoordinateFormatter::Split(double value) {
  const double a = std::fabs(value);
  const double degrees = std::trunc(a);
  const double f = (a - degrees) * 60.0;
  const double minutes = std::trunc(f);
  const double seconds = (f - minutes) * 60.0;
  return {degrees, minutes, seconds};
}

std::string CoordinateFormatter::ToDd(bool isLatitude, double value) {
  std::string out;
  support::AppendFixed(out, std::fabs(value), 7);
  out += "°";
  out += Direction(isLatitude, value);
  return out;
}

std::string CoordinateFormatter::ToDm(bool isLatitude, double value) {
  const double a = std::fabs(value);
  double degrees = std::trunc(a);
  std::string minutes = support::FormatFixed((a - degrees) * 60.0, 3);
  if (RoundsToSixty(minutes)) {
    degrees += 1.0;
    minutes = "0.000";
  }
  std::string out;
  AppendWhole(out, degrees);
  out += "°";
  out += minutes;
  out += '\'';
  out += Direction(isLatitude, value);
  return out;
}

std::string CoordinateFormatter::ToDms(bool isLatitude, double value) {
  DmsParts parts = Split(value);
  std::string seconds = support::FormatFixed(parts.Seconds, 3);
  if (RoundsToSixty(seconds)) {
    seconds = "0.000";
    parts.Minutes += 1.0;
    if (parts.Minutes >= 60.0) {
      parts.Minutes = 0.0;
      parts.Degrees += 1.0;
    }
  }
  std::string out;
  AppendWhole(out, parts.Degrees);
  out += "°";
  AppendWhole(out, parts.Minutes);
  out += '\'';
  out += seconds;
  out += '"';
  out += Direction(isLatitude, value);
  return out;
}

std::string CoordinateFormatter::Format(CoordinateDisplayMode mode, double latitude,
                                        double longitude) {
  std::string out;
  switch (mode) {
    case CoordinateDisplayMode::Decimal:
      out = ToDd(true, latitude);
      out += ", ";
      out += ToDd(false, longitude);
      break;
    case CoordinateDisplayMode::DegMin:
      out = ToDm(true, latitude);
      out += ", ";
      out += ToDm(false, longitude);
      break;
    default:
      out = ToDms(true, latitude);
      out += ", ";
      out += ToDms(false, longitude);
      break;
  }
  return out;
}

std::string CoordinateFormatter::FormatPlaneRectangular(std::optional<double> x,
                                                        std::optional<double> y) {
  if (!x || !y) return "---";
  std::string out = "X=";
  support::AppendCoordinate(out, *x, 2);
  out += "m, Y=";
  support::AppendCoordinate(out, *y, 2);
  out += 'm';
  return out;
}

std::optional<double> CoordinateFormatter::ParseDms(std::string_view text) {
  double numbers[3] = {0, 0, 0};
  int count = 0;
  std::size_t pos = 0;
  while (pos <= text.size() && count < 3) {
    // Find the next separator: blank, ':', '\'', '"' or the degree sign.
    std::size_t end = pos;
    std::size_t sepLength = 0;
    while (end < text.size()) {
      const char c = text[end];
      if (c == ' ' || c == ':' || c == '\'' || c == '"') {
        sepLength = 1;
        break;
      }
      if (text.compare(end, 2, "°") == 0) {
        sepLength = 2;
        break;
      }
      ++end;
    }
    const std::string_view piece = support::TrimWhiteSpace(text.substr(pos, end - pos));
    if (!piece.empty()) {
      const std::optional<double> number = ParseInvariantDouble(piece);
      if (number && !std::isnan(*number)) numbers[count++] = *number;
    }
    if (sepLength == 0) break;
    pos = end + sepLength;
  }
  if (count == 0) return std::nullopt;
  const double first = numbers[0];
  const double minutesTerm = numbers[1] / 60.0;
  if (std::signbit(first)) {
    // A sign on the degrees belongs to the whole angle.
    double magnitude = -first + minutesTerm;
    if (count >= 3) magnitude += numbers[2] / 3600.0;
    return -magnitude;
  }
  double result = first + minutesTerm;
  if (count >= 3) result += numbers[2] / 3600.0;
  return result;
}

}  // namespace geodata
