/*
 * Pins the geoid grid arithmetic and the four-corner interpolation with hand-worked numbers,
 * without loading any data. A position first has to pass an area test, then is split into a row, a
 * column and two fractions, and the fractions weight the four surrounding values. The cell
 * fractions are compared bit for bit, so even a reordering of the floating-point operations shows
 * up as a failure.
 */
#include "engine/GeoidGrid.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "engine/CornerInterpolation.h"

namespace {

using engine::GeoidGrid::CellPosition;

// Compares representations, so a difference in the last bit fails and 0.0 does not match -0.0. The
// streamed decimals may look identical on failure.
void ExpectBits(double expected, double actual) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(expected), std::bit_cast<std::uint64_t>(actual))
      << "expected " << expected << " got " << actual;
}

// Expected rows, columns and fractions worked out separately in IEEE double
// arithmetic from the grid formulas.
TEST(GeoidGrid, CellsOfBothModels) {
  struct Case {
    bool model2024;
    double lat, lon;
    CellPosition expected;
  };
  // For latitude 35.6895 the 2024 row is (35.6895 - 15) * 60 = 1241.37, the 2011 row (35.6895 -
  // 20) / 0.016667 = 941.351. Both columns come to 787.668, but the fractions differ in their last
  // digits because the two models compute them differently.
  const Case cases[] = {
      {true, 35.6895, 139.6917, {1241, 787, 0.3699999999999193, 0.6679999999994379}},
      {false, 35.6895, 139.6917, {941, 787, 0.3511729765405107, 0.6679999999998927}},
      {true, 15, 120, {0, 0, 0, 0}},
      {true, 50, 140, {2100, 800, 0, 0}},
      // The 2011 spacing 0.016667 puts latitude 35 into row 899, not 900.
      {false, 35, 150, {899, 1200, 0.9820003599927531, 0}},
  };
  for (const auto& c : cases) {
    const CellPosition got = c.model2024 ? engine::GeoidGrid::Locate2024(c.lat, c.lon)
                                         : engine::GeoidGrid::Locate2011(c.lat, c.lon);
    EXPECT_EQ(got.Row, c.expected.Row) << c.lat << ", " << c.lon;
    EXPECT_EQ(got.Column, c.expected.Column) << c.lat << ", " << c.lon;
    ExpectBits(c.expected.T, got.T);
    ExpectBits(c.expected.U, got.U);
  }
}

// Points exactly on a border are inside. A NaN coordinate has to come out as outside, which holds
// as long as the test is written as comparisons that must succeed.
TEST(GeoidGrid, Areas) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(engine::GeoidGrid::InArea2024(15, 120));
  EXPECT_TRUE(engine::GeoidGrid::InArea2024(50, 160));
  EXPECT_FALSE(engine::GeoidGrid::InArea2024(50.0001, 140));
  EXPECT_FALSE(engine::GeoidGrid::InArea2024(14.9999, 140));
  EXPECT_FALSE(engine::GeoidGrid::InArea2024(nan, 140));
  EXPECT_FALSE(engine::GeoidGrid::InArea2024(35, nan));
  EXPECT_TRUE(engine::GeoidGrid::InArea2011(20, 150));
  EXPECT_FALSE(engine::GeoidGrid::InArea2011(35, 150.5));
  EXPECT_FALSE(engine::GeoidGrid::InArea2011(19.99, 135));
  EXPECT_FALSE(engine::GeoidGrid::InArea2011(nan, 140));
}

TEST(CornerInterpolation, CountsAndBilinear) {
  engine::FourCornerCorrections c;
  EXPECT_EQ(engine::CornerInterpolation::CountCornersWithData(c), 0);
  c.SouthWest = {1, 0};
  c.SouthEast = {0, -2};
  c.NorthWest = {0, 0};
  c.NorthEast = {3, 4};
  // A corner counts as soon as one component is non-zero, so {0, -2} counts and {0, 0} does not.
  // The zero corner still takes its share of the weight below.
  EXPECT_EQ(engine::CornerInterpolation::CountCornersWithData(c), 3);
  // At the corners the value is that corner's shift, in degrees.
  EXPECT_EQ(engine::CornerInterpolation::InterpolateDegrees(c, 0, 0), std::make_pair(1.0 / 3600, 0.0));
  EXPECT_EQ(engine::CornerInterpolation::InterpolateDegrees(c, 1, 1), std::make_pair(3.0 / 3600, 4.0 / 3600));
  // Centre: the mean of the four, (1 + 0 + 0 + 3) / 4 and (0 - 2 + 0 + 4) / 4.
  const auto centre = engine::CornerInterpolation::InterpolateDegrees(c, 0.5, 0.5);
  EXPECT_DOUBLE_EQ(centre.first * 3600, 1.0);
  EXPECT_DOUBLE_EQ(centre.second * 3600, 0.5);
  EXPECT_EQ(engine::GeoidGrid::Bilinear(1, 2, 3, 5, 0.5, 0.5), (1 + 2 + 3 + 5) / 4.0);
}

}  // namespace
