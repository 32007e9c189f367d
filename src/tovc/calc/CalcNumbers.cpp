/*
 * Rounds computed values, reads numbers from argument text and writes fixed-decimal text for the
 * calculation commands. RoundAway and RoundEven differ just in the integer step they hand to
 * Round: 2.5 at n = 0 gives 3 from the one and 2 from the other. The functions share no state
 * beyond the constant table of powers.
 */
#include "tovc/calc/CalcNumbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "support/FixedDecimal.h"
#include "tovc/TovcArgs.h"

namespace tovc {
namespace {

// Powers of ten that a double holds exactly.
constexpr std::array<double, 23> kPowers{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

template <typename ToInteger>
double Round(double v, int n, ToInteger toInteger) {
  if (n < 0 || n >= static_cast<int>(kPowers.size())) throw std::invalid_argument("小数の桁数が範囲外です");
  // The negated comparison lets NaN leave here too; from 2^53 (about 9.0e15) up, a double has no
  // fraction left to round.
  if (!(std::fabs(v) < 1e16)) return v;
  const double scale = kPowers[static_cast<std::size_t>(n)];
  const double r = toInteger(v * scale) / scale;
  // -0.0 == 0 holds, so -0.4 at n = 0 gives +0.
  return r == 0 ? 0.0 : r;
}

bool IsArgumentBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

double RoundAway(double v, int n) {
  return Round(v, n, [](double x) { return std::round(x); });
}

double RoundEven(double v, int n) {
  return Round(v, n, [](double x) { return std::nearbyint(x); });
}

std::optional<double> ReadNumber(std::string_view text) {
  if (!TovcArgs::IsNumber(text)) return std::nullopt;
  while (IsArgumentBlank(text.front())) text.remove_prefix(1);
  while (IsArgumentBlank(text.back())) text.remove_suffix(1);
  // std::from_chars accepts a leading minus but no plus.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string F(int n, double v) {
  if (!std::isfinite(v)) throw std::invalid_argument("有限でない数値は書けません");
  return support::FormatFixed(v, n);
}

}  // namespace tovc
