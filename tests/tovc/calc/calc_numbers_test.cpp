/*
 * Checks the number helpers for calculations: rounding to a count of decimals in two tie modes,
 * strict reading of numbers, and text with fixed decimals. The expectations centre on binary ties,
 * negative zero, overflow and non-finite values, where a small change in method would alter
 * printed results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tovc/calc/CalcNumbers.h"

namespace tovc {
namespace {

TEST(CalcNumbers, RoundingModes) {
  // 2.5 and -2.5 are exact ties: away from zero against to even.
  EXPECT_EQ(RoundAway(2.5, 0), 3.0);
  // The tie goes to the even neighbour: 2.5 gives 2, while 3.5 below gives 4.
  EXPECT_EQ(RoundEven(2.5, 0), 2.0);
  EXPECT_EQ(RoundAway(-2.5, 0), -3.0);
  EXPECT_EQ(RoundEven(-2.5, 0), -2.0);
  EXPECT_EQ(RoundEven(3.5, 0), 4.0);
  // 1.0005 × 1000 is 1000.5 exactly in binary arithmetic.
  EXPECT_EQ(RoundAway(1.0005, 3), 1.001);
  EXPECT_EQ(RoundAway(403826.686058841, 3), 403826.686);
  EXPECT_EQ(RoundAway(255.641385939, 8), 255.64138594);
  // No negative zero.
  for (const double v : {-0.0, -1e-12, -0.0004}) {
    // The sign bit is tested because -0.0 == 0.0 holds and EXPECT_EQ would not notice it.
    EXPECT_FALSE(std::signbit(RoundAway(v, 3))) << v;
    EXPECT_FALSE(std::signbit(RoundEven(v, 3))) << v;
  }
  // Large and non-finite values pass unchanged.
  EXPECT_EQ(RoundAway(1e16 + 2, 3), 1e16 + 2);
  EXPECT_EQ(RoundEven(-3e20, 9), -3e20);
  EXPECT_TRUE(std::isnan(RoundAway(std::nan(""), 3)));
  EXPECT_EQ(RoundAway(std::numeric_limits<double>::infinity(), 3), std::numeric_limits<double>::infinity());
  EXPECT_THROW(RoundAway(1, -1), std::invalid_argument);
  EXPECT_THROW(RoundEven(1, 23), std::invalid_argument);
}

TEST(CalcNumbers, ReadNumber) {
  const std::vector<std::pair<std::string, double>> good{
      {"35.681236", 35.681236}, {" +1.5e3 ", 1500.0}, {"-0.25", -0.25}, {".5", 0.5}, {"5.", 5.0}, {"\t7\n", 7.0}};
  for (const auto& [text, value] : good) EXPECT_EQ(ReadNumber(text), std::optional<double>(value)) << text;
  // Stricter than TovcArgs::IsNumber, which accepts "Infinity" and "NaN". "1e999" has valid syntax
  // but overflows a double, so it is refused and not read as infinity.
  for (const std::string text : {"", " ", "abc", "1,5", "0x10", "1e", "--1", "+-1", "1.2.3", "Infinity", "-inf",
                                 "NaN", "1e999", "-1e400", "1 000", "１"}) {
    EXPECT_FALSE(ReadNumber(text)) << text;
  }
}

TEST(CalcNumbers, FixedText) {
  EXPECT_EQ(F(3, 403826.686), "403826.686");
  // RoundAway(1.0005, 3) is 1.001 because its scaling lands on the tie, so the two expectations
  // differ on purpose.
  EXPECT_EQ(F(3, 1.0005), "1.000");  // the binary value lies below the tie
  EXPECT_EQ(F(6, -0.01304379), "-0.013044");
  EXPECT_EQ(F(9, 0.9999), "0.999900000");
  EXPECT_EQ(F(4, 0.0), "0.0000");
  EXPECT_THROW(F(3, std::nan("")), std::invalid_argument);
  EXPECT_THROW(F(3, -std::numeric_limits<double>::infinity()), std::invalid_argument);
}

}  // namespace
}  // namespace tovc
