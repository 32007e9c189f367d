#pragma once
// Numbers of the calculation commands: rounding of JSON results, the number
// text of argument values, and fixed-decimal text of printed lines. Every
// calculation command uses these; none keeps its own copy.

#include <optional>
#include <string>
#include <string_view>

namespace tovc {

// v rounded to n decimals (0 to 22), halves away from zero: v × 10ⁿ (an
// exact power) rounded to an integer, divided by 10ⁿ. A magnitude of 1e16
// or more, and a value that is not finite, is returned unchanged. A zero
// result is +0, so no "-0" reaches a result.
double RoundAway(double v, int n);
// The same with halves to even (the point command, the national maxima).
double RoundEven(double v, int n);

// An argument's number: ASCII white space around, one sign, digits with at
// most one "." and an optional exponent (TovcArgs::IsNumber without its
// "Infinity" and "NaN"). None for anything else and for a value beyond the
// range of a double; the caller words the refusal.
std::optional<double> ReadNumber(std::string_view text);

// Fixed-decimal text with n decimals, the exact binary value rounded half
// away from zero (support::FormatFixed). A value that is not finite raises
// std::invalid_argument rather than printing "NaN" or "Infinity".
std::string F(int n, double v);

}  // namespace tovc
