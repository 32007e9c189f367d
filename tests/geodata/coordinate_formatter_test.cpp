/*
 * Checks how angles and plane coordinates become text and how loosely written degrees, minutes and
 * seconds are read back. On output the sign turns into a compass letter and the smallest shown
 * unit is rounded before the larger ones are settled. On input the numbers are picked out of the
 * surrounding text and combined, and the result is empty when no usable number is found. The
 * functions are called statically with plain values, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "geodata/CoordinateFormatter.h"

namespace geodata {
namespace {

// The first argument selects N/S over E/W. The choice follows value < 0 and not the sign bit, so
// -0.0 is N, yet -1e-300 is S although it would print as zero.
TEST(CoordinateFormatter, Direction) {
  EXPECT_EQ(CoordinateFormatter::Direction(true, -0.0), "N");
  EXPECT_EQ(CoordinateFormatter::Direction(true, 0.0), "N");
  EXPECT_EQ(CoordinateFormatter::Direction(true, -1e-300), "S");
  EXPECT_EQ(CoordinateFormatter::Direction(false, -0.0), "E");
  EXPECT_EQ(CoordinateFormatter::Direction(false, -139.0), "W");
}

TEST(CoordinateFormatter, Split) {
  // Split works on the magnitude, so the sign is lost and has to come from Direction.
  const DmsParts p = CoordinateFormatter::Split(-35.5);
  EXPECT_EQ(p.Degrees, 35.0);
  EXPECT_EQ(p.Minutes, 30.0);
  EXPECT_EQ(p.Seconds, 0.0);
  const DmsParts q = CoordinateFormatter::Split(35.6812);
  EXPECT_EQ(q.Degrees, 35.0);
  EXPECT_EQ(q.Minutes, 40.0);
  // 0.6812 * 60 = 40.872 and 0.872 * 60 = 52.32. The tolerance is needed because 35.6812 has no
  // exact binary form.
  EXPECT_NEAR(q.Seconds, 52.32, 1e-9);
}

TEST(CoordinateFormatter, Texts) {
  EXPECT_EQ(CoordinateFormatter::ToDd(true, 35.6812), "35.6812000°N");
  EXPECT_EQ(CoordinateFormatter::ToDd(false, -139.7671), "139.7671000°W");
  EXPECT_EQ(CoordinateFormatter::ToDm(false, 139.7671), "139°46.026'E");
  EXPECT_EQ(CoordinateFormatter::ToDms(true, 35.6812), "35°40'52.320\"N");
  // Minutes and seconds are not padded with zeros, and the degree part 0 cannot carry the sign, so
  // the W has to.
  EXPECT_EQ(CoordinateFormatter::ToDms(false, -0.5), "0°30'0.000\"W");
}

TEST(CoordinateFormatter, RoundedUnitsCarry) {
  // Seconds and minutes are rounded first; 60.000 carries upwards.
  EXPECT_EQ(CoordinateFormatter::ToDms(true, 35.99999999), "36°0'0.000\"N");
  // 0.99999999 * 60 = 59.9999994 rounds to 60.000, which becomes one more degree instead of being
  // printed as 60 minutes.
  EXPECT_EQ(CoordinateFormatter::ToDm(true, 35.99999999), "36°0.000'N");
  // Rounding acts on the magnitude, so a western longitude moves away from zero, up to 140.
  EXPECT_EQ(CoordinateFormatter::ToDms(false, -139.99999999), "140°0'0.000\"W");
  // Seconds 59.99976 round to 60.000 and carry into the minutes.
  EXPECT_EQ(CoordinateFormatter::ToDms(true, 35.5166666), "35°31'0.000\"N");
  // Just below the carry.
  EXPECT_EQ(CoordinateFormatter::ToDms(true, 35.9999998), "35°59'59.999\"N");
  // 0.99999 * 60 = 59.9994 rounds to 59.999 and does not carry.
  EXPECT_EQ(CoordinateFormatter::ToDm(true, 35.99999), "35°59.999'N");
}

TEST(CoordinateFormatter, Format) {
  EXPECT_EQ(CoordinateFormatter::Format(1, 35.6812, 139.7671), "35.6812000°N, 139.7671000°E");
  // The modes 7 and 0 both give the degrees, minutes and seconds form.
  EXPECT_EQ(CoordinateFormatter::Format(7, 35.6812, 139.7671), "35°40'52.320\"N, 139°46'1.560\"E");
  EXPECT_EQ(CoordinateFormatter::Format(0, 35.6812, 139.7671), "35°40'52.320\"N, 139°46'1.560\"E");
  EXPECT_EQ(CoordinateFormatter::Format(CoordinateDisplayMode::DegMin, -35.5, -139.7671),
            "35°30.000'S, 139°46.026'W");
}

TEST(CoordinateFormatter, FormatPlaneRectangular) {
  // 2.125 is exact in binary, so this pins halves going away from zero; rounding to even would
  // give -2.12.
  EXPECT_EQ(CoordinateFormatter::FormatPlaneRectangular(1.5, -2.125), "X=1.50m, Y=-2.13m");
  EXPECT_EQ(CoordinateFormatter::FormatPlaneRectangular(1.5, std::nullopt), "---");
  // Values that round to zero lose their minus sign.
  EXPECT_EQ(CoordinateFormatter::FormatPlaneRectangular(-0.001, -0.0), "X=0.00m, Y=0.00m");
  EXPECT_EQ(CoordinateFormatter::FormatPlaneRectangular(std::nullopt, 1.5), "---");
  EXPECT_EQ(CoordinateFormatter::FormatPlaneRectangular(-35367.230136, -5995.185166),
            "X=-35367.23m, Y=-5995.19m");
}

TEST(CoordinateFormatter, ParseDms) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // 35 + 30/60 + 36/3600 = 35.51. Missing minutes or seconds count as zero, and a fourth number is
  // ignored. Words without a number are passed over, but "35,5" and "35.5.1" give nothing rather
  // than a 35 taken from their front.
  const Case cases[] = {
      {"35 30 36", 35.51},
      {"35°30'", 35.5},
      {"35°30'36\"N", 35.51},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"N E", std::nullopt},
      {"35 30 36 99", 35.51},
      {"35", 35.0},
      {"35.5", 35.5},
      {"+35 30", 35.5},
      {"3.5e1 30", 35.5},
      {"35:30:36", 35.51},
      {"  35   30  ", 35.5},
      {"N 35 x 30", 35.5},
      {"nan 35", 35.0},  // no invariant number grammar for NaN words
      {"Infinity 1", 1.0},
      {"35,5", std::nullopt},  // no thousands or comma decimals
      {"35.5.1", std::nullopt},
      {"1e", std::nullopt},
      {".5", 0.5},
      {"5.", 5.0},
      {"\xE3\x80\x80"
       "35\xE3\x80\x80 30",
       35.5},  // ideographic spaces trimmed
  };
  for (const Case& c : cases) {
    const std::optional<double> got = CoordinateFormatter::ParseDms(c.text);
    // Has to stop the test on a mismatch, since both optionals are dereferenced below.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (got) {
      EXPECT_NEAR(*got, *c.value, 1e-12) << c.text;
    }
  }
}

// A minus on the degrees covers the whole angle: "-35 30 36" is -(35 + 0.5 + 0.01), not -34.49.
// For "-0 30" this needs the sign bit, as -0.0 < 0 is false.
TEST(CoordinateFormatter, ParseDmsSignCarriesToWholeAngle) {
  EXPECT_NEAR(*CoordinateFormatter::ParseDms("-35 30 0"), -35.5, 1e-12);
  EXPECT_NEAR(*CoordinateFormatter::ParseDms("-0 30"), -0.5, 1e-12);
  EXPECT_NEAR(*CoordinateFormatter::ParseDms("-35 30 36"), -35.51, 1e-12);
  // The trailing S does not negate a second time.
  EXPECT_NEAR(*CoordinateFormatter::ParseDms("-35°30'36\"S"), -35.51, 1e-12);
  // A minus on the minutes affects just that part: 35 - 0.5 = 34.5.
  EXPECT_NEAR(*CoordinateFormatter::ParseDms("35 -30"), 34.5, 1e-12);
  EXPECT_TRUE(std::signbit(*CoordinateFormatter::ParseDms("-0")));
}

// Overflow gives infinity and underflow zero instead of an empty result, even when the exponent is
// too long for an integer type. A caller has to check the range itself.
TEST(CoordinateFormatter, ParseDmsOutOfRangeNumbers) {
  EXPECT_EQ(*CoordinateFormatter::ParseDms("1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(*CoordinateFormatter::ParseDms("-1e999"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(*CoordinateFormatter::ParseDms("1e-999"), 0.0);
  EXPECT_EQ(*CoordinateFormatter::ParseDms("0.001e-999999999999999999999"), 0.0);
  EXPECT_EQ(*CoordinateFormatter::ParseDms("1e999999999999999999999"),
            std::numeric_limits<double>::infinity());
  // A zero mantissa stays zero whatever the exponent.
  EXPECT_EQ(*CoordinateFormatter::ParseDms("0e999999"), 0.0);
}

}  // namespace
}  // namespace geodata
