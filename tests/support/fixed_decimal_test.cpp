/*
 * Doubles are formatted with a fixed number of decimals and compared with exact texts. Rounding
 * works on the exact binary value, with halves going away from zero. FormatFixed keeps the sign of
 * a negative value that rounds to zero, while FormatCoordinate drops it. The writing and appending
 * forms are checked on the same kind of values, along with non-finite input, very large numbers,
 * short buffers and decimals out of range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "support/FixedDecimal.h"

namespace support {
namespace {

struct FixedCase {
  double value;
  int decimals;
  const char* text;
};

// Expected texts: Python's decimal module on the exact binary value with
// ROUND_HALF_UP (half away from zero).
TEST(FixedDecimal, RoundsExactBinaryValueHalfAwayFromZero) {
  // A true tie needs a value that binary holds exactly: 0.125 does and goes up to 0.13, whereas
  // 4.35 is stored slightly below and gives 4.3. 99.5 and -999.5 carry into a new leading digit,
  // so the length cannot be taken from the unrounded value.
  const FixedCase cases[] = {
      {0.125, 2, "0.13"},
      {-0.125, 2, "-0.13"},
      {2.675, 2, "2.67"},  // binary 2.67499...
      {1.005, 2, "1.00"},  // binary 1.00499...
      {9.995, 2, "9.99"},
      {4.35, 1, "4.3"},
      {0.05, 1, "0.1"},  // binary 0.05000000000000000277
      {0.5, 0, "1"},
      {1.5, 0, "2"},
      {2.5, 0, "3"},
      {-0.5, 0, "-1"},
      {9.5, 0, "10"},
      {99.5, 0, "100"},
      {-999.5, 0, "-1000"},
      {123456789.125, 2, "123456789.13"},
      {35.6812, 7, "35.6812000"},
      {139.7671, 7, "139.7671000"},
      {1234.5678, 3, "1234.568"},
      {1e-7, 7, "0.0000001"},
      {5e-8, 7, "0.0000000"},  // binary 4.99999...e-8
      {0.9999999995, 9, "0.999999999"},
      {0.1, 20, "0.10000000000000000555"},
      {0.1, 55, "0.1000000000000000055511151231257827021181583404541015625"},
      {1e21, 2, "1000000000000000000000.00"},
      {5e-324, 3, "0.000"},
      {0.0, 2, "0.00"},
      {0.0, 0, "0"},
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value << " F" << c.decimals;
  }
}

TEST(FixedDecimal, NegativeZeroKeepsItsSign) {
  EXPECT_EQ(FormatFixed(-0.0, 2), "-0.00");
  // The sign is that of the value before rounding, so it stays although no digit other than zero
  // is left.
  EXPECT_EQ(FormatFixed(-0.001, 2), "-0.00");
  EXPECT_EQ(FormatFixed(-0.4, 0), "-0");
}

TEST(FixedDecimal, CoordinateThatRoundsToZeroHasNoSign) {
  // The sign goes only when all the digits written are zero: -0.0004 gives "0.000", but -0.0005
  // rounds to "-0.001" and keeps it. Negative infinity is not affected.
  const FixedCase cases[] = {
      {-0.0, 3, "0.000"},           {-0.0004, 3, "0.000"},  {-0.0005, 3, "-0.001"},
      {-6e-17, 9, "0.000000000"},   {-0.4, 0, "0"},         {-1.5, 0, "-2"},
      {-1e-10, 9, "0.000000000"},   {0.0004, 3, "0.000"},   {-35000.0004, 3, "-35000.000"},
      {-std::numeric_limits<double>::infinity(), 3, "-Infinity"},
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(FormatCoordinate(c.value, c.decimals), c.text) << c.value << " F" << c.decimals;
  }
  std::string out = "Y=";
  AppendCoordinate(out, -0.0001, 2);
  EXPECT_EQ(out, "Y=0.00");
}

TEST(FixedDecimal, NonFiniteValuesUseInvariantSymbols) {
  EXPECT_EQ(FormatFixed(std::numeric_limits<double>::quiet_NaN(), 2), "NaN");
  // A NaN can carry a sign bit; it is not shown.
  EXPECT_EQ(FormatFixed(-std::numeric_limits<double>::quiet_NaN(), 2), "NaN");
  EXPECT_EQ(FormatFixed(std::numeric_limits<double>::infinity(), 3), "Infinity");
  EXPECT_EQ(FormatFixed(-std::numeric_limits<double>::infinity(), 0), "-Infinity");
}

TEST(FixedDecimal, HugeValuesAreExpandedExactly) {
  EXPECT_EQ(FormatFixed(1e308, 2),
            "100000000000000001097906362944045541740492309677311846336810682903157585404911491537"
            "163328978494688899061249669721172515611590283743140088328307009198146046031271664502"
            "933027185697489699588559043338384466165001178426897626212945177628091195786707458122"
            "783970171784415105291802893207873272974885715430223118336.00");
  const std::string lowest = FormatFixed(std::numeric_limits<double>::lowest(), kMaxFixedDecimals);
  // One sign, 309 digits before the point, the point itself and the decimals: the longest text a
  // finite double can need.
  EXPECT_EQ(lowest.size(), 1u + 309u + 1u + static_cast<std::size_t>(kMaxFixedDecimals));
  EXPECT_EQ(lowest.substr(0, 20), "-1797693134862315708");
}

TEST(FixedDecimal, WriteFixedReportsShortBuffers) {
  char buffer[8];
  char* end = WriteFixed(buffer, buffer + sizeof buffer, 12.345, 2);
  // Stops before a null end is used to build the string. The end pointer marks the length, so no
  // terminator is relied on.
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(std::string(buffer, end), "12.35");
  // "12.35" needs five characters and gets four. Below, "NaN" needs three and gets two, so the
  // non-finite texts obey the limit too.
  EXPECT_EQ(WriteFixed(buffer, buffer + 4, 12.345, 2), nullptr);
  EXPECT_EQ(WriteFixed(buffer, buffer + 2, std::nan(""), 2), nullptr);
}

TEST(FixedDecimal, AppendFixedAppends) {
  std::string out = "X=";
  AppendFixed(out, 1.5, 2);
  out += "m";
  EXPECT_EQ(out, "X=1.50m");
}

TEST(FixedDecimal, DecimalsOutOfRangeThrow) {
  EXPECT_THROW(FormatFixed(1.0, -1), std::invalid_argument);
  EXPECT_THROW(FormatFixed(1.0, kMaxFixedDecimals + 1), std::invalid_argument);
  // The limit itself is allowed; the two extra characters are the "1" and the point.
  EXPECT_EQ(FormatFixed(1.0, kMaxFixedDecimals).size(), 2u + kMaxFixedDecimals);
}

}  // namespace
}  // namespace support
