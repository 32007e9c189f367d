/*
 * Checks the value behaviour of the plain records handed to the map: boxes, coordinates, pins,
 * paths, areas, overlays and list items. Equality is the common thread, with NaN equal to NaN and
 * an absent value different from any present one. Paths and areas go by the identity of their
 * shared vertex lists instead of the contents. The box tests also cover growing a box and building
 * one from vertices.
 */
#include "desktop/map/MapRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace desktop {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Exact comparison works because box operations pick one of their inputs and do no arithmetic. NaN
// never equals itself here, so NaN fields need std::isnan.
void ExpectBox(const GeoBox& box, double minLat, double minLon, double maxLat, double maxLon) {
  EXPECT_EQ(box.MinLat, minLat);
  EXPECT_EQ(box.MinLon, minLon);
  EXPECT_EQ(box.MaxLat, maxLat);
  EXPECT_EQ(box.MaxLon, maxLon);
}

TEST(GeoBoxTest, IncludeAndUnionGrowToTheSmallestBoxHoldingBoth) {
  const GeoBox box{35, 139, 36, 140};
  ExpectBox(box.Include(34.5, 139.5), 34.5, 139, 36, 140);
  ExpectBox(box.Include(36.25, 141), 35, 139, 36.25, 141);
  ExpectBox(box.Include(35.5, 139.5), 35, 139, 36, 140);
  // Each side is chosen on its own: 33 and 142 come from the other box, 139 and 36 from this one.
  ExpectBox(box.Union(GeoBox{33, 139.5, 35.5, 142}), 33, 139, 36, 142);
  ExpectBox(box.Union(GeoBox{35.2, 139.2, 35.8, 139.8}), 35, 139, 36, 140);
  // Neither changes the box it is called on.
  ExpectBox(box, 35, 139, 36, 140);
}

TEST(GeoBoxTest, ANaNOperandMakesTheFieldItMeetsNaN) {
  const GeoBox box{35, 139, 36, 140};
  // One NaN latitude meets both the minimum and the maximum, so both become NaN while the
  // longitudes are untouched. A plain a < b ? a : b would not do, since comparisons with NaN are
  // false and the result would depend on the order of the operands.
  const GeoBox grown = box.Include(kNaN, 139.5);
  EXPECT_TRUE(std::isnan(grown.MinLat));
  EXPECT_TRUE(std::isnan(grown.MaxLat));
  EXPECT_EQ(grown.MinLon, 139);
  EXPECT_EQ(grown.MaxLon, 140);
  const GeoBox joined = box.Union(GeoBox{34, kNaN, 37, 141});
  EXPECT_EQ(joined.MinLat, 34);
  EXPECT_TRUE(std::isnan(joined.MinLon));
  EXPECT_EQ(joined.MaxLon, 141);
}

TEST(GeoBoxTest, FromGivesNoneForNoVertexAndAPointBoxForOne) {
  EXPECT_EQ(GeoBox::From({}), std::nullopt);
  const std::vector<LatLon> one{{35.25, 139.75}};
  EXPECT_EQ(GeoBox::From(one), (GeoBox{35.25, 139.75, 35.25, 139.75}));
  // The corners need not be vertices: the minimum latitude 34 comes from the second point and the
  // minimum longitude 139.5 from the third.
  const std::vector<LatLon> three{{35, 140}, {34, 141}, {36, 139.5}};
  EXPECT_EQ(GeoBox::From(three), (GeoBox{34, 139.5, 36, 141}));
}

TEST(GeoBoxTest, EqualityTreatsNaNAsEqualToNaN) {
  // Built-in == on doubles would make these boxes differ, and a record holding NaN would then
  // never equal its own copy.
  EXPECT_EQ((GeoBox{kNaN, 1, 2, 3}), (GeoBox{kNaN, 1, 2, 3}));
  EXPECT_NE((GeoBox{kNaN, 1, 2, 3}), (GeoBox{0, 1, 2, 3}));
  EXPECT_NE((GeoBox{0, 1, 2, 3}), (GeoBox{0, 1, 2, 4}));
}

TEST(MapCoordinateTest, HasPositionNeedsBothNumbersFinite) {
  struct Case {
    std::optional<double> lat;
    std::optional<double> lon;
    bool expected;
  };
  const Case cases[] = {
      {.lat = 35, .lon = 139, .expected = true},
      {.lat = 95, .lon = 139, .expected = true},  // the range plays no part
      {.lat = 35, .lon = std::nullopt, .expected = false},
      {.lat = std::nullopt, .lon = 139, .expected = false},
      {.lat = kNaN, .lon = 139, .expected = false},
      {.lat = 35, .lon = kInf, .expected = false},
      {.lat = -kInf, .lon = 139, .expected = false},
  };
  for (const Case& c : cases) {
    MapCoordinate coordinate;
    coordinate.Latitude = c.lat;
    coordinate.Longitude = c.lon;
    // The -1 stands in for an absent number in the failure message and has no part in the check.
    EXPECT_EQ(coordinate.HasPosition(), c.expected) << c.lat.value_or(-1) << " " << c.lon.value_or(-1);
  }
}

TEST(MapCoordinateTest, EqualityComparesPresenceThenValueWithNaNEqual) {
  MapCoordinate a;
  a.Latitude = 35;
  a.Longitude = 139;
  a.Height = kNaN;
  MapCoordinate b = a;
  EXPECT_EQ(a, b);
  // An empty height is not the same as a NaN height: presence is compared before the value.
  b.Height.reset();
  EXPECT_NE(a, b);
  // Starting again from a leaves one differing member per check, so a member left out of the
  // comparison is noticed.
  b = a;
  b.ZoneNumber = 9;
  EXPECT_NE(a, b);
  b = a;
  b.Ref = geodata::CoordRef(geodata::Datum::Jgd2011);
  EXPECT_NE(a, b);

  MapDisplayRequest r1{.Wgs84 = a, .Target = std::nullopt, .TargetRef = {}, .Input = a};
  MapDisplayRequest r2 = r1;
  // The coordinates inside carry the NaN height of a, so this holds only if the NaN rule reaches
  // nested records.
  EXPECT_EQ(r1, r2);
  r2.Input.reset();
  EXPECT_NE(r1, r2);
}

TEST(MapPinTest, EqualityOverEveryMemberWithNaNEqual) {
  const MapPin pin{.Lat = kNaN, .Lon = 139, .Ink = MapInk::Red, .Label = "A\nB", .Hollow = false, .Small = true,
                   .Mark = true};
  // Lat is NaN, so even comparing the pin with itself needs the NaN rule. The changes below then
  // differ in one member at a time.
  EXPECT_EQ(pin, pin);
  MapPin other = pin;
  other.Label = std::nullopt;
  EXPECT_NE(pin, other);
  other = pin;
  other.Ink = MapInk::Green;
  EXPECT_NE(pin, other);
  other = pin;
  other.Mark = false;
  EXPECT_NE(pin, other);
  other = pin;
  other.Lat = 35;
  EXPECT_NE(pin, other);
}

TEST(MapPathTest, PathsAndAreasAreEqualOnlyOverTheSameVertexLists) {
  const SharedVertices line = ShareVertices({{35, 139}, {36, 140}});
  const MapPath a{.Points = line, .Ink = MapInk::Gray, .Label = std::nullopt, .Hollow = true};
  EXPECT_EQ(a, (MapPath{.Points = line, .Ink = MapInk::Gray, .Label = std::nullopt, .Hollow = true}));
  // The same vertices in a newly shared list make a different path. To have an unchanged path
  // compare equal, pass on the existing SharedVertices instead of building it again.
  EXPECT_NE(a, (MapPath{.Points = ShareVertices({{35, 139}, {36, 140}}), .Ink = MapInk::Gray, .Label = std::nullopt,
                        .Hollow = true}));

  const SharedRings holes = ShareRings({});
  const MapArea area{.Outer = line, .Holes = holes, .Ink = MapInk::Blue, .Label = "x", .Hollow = false};
  EXPECT_EQ(area, (MapArea{.Outer = line, .Holes = holes, .Ink = MapInk::Blue, .Label = "x", .Hollow = false}));
  // Two empty ring lists shared separately also differ, so the rule does not depend on the
  // contents.
  EXPECT_NE(area, (MapArea{.Outer = line, .Holes = ShareRings({}), .Ink = MapInk::Blue, .Label = "x", .Hollow = false}));
}

TEST(MapOverlayTest, ANewOverlayIsEmptyAtZoomSixteenWithLabels) {
  const MapOverlay overlay;
  EXPECT_TRUE(overlay.Pins.empty());
  EXPECT_TRUE(overlay.Paths.empty());
  EXPECT_TRUE(overlay.Areas.empty());
  EXPECT_EQ(overlay.CenterZoom, 16);
  EXPECT_TRUE(overlay.ShowLabels);
  EXPECT_FALSE(overlay.FitBox.has_value());
  EXPECT_FALSE(overlay.Center.has_value());
}

TEST(TovcListItemTest, EqualityComparesTextAndBox) {
  const TovcListItem item{.Text = "点 1", .Box = GeoBox{kNaN, 1, 2, 3}};
  EXPECT_EQ(item, (TovcListItem{.Text = "点 1", .Box = GeoBox{kNaN, 1, 2, 3}}));
  EXPECT_NE(item, (TovcListItem{.Text = "点 1", .Box = std::nullopt}));
  EXPECT_NE(item, (TovcListItem{.Text = "点 2", .Box = GeoBox{kNaN, 1, 2, 3}}));
}

TEST(ConversionMapDataTest, CountsRecordsOfAKind) {
  ConversionMapData data;
  for (const MapFeatureKind kind : {MapFeatureKind::Point, MapFeatureKind::Polygon, MapFeatureKind::Point}) {
    data.Records.emplace_back().Kind = kind;
  }
  // Count goes through Records by kind: two points, one polygon, and 0 for a kind that does not
  // occur.
  EXPECT_EQ(data.Count(MapFeatureKind::Point), 2);
  EXPECT_EQ(data.Count(MapFeatureKind::Line), 0);
  EXPECT_EQ(data.Count(MapFeatureKind::Polygon), 1);
}

}  // namespace
}  // namespace desktop
