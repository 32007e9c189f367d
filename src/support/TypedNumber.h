#pragma once
// A number a person typed or handed over as text: blanks around it, an
// optional sign, digits with at most one point and an optional exponent.
// Grouping, hexadecimal, full-width digits, NaN, infinity and values beyond
// the range of a double are refused. Never the locale.

#include <optional>
#include <string_view>

namespace support {

std::optional<double> ReadTypedNumber(std::string_view text);

}  // namespace support
