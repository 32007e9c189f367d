#pragma once
// Fixed-decimal number text ("F2", "F7", ...), the one rule every writer of
// the system uses: the decimal expansion of the exact binary value, rounded
// half away from zero, never the locale.
//
//   0.125 -> "0.13", -0.125 -> "-0.13", 2.675 (binary 2.67499...) -> "2.67",
//   1e308 -> all 309 integer digits.
//
// The sign follows the value, as the reference platform writes it: -0.0 and
// negative values that round to zero keep their minus ("-0.00"). Non-finite
// values are written "NaN", "Infinity" and "-Infinity" (invariant symbols,
// whatever the number of decimals).
#include <cstddef>
#include <string>

namespace support {

// Largest number of decimals accepted.
inline constexpr int kMaxFixedDecimals = 100;

// Buffer size that always suffices for WriteFixed with `decimals` decimals:
// sign, 309 integer digits, point, decimals.
constexpr std::size_t FixedTextCapacity(int decimals) {
  return 1 + 309 + 1 + static_cast<std::size_t>(decimals < 0 ? 0 : decimals);
}

// Writes the text into [first, last) without a terminating NUL and returns
// the end of what was written, or nullptr when the range is too small
// (nothing useful is then left in it). Throws std::invalid_argument when
// decimals lies outside 0 to kMaxFixedDecimals. No heap allocation.
char* WriteFixed(char* first, char* last, double value, int decimals);

// Appends the text to out.
void AppendFixed(std::string& out, double value, int decimals);

// The text as a new string.
std::string FormatFixed(double value, int decimals);

// The same text for a coordinate written out (latitude, longitude, X, Y or
// a height): a value that rounds to zero is written without a minus
// ("0.000", never "-0.000"), so that a point on an axis never reads as one
// beside it. Other number texts keep the sign rule above.
void AppendCoordinate(std::string& out, double value, int decimals);
std::string FormatCoordinate(double value, int decimals);

}  // namespace support
