/*
 * Checks a text-to-double parser that takes a whole string or nothing. Tables of inputs go through
 * Parse, which returns an optional: an empty one means the text was refused, while a number too
 * large or too small still yields a value, infinity or zero. The tests move from decimal forms to
 * refusals, special values, range limits and hexadecimal, where ParseHex is also called directly.
 */
#include "support/StrictDouble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace support {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(StrictDouble, ReadsPlainNumbers) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"1.5e3", 1500}, {"-.5", -0.5}, {"5.", 5},      {".5", 0.5},     {"+1", 1},
      {"0", 0},        {"1E-2", 0.01}, {"-0", -0.0},  {"12.25e+1", 122.5},
      {"35.123456789", 35.123456789},  {"007", 7},
  };
  for (const auto& c : cases) {
    const auto v = StrictDouble::Parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
    // -0.0 == 0.0 holds, so the equality check alone would let "-0" lose its sign.
    EXPECT_EQ(std::signbit(*v), std::signbit(c.value)) << c.text;
  }
}

TEST(StrictDouble, RefusesTextThatIsNotExactlyANumber) {
  // The split in "\xE3\x80\x80" "1" keeps the digit from being read as part of the hexadecimal
  // escape.
  const char* cases[] = {" 1",  "1 ",  "1\xC2\xA0", ("\xE3\x80\x80" "1"), "1,000", ".",    "1e",  "1e+",
                         "\xEF\xBC\x91", "",         "+",  "-",     "1.2.3", "1e5.0", "(1)", "$1",
                         "1_000", "++1", "1e--1", "e5", "1\n", "\t1", "0b1", "1d"};
  for (const char* text : cases) EXPECT_FALSE(StrictDouble::Parse(text).has_value()) << text;
  EXPECT_FALSE(StrictDouble::Parse(std::nullopt).has_value());
  // The explicit length 2 keeps the NUL in the view. Built from a plain C string, the view would
  // end before it and hold the valid text "1".
  EXPECT_FALSE(StrictDouble::Parse(std::string_view("1\0", 2)).has_value());
}

TEST(StrictDouble, InfinitiesAndNaN) {
  EXPECT_EQ(StrictDouble::Parse("INF"), kInf);
  EXPECT_EQ(StrictDouble::Parse("+infinity"), kInf);
  EXPECT_EQ(StrictDouble::Parse("-Infinity"), -kInf);
  EXPECT_EQ(StrictDouble::Parse("-inf"), -kInf);
  // NaN is unequal to itself, so the value is taken out and given to isnan instead of being
  // compared.
  EXPECT_TRUE(std::isnan(*StrictDouble::Parse("NaN")));
  EXPECT_TRUE(std::isnan(*StrictDouble::Parse("-nan")));
  EXPECT_FALSE(StrictDouble::Parse("infinit").has_value());
  EXPECT_FALSE(StrictDouble::Parse("nan1").has_value());
}

TEST(StrictDouble, OutOfRangeKeepsItsSign) {
  EXPECT_EQ(StrictDouble::Parse("1e400"), kInf);
  EXPECT_EQ(StrictDouble::Parse("-1e400"), -kInf);
  // This exponent does not fit in 32 bits, yet the decimal form gives infinity where the
  // hexadecimal form refuses the text.
  EXPECT_EQ(StrictDouble::Parse("123456789e99999999999999999999"), kInf);
  const auto tiny = StrictDouble::Parse("1e-400");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(*tiny, 0.0);
  EXPECT_FALSE(std::signbit(*tiny));
  const auto negTiny = StrictDouble::Parse("-1e-400");
  ASSERT_TRUE(negTiny);
  EXPECT_EQ(*negTiny, 0.0);
  EXPECT_TRUE(std::signbit(*negTiny));
  EXPECT_EQ(StrictDouble::Parse("0.0000001e-99999999999"), 0.0);
  // A zero mantissa stays zero whatever the exponent, so this must not become infinity.
  EXPECT_EQ(StrictDouble::Parse("0e99999"), 0.0);
  EXPECT_EQ(StrictDouble::Parse("4.9e-324"), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(StrictDouble::Parse("1.7976931348623157e308"), std::numeric_limits<double>::max());
}

TEST(StrictDouble, Hexadecimal) {
  struct Case {
    const char* text;
    double value;
  };
  // A point shifts by sixteenths: "-0x.8" is -(8/16) = -0.5, and "0x1.8p1" is 1.5 * 2 = 3.
  const Case cases[] = {{"0x1p4", 16},   {"-0x.8", -0.5}, {"0X1P-1", 0.5}, {"0x1.8p1", 3},
                        {"0xff", 255},   {"+0xA", 10},    {"0x1p+2", 4},   {"0x0p2000", 0},
                        {"0x1p-1074", std::numeric_limits<double>::denorm_min()}};
  for (const auto& c : cases) {
    const auto v = StrictDouble::Parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
  const char* bad[] = {"0x", "0x1p", "0x1g", "0x.p1", "0x1p1.5", "0x1p99999999999", "0x-1", "0x1.2.3"};
  for (const char* text : bad) EXPECT_FALSE(StrictDouble::Parse(text).has_value()) << text;
  // The exponent is a 32-bit integer that may carry blanks around it.
  EXPECT_EQ(StrictDouble::ParseHex("0x1p 3"), 8);
  EXPECT_EQ(StrictDouble::ParseHex("-0x2"), -2);
  EXPECT_FALSE(StrictDouble::ParseHex("0x1p").has_value());
  EXPECT_FALSE(StrictDouble::ParseHex("1p3").has_value());
}

}  // namespace
}  // namespace support
