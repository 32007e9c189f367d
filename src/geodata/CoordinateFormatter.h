#pragma once
// Plain-text latitude and longitude of the screens and reports. Numbers are
// written with invariant rules (FixedDecimal.h), never the user's locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace geodata {

// The form CoordinateFormatter::Format writes; any other value counts as Dms.
enum class CoordinateDisplayMode : std::int32_t {
  Dms = 0,      // degrees, minutes and seconds
  Decimal = 1,  // decimal degrees
  DegMin = 2,   // degrees and decimal minutes
};

// Degrees, minutes and seconds of an absolute value. The integer parts stay
// doubles so that no huge or non-finite value is ever cast to an integer.
struct DmsParts {
  double Degrees;
  double Minutes;
  double Seconds;
  bool operator==(const DmsParts&) const = default;
};

struct CoordinateFormatter {
  // "N" for a latitude >= 0, else "S"; "E" for a longitude >= 0, else "W"
  // (-0.0 counts as zero; NaN as negative).
  static std::string_view Direction(bool isLatitude, double value);

  static DmsParts Split(double value);

  // "35.6812000°N": |value| with seven decimals.
  static std::string ToDd(bool isLatitude, double value);
  // "139°46.026'E": whole degrees and minutes with three decimals. Minutes
  // that round to 60.000 carry into the degrees.
  static std::string ToDm(bool isLatitude, double value);
  // "35°40'52.320\"N": whole degrees, whole minutes, seconds with three
  // decimals. Seconds that round to 60.000 carry into minutes and degrees.
  static std::string ToDms(bool isLatitude, double value);

  // Latitude and longitude in the given form, joined by ", ".
  static std::string Format(CoordinateDisplayMode mode, double latitude, double longitude);
  static std::string Format(int mode, double latitude, double longitude) {
    return Format(static_cast<CoordinateDisplayMode>(mode), latitude, longitude);
  }

  // "X=1.50m, Y=-2.13m" when both are present, otherwise "---".
  static std::string FormatPlaneRectangular(std::optional<double> x, std::optional<double> y);

  // Decimal degrees from text such as "35 30 36", "35°30'" or
  // "35°30'36\"N". Pieces between blanks, ':', '°', '\'' and '"' that are no
  // number are skipped; the first three numbers are degrees, minutes and
  // seconds. A negative degree number (also "-0") makes the whole value
  // negative. None when the text holds no number.
  static std::optional<double> ParseDms(std::string_view text);
};

}  // namespace geodata
