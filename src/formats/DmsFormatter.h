#pragma once
// Angle texts of survey CSV files: reading degree-minute-second habits into
// decimal degrees, recognising which habit a sample uses, and writing decimal
// degrees back in that habit so a converted file keeps its notation.

#include <optional>
#include <string>
#include <string_view>

#include "geodata/DmsSubFormat.h"

namespace formats {

struct DmsFormatter {
  // "コンパクト(DDDMMSS.ssss)" and so on; std::invalid_argument naming "f"
  // for a value outside 0 to 3.
  static std::string Description(geodata::DmsSubFormat f);

  // Digits before the decimal point of a plain number text ("-12.5" -> 2,
  // ".5" -> 0); none when the text is not made of ASCII digits and one point.
  static std::optional<int> IntegerDigits(std::string_view text);

  // The form a sample value uses; a plain number of up to three integer
  // digits counts as Spaced.
  static geodata::DmsSubFormat DetectFormat(std::string_view text);

  // Decimal degrees of an angle text in any of the four forms, or none.
  static std::optional<double> Parse(std::string_view text);

  // The text of the degrees in the form, rounded half away from zero to the
  // form's last digit; the empty text for a value that is not finite or too
  // large to count in 64 bits.
  static std::string Format(geodata::DmsSubFormat form, double degrees);
};

}  // namespace formats
