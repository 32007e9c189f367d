#include "geodata/QuakeMeters.h"

#include <gtest/gtest.h>

namespace {

// Expected values: the GRS80 meridian and parallel radii worked out
// independently in python3 from the ellipsoid's constants.
TEST(QuakeMeters, OneSecondAtTheEquator) {
  const auto m = geodata::Grs80ArcSecondsToMeters(0.0, 1.0, 1.0);
  EXPECT_NEAR(m.North, 30.715076616096553, 1e-9);
  EXPECT_NEAR(m.East, 30.922080775909325, 1e-9);
}

TEST(QuakeMeters, SignsFollowTheShift) {
  const auto m = geodata::Grs80ArcSecondsToMeters(35.68333333333334, -0.3, 0.4);
  EXPECT_NEAR(m.North, -9.246095112701509, 1e-9);
  EXPECT_NEAR(m.East, 10.058085409150785, 1e-9);
}

TEST(QuakeMeters, ZeroShiftIsZero) {
  const auto m = geodata::Grs80ArcSecondsToMeters(45.0, 0.0, 0.0);
  EXPECT_EQ(m.North, 0.0);
  EXPECT_EQ(m.East, 0.0);
}

}  // namespace
