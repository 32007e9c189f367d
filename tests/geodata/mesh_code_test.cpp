/*
 * Tests the conversion between latitude/longitude and Japanese grid square codes in both
 * directions. Code turns a point into digits, Bounds and LatLon turn digits back into a cell or a
 * point, and the last test chains both directions. Missing answers are empty optionals, so
 * presence is asserted before a result is dereferenced.
 */
#include "geodata/MeshCode.h"

#include <gtest/gtest.h>

#include <cmath>

using geodata::MeshCode;

namespace {

constexpr double kTol = 1e-12;

// 35.6812 x 1.5 = 53.5218 gives 53 and 139.7671 - 100 gives 39. The remainders times 8 give 4 and
// 6, and what is left of those times 10 gives 1 and 1. Halving the cell three times then picks 3
// (north-west), 2 (south-east) and 3.
TEST(MeshCodeTest, CodeAtEachLevel) {
  struct Case {
    int digits;
    const char* code;
  };
  // Tokyo Station; digits worked out by hand from the subdivision rules.
  for (const Case& c : {Case{4, "5339"}, Case{6, "533946"}, Case{8, "53394611"}, Case{9, "533946113"},
                        Case{10, "5339461132"}, Case{11, "53394611323"}}) {
    SCOPED_TRACE(c.digits);
    auto code = MeshCode::Code(c.digits, 35.6812, 139.7671);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, c.code);
  }
}

TEST(MeshCodeTest, CodeOutsideTheMeshAreaIsNone) {
  EXPECT_FALSE(MeshCode::Code(7, 35.6812, 139.7671));
  EXPECT_FALSE(MeshCode::Code(12, 35.6812, 139.7671));
  EXPECT_FALSE(MeshCode::Code(-1, 35.6812, 139.7671));
  // 200 - 100 = 100 would need three digits, and 99.999 - 100 is negative.
  EXPECT_FALSE(MeshCode::Code(8, 35.6812, 200));
  EXPECT_FALSE(MeshCode::Code(8, 35.6812, 99.999));
  EXPECT_FALSE(MeshCode::Code(8, -1, 139.7671));
  EXPECT_FALSE(MeshCode::Code(8, 90, 139.7671));
  EXPECT_FALSE(MeshCode::Code(8, NAN, 139.7671));
  EXPECT_FALSE(MeshCode::Code(8, 35.6812, INFINITY));
}

TEST(MeshCodeTest, CodeNoneWhereTheFirstPairWouldNeedThreeDigits) {
  // 70 x 1.5 = 105: a nine-digit "105400000" would name another cell.
  EXPECT_FALSE(MeshCode::Code(8, 70, 140));
  // 66.67 x 1.5 = 100.005, just past the limit.
  EXPECT_FALSE(MeshCode::Code(4, 66.67, 140));
  // Just below 66.666... the first pair is 99, still two digits.
  auto last = MeshCode::Code(4, 66.66, 140);
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, "9940");
}

TEST(MeshCodeTest, BoundsOfFirstAndThirdLevel) {
  auto third = MeshCode::Bounds("53394611");
  ASSERT_TRUE(third);
  // South is 53 / 1.5 + 4 / 12 + 1 / 120 and West is 139 + 6 / 8 + 1 / 80, one term for each pair
  // of digits.
  EXPECT_NEAR(third->South, 35.675, kTol);
  EXPECT_NEAR(third->West, 139.7625, kTol);
  EXPECT_NEAR(third->LatSize, 1.0 / 120, kTol);
  EXPECT_NEAR(third->LonSize, 0.0125, kTol);

  auto first = MeshCode::Bounds("5339");
  ASSERT_TRUE(first);
  EXPECT_NEAR(first->South, 35.0 + 1.0 / 3, kTol);
  EXPECT_NEAR(first->West, 139, kTol);
  EXPECT_NEAR(first->LatSize, 2.0 / 3, kTol);
  EXPECT_NEAR(first->LonSize, 1, kTol);
}

TEST(MeshCodeTest, BoundsOfSubdivisions) {
  // 533946113: north-west half of 53394611.
  auto half = MeshCode::Bounds("533946113");
  ASSERT_TRUE(half);
  EXPECT_NEAR(half->South, 35.675 + 1.0 / 240, kTol);
  EXPECT_NEAR(half->West, 139.7625, kTol);
  EXPECT_NEAR(half->LatSize, 1.0 / 240, kTol);
  EXPECT_NEAR(half->LonSize, 0.00625, kTol);
  // 4: north-east quarter of that half.
  auto quarter = MeshCode::Bounds(" 5339461134\t");
  // The space and the tab around the code are ignored.
  ASSERT_TRUE(quarter);
  EXPECT_NEAR(quarter->South, 35.675 + 1.0 / 240 + 1.0 / 480, kTol);
  EXPECT_NEAR(quarter->West, 139.7625 + 0.003125, kTol);

  // Subdivision digits run from 1 to 4, so 5 and 0 name no cell, and five digits match no level.
  EXPECT_FALSE(MeshCode::Bounds("533946115"));
  EXPECT_FALSE(MeshCode::Bounds("533946110"));
  EXPECT_FALSE(MeshCode::Bounds("53394"));
  EXPECT_FALSE(MeshCode::Bounds(""));
}

TEST(MeshCodeTest, LatLonCentreOrCorner) {
  auto centre = MeshCode::LatLon("53394611", true);
  ASSERT_TRUE(centre);
  EXPECT_NEAR(centre->first, 35.675 + 1.0 / 240, kTol);
  EXPECT_NEAR(centre->second, 139.76875, kTol);
  auto corner = MeshCode::LatLon("53394611", false);
  ASSERT_TRUE(corner);
  EXPECT_NEAR(corner->first, 35.675, kTol);
  EXPECT_NEAR(corner->second, 139.7625, kTol);
  EXPECT_FALSE(MeshCode::LatLon("x", true));
}

TEST(MeshCodeTest, IsValid) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Tabs, U+00A0 and U+3000 around a code are tolerated, but a trailing line feed, inner blanks
  // and full-width digits are not. Blanks alone count as empty.
  for (const Case& c : {
           Case{"5339", true},
           Case{"53394611\u3000", true},
           Case{"\t53394611\u00A0", true},
           Case{"53394611323", true},
           Case{"533946", true},
           Case{"53394", false},
           Case{"5339-46", false},
           Case{"５３３９", false},
           Case{"", false},
           Case{"\u3000", false},
           Case{"533946113234", false},
           Case{"53 39", false},
           Case{"5339\n", false},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MeshCode::IsValid(c.text), c.valid);
  }
}

TEST(MeshCodeTest, Label) {
  EXPECT_EQ(MeshCode::Label(4), "1次(80km)");
  EXPECT_EQ(MeshCode::Label(6), "2次(10km)");
  EXPECT_EQ(MeshCode::Label(8), "3次(1km)");
  EXPECT_EQ(MeshCode::Label(9), "2分の1(500m)");
  EXPECT_EQ(MeshCode::Label(10), "4分の1(250m)");
  EXPECT_EQ(MeshCode::Label(11), "8分の1(125m)");
  // A length without a level falls back to the bare digit count.
  EXPECT_EQ(MeshCode::Label(7), "7桁");
}

// The centre lies half a cell from every edge, so rounding cannot tip the point into a
// neighbouring cell. A corner would give no such margin.
TEST(MeshCodeTest, CodeOfBoundsCentreRoundTrips) {
  for (const char* code : {"5339", "533946", "53394611", "533946114", "5339461123", "53394611341"}) {
    SCOPED_TRACE(code);
    auto c = MeshCode::LatLon(code, true);
    ASSERT_TRUE(c);
    auto back = MeshCode::Code(static_cast<int>(std::string(code).size()), c->first, c->second);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, code);
  }
}

}  // namespace
