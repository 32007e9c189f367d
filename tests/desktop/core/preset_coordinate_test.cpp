/*
 * Checks the built-in list of 73 test points, made of 47 prefecture capitals followed by 26
 * special points. It covers lookup by id, the order of the list, the plane zone worked out for a
 * point, and equality together with hashing. The expected zones are matched to points by position,
 * so the order of the list is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>

#include "desktop/core/PresetCoordinate.h"

namespace {

using desktop::PresetCoordinate;

TEST(PresetCoordinateTest, FindsTokyoWithItsZone) {
  const auto p13 = PresetCoordinate::Find("p13");
  ASSERT_TRUE(p13.has_value());
  EXPECT_EQ(p13->Name, "東京都（新宿区）");
  EXPECT_EQ(p13->Latitude, 35.689472);
  EXPECT_EQ(p13->Longitude, 139.691722);
  EXPECT_EQ(p13->Height, 100);
  EXPECT_EQ(p13->DisplayNameWithZone(), "東京都（新宿区）（第9系）");
  EXPECT_EQ(p13->ToString(), p13->DisplayNameWithZone());
}

TEST(PresetCoordinateTest, FindIsExact) {
  ASSERT_TRUE(PresetCoordinate::Find("s73").has_value());
  EXPECT_EQ(*PresetCoordinate::Find("s73"), PresetCoordinate::SpecialPoints().back());
  // Case and spaces count, and nothing is trimmed. The ids p0 and p48 lie just outside the
  // capitals; after p47 the numbering goes on as s48.
  for (const char* id : {"P13", "p0", "p48", "", " p13"}) {
    EXPECT_FALSE(PresetCoordinate::Find(id).has_value()) << id;
  }
  EXPECT_FALSE(PresetCoordinate::Find(std::nullopt).has_value());
}

TEST(PresetCoordinateTest, TestPointsListsCapitalsThenSpecialPoints) {
  const auto points = PresetCoordinate::TestPoints();
  ASSERT_EQ(points.size(), 73u);
  std::set<std::string> ids;
  for (const auto& point : points) ids.insert(point.Id);
  // A set drops duplicates, so 73 ids here means that no two points share one.
  EXPECT_EQ(ids.size(), 73u);
  EXPECT_EQ(points[46].Id, "p47");
  EXPECT_EQ(points[47].Id, "s48");
  auto again = PresetCoordinate::TestPoints();
  EXPECT_EQ(again, points);
  again.pop_back();  // a list of its own
  EXPECT_EQ(PresetCoordinate::TestPoints().size(), 73u);
  EXPECT_EQ(PresetCoordinate::PrefectureCapitals().size(), 47u);
  EXPECT_EQ(PresetCoordinate::SpecialPoints().size(), 26u);
  for (const auto& point : points) EXPECT_EQ(point.Height, 100) << point.Id;
}

// The zone column of the published table, in list order.
TEST(PresetCoordinateTest, DetectedZoneOfEveryRow) {
  // Entry i belongs to points[i]: index 46 is p47 and expects 15, index 47 is s48 and expects 10.
  // Moving a point in the list means moving its zone here.
  const int zones[73] = {12, 10, 10, 10, 10, 10, 9,  9,  9,  8,  9,  9,  9,  9,  8,  7,  7,  6,  8,
                         8,  7,  8,  7,  6,  6,  6,  6,  6,  6,  4,  5,  3,  5,  3,  2,  4,  4,  4,
                         4,  2,  2,  1,  2,  2,  2,  2,  15, 10, 10, 10, 10, 9,  9,  12, 13, 13, 1,
                         7,  7,  8,  10, 10, 16, 2,  10, 10, 16, 16, 13, 1,  2,  7,  2};
  const auto points = PresetCoordinate::TestPoints();
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].DetectedZone(), zones[i]) << points[i].Id;
  }
  EXPECT_EQ(PresetCoordinate::Find("p10")->DisplayNameWithZone(), "群馬県（前橋市）（第8系）");
  EXPECT_EQ(PresetCoordinate::Find("p30")->DisplayNameWithZone(), "和歌山県（和歌山市）（第4系）");
  EXPECT_EQ(PresetCoordinate::Find("s67")->Latitude, PresetCoordinate::Find("s68")->Latitude);
}

TEST(PresetCoordinateTest, EqualityAndHash) {
  const std::hash<PresetCoordinate> hash;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const PresetCoordinate a{"x", "名", 35.5, 139.5, 100};
  const PresetCoordinate b{"x", "名", 35.5, 139.5, 100};
  EXPECT_EQ(a, b);
  EXPECT_EQ(hash(a), hash(b));
  const PresetCoordinate withNan{"x", "名", 35.5, 139.5, nan};
  // This NaN differs from the other one in sign and payload. The two still compare equal, so their
  // hashes must match as well, which a hash over the raw bits would not give.
  const PresetCoordinate withOtherNan{"x", "名", 35.5, 139.5, -std::nan("7")};
  EXPECT_EQ(withNan, withOtherNan);
  EXPECT_EQ(hash(withNan), hash(withOtherNan));
  const PresetCoordinate zero{"x", "名", 0.0, 139.5, 100};
  // The two zeros are equal under == but have different bits, so the hash has to treat them as one
  // value.
  const PresetCoordinate negativeZero{"x", "名", -0.0, 139.5, 100};
  EXPECT_EQ(zero, negativeZero);
  EXPECT_EQ(hash(zero), hash(negativeZero));
  EXPECT_NE(a, (PresetCoordinate{"x", "名", 35.5, 139.5, 101}));
  EXPECT_NE(a, withNan);
}

}  // namespace
