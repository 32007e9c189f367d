/*
 * Checks the conversion between positions and eight-digit mesh codes, together with the position
 * inside a cell and the codes of neighbouring cells. Doubles are compared by their bits, because
 * cell choice truncates and a difference in the last bit can pick another cell. The remaining
 * tests fix what comes back for malformed texts, for positions that have no code and for carries
 * between digit groups.
 */
#include "engine/MeshCodeUtility.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using engine::MeshCodeUtility;

// Expected doubles below were worked out separately in IEEE double arithmetic
// from the corner and position formulas; they are compared bit for bit.
void ExpectBits(double expected, double actual) {
  // Comparing the bits allows no tolerance and also tells 0.0 from -0.0, which a plain comparison
  // treats as equal.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(expected), std::bit_cast<std::uint64_t>(actual))
      << "expected " << expected << " got " << actual;
}

// Code 53394525 splits into 53, 39, 4, 5, 2, 5. Latitude is 53 / 1.5 + 4 / 12 + 2 / 120 =
// 35.68333, longitude 139 + 5 / 8 + 5 / 80 = 139.6875. The relative position is the distance from
// that corner in cell units: (35.6895 - 35.68333) × 120 = 0.74 and (139.6917 - 139.6875) × 80 =
// 0.336.
TEST(MeshCodeUtility, CodeCornerAndRelativePosition) {
  EXPECT_EQ(MeshCodeUtility::LatLonToMeshCode(35.6895, 139.6917), "53394525");
  const auto [lat, lon] = MeshCodeUtility::MeshCodeToLatLon("53394525");
  ExpectBits(35.68333333333334, lat);
  ExpectBits(139.6875, lon);
  const auto [fy, fx] = MeshCodeUtility::GetRelativePosition("53394525", 35.6895, 139.6917);
  ExpectBits(0.7399999999998386, fy);
  ExpectBits(0.33599999999978536, fx);
}

TEST(MeshCodeUtility, PositionOnACellCorner) {
  EXPECT_EQ(MeshCodeUtility::LatLonToMeshCode(36, 140), "54400000");
  const auto [fy, fx] = MeshCodeUtility::GetRelativePosition("54400000", 36, 140);
  ExpectBits(0.0, fy);
  ExpectBits(0.0, fx);
}

// Length is judged first and in characters: a text that is too short gives (0, 0), while one of
// eight characters with a non-digit among them throws.
TEST(MeshCodeUtility, ShortAndMalformedCodeTexts) {
  const auto shortText = MeshCodeUtility::MeshCodeToLatLon("5339452");
  EXPECT_EQ(shortText.first, 0.0);
  EXPECT_EQ(shortText.second, 0.0);
  // Seven characters even though the last one takes three bytes.
  const auto shortWide = MeshCodeUtility::MeshCodeToLatLon("533945\xE3\x81\x82");
  EXPECT_EQ(shortWide.first, 0.0);
  EXPECT_THROW(MeshCodeUtility::MeshCodeToLatLon("5339452x"), std::invalid_argument);
  EXPECT_THROW(MeshCodeUtility::MeshCodeToLatLon("-5339452"), std::invalid_argument);
}

// South-west corners as MeshCodeToLatLon gives them fall into a neighbour cell
// under truncation; a reordered or fused computation picks other cells.
TEST(MeshCodeUtility, BitExactCellChoiceOnCorners) {
  struct Case {
    const char* corner;
    double lat;
    double lon;
    const char* expected;
  };
  // In the second case the corner longitude 139.7 should give a last digit of (0.7 - 0.625) × 80 =
  // 6, but the binary remainder lies just below it and truncates to 5.
  const Case cases[] = {
      {"52394525", 35.016666666666666, 139.6875, "52394515"},
      {"53394526", 35.68333333333334, 139.7, "53394525"},
      {"53390043", 35.36666666666667, 139.0375, "53390032"},
      {"53390071", 35.391666666666666, 139.0125, "53390060"},
  };
  for (const auto& c : cases) {
    const auto [lat, lon] = MeshCodeUtility::MeshCodeToLatLon(c.corner);
    ExpectBits(c.lat, lat);
    ExpectBits(c.lon, lon);
    EXPECT_EQ(MeshCodeUtility::LatLonToMeshCode(lat, lon), c.expected) << c.corner;
  }
}

// The order is the cell itself, east, north, north-east. The last digit of each axis runs from 0
// to 9 and the one before it from 0 to 7. East of 53394599 the final 9 turns to 0 and carries 5 to
// 6, giving 53394690; from 53397799 the carry reaches the leading pairs, giving 53407090.
TEST(MeshCodeUtility, AdjacentCodesWithCarries) {
  struct Case {
    const char* code;
    std::array<std::string, 4> expected;
  };
  const Case cases[] = {
      {"53394525", {"53394525", "53394526", "53394535", "53394536"}},
      {"53394599", {"53394599", "53394690", "53395509", "53395600"}},
      {"53397799", {"53397799", "53407090", "54390709", "54400000"}},
  };
  for (const auto& c : cases) EXPECT_EQ(MeshCodeUtility::GetAdjacentMeshCodes(c.code), c.expected);
}

TEST(MeshCodeUtility, NonFiniteAndHugePositionsGiveNoCode) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(MeshCodeUtility::LatLonToMeshCode(nan, 139), "");
  EXPECT_EQ(MeshCodeUtility::LatLonToMeshCode(35, inf), "");
  EXPECT_EQ(MeshCodeUtility::LatLonToMeshCode(35, -inf), "");
  EXPECT_EQ(MeshCodeUtility::LatLonToMeshCode(1e300, 139), "");
  // Finite, but the whole degrees no longer fit in 32 bits, so no text is made.
  EXPECT_EQ(MeshCodeUtility::LatLonToMeshCode(35, 1e10), "");
  // Just inside 32 bits still gives a (meaningless) text.
  EXPECT_FALSE(MeshCodeUtility::LatLonToMeshCode(1e9, 139).empty());
}

TEST(MeshCodeUtility, OutOfAreaPositionsGiveTextsThatAreNoCodes) {
  const struct {
    double lat, lon;
  } cases[] = {{-33.9, 151.2}, {70, 139}, {35, 99.5}, {35, 210}};
  for (const auto& c : cases) {
    const std::string code = MeshCodeUtility::LatLonToMeshCode(c.lat, c.lon);
    EXPECT_FALSE(MeshCodeUtility::IsEightDigitCode(code)) << code;
    // A text that is no code has no neighbours, so it comes back unchanged in all four places.
    const auto adjacent = MeshCodeUtility::GetAdjacentMeshCodes(code);
    for (const auto& a : adjacent) EXPECT_EQ(a, code);
  }
  // (-33.9, 151.2): pp = -50, uu = 51, q = trunc(-0.85 × 8) = -6, r = trunc(-0.8 × 10) = -7
  // or -8 depending on the binary remainder; the text begins with the sign.
  EXPECT_EQ(MeshCodeUtility::LatLonToMeshCode(-33.9, 151.2).substr(0, 5), "-5051");
  // 70 × 1.5 = 105 takes three digits, which pushes the text beyond the eight-digit form.
  EXPECT_EQ(MeshCodeUtility::LatLonToMeshCode(70, 139).substr(0, 5), "10539");
}

TEST(MeshCodeUtility, AdjacentCodesOfTextsThatAreNoCodes) {
  // The last text has eight full-width digits, which do not count as digits here. Unlike
  // MeshCodeToLatLon, this call does not throw on a malformed text.
  for (const char* text : {"", "5339452", "533945255", "5339452x", "-5339452", "５３３９４５２５"}) {
    const auto adjacent = MeshCodeUtility::GetAdjacentMeshCodes(text);
    for (const auto& a : adjacent) EXPECT_EQ(a, text);
  }
}

}  // namespace
