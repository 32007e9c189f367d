// The pieces of tovc geometry that take any text or ring: hole names, ring
// making and checking, the point-in-ring tests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "geodata/GeoFeature.h"
#include "tovc/calc/GeometryCommand.h"

namespace tovc::GeometryCommand {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::PlanePoint;
using geodata::Zone;

// Runs the tovc geometry helpers on small fixed inputs and compares the results with fixed
// expectations. Text goes through HoleName; point records go through MakeRing, which yields plane
// and geographic vertices together or nothing at all, and RingPerimeter then measures the line.
// CheckRing, Inside and OnBoundary take bare plane points, so they are tested without a
// projection. The tests share just the two coordinate references and the record builders, and none
// depends on another having run.
TEST(GeometryHoleName, MatchesOnlyTheAsciiFormWithUnicodeDigits) {
  const struct {
    std::string name;
    std::optional<std::string> base;
  } cases[] = {
      {"A(穴1)", "A"},
      {"AB(穴12)", "AB"},
      {"A(穴１)", "A"},             // full-width digit
      {"A(穴\u0661)", "A"},         // Arabic-Indic digit
      {"A(穴1)(穴2)", "A(穴1)"},    // the last one counts
      {"区 画(穴3)", "区 画"},
      {"A（穴1）", std::nullopt},   // full-width parentheses
      {"A(穴Ⅰ)", std::nullopt},     // a Roman numeral is no decimal digit
      {"A(穴)", std::nullopt},
      {"(穴1)", std::nullopt},      // nothing before
      {"A(穴1) ", std::nullopt},
      {"A(孔1)", std::nullopt},
      {"A\n(穴1)", std::nullopt},   // a line feed in the base
      {"穴1)", std::nullopt},
      {")", std::nullopt},
      {"", std::nullopt},
      {"\xff(穴1)", "\xff"},        // bytes that are no UTF-8 are taken as they are
      {"A(\xe7\xa9(穴1)", "A(\xe7\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HoleName(c.name), c.base);
  }
}

// Sets only the plane fields, so a record says by its filled fields which kind of coordinate it
// carries.
geodata::GeoPointRecord Plane(double x, double y) {
  geodata::GeoPointRecord p;
  p.X = x;
  p.Y = y;
  return p;
}

geodata::GeoPointRecord LatLon(double lat, double lon) {
  geodata::GeoPointRecord p;
  p.Lat = lat;
  p.Lon = lon;
  return p;
}

const CoordRef kZone9{Datum::Jgd2011, Zone::Jp(9)};
const CoordRef kGeographic{Datum::Jgd2011, Zone::Geographic};

// Only polygon rings drop a repeated last vertex; lines keep it.
TEST(GeometryMakeRing, PolygonRingsDropTheClosingVertexLinesKeepIt) {
  const std::vector<geodata::GeoPointRecord> closed{Plane(0, 0), Plane(0, 100), Plane(100, 100), Plane(100, 0),
                                                    Plane(0, 0)};
  // The last argument marks a polygon. The same five vertices give 4 points here and 5 with false
  // below.
  const auto ring = MakeRing(closed, kZone9, 9, true);
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->Plane.size(), 4u);
  EXPECT_EQ(ring->Geo.size(), 4u);
  const auto line = MakeRing(closed, kZone9, 9, false);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->Plane.size(), 5u);
  // 400 m around the square: the closing segment counts for a line.
  EXPECT_DOUBLE_EQ(RingPerimeter(*line, Method::Plane, geodata::Ellipsoid{}, false), 400.0);
  // Two equal vertices also end where they began, but as a line both must stay, and the length is
  // 0 rather than a failure.
  const auto twoEqual = MakeRing({Plane(5, 5), Plane(5, 5)}, kZone9, 9, false);
  ASSERT_TRUE(twoEqual);
  EXPECT_EQ(twoEqual->Plane.size(), 2u);
  EXPECT_EQ(RingPerimeter(*twoEqual, Method::Plane, geodata::Ellipsoid{}, false), 0.0);
  // The origin of zone 9 is 36° N, 139°50' E.
  EXPECT_NEAR(ring->Geo[0].Latitude, 36.0, 1e-9);
  // 50 minutes are 50/60 of a degree, about 139.8333 in all; the fraction keeps the expectation
  // well inside the 1e-9 tolerance.
  EXPECT_NEAR(ring->Geo[0].Longitude, 139.0 + 50.0 / 60.0, 1e-9);
}

TEST(GeometryMakeRing, VerticesThatAreNoPlaceFailTheRing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    geodata::GeoPointRecord vertex;
    CoordRef ref;
  } cases[] = {
      {"latitude 95", LatLon(95, 139.7), kGeographic},
      {"longitude 200", LatLon(35.6, 200), kGeographic},
      {"swapped columns", LatLon(139.7, 35.6), kGeographic},
      {"NaN", LatLon(nan, 139.7), kGeographic},
      {"infinite X", Plane(inf, 0), kZone9},
      {"no coordinates", geodata::GeoPointRecord{}, kZone9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's vertex comes first and two good geographic ones follow, so in the geographic
    // cases one bad vertex is enough to fail the whole ring.
    const std::vector<geodata::GeoPointRecord> vertices{c.vertex, LatLon(35.6, 139.7), LatLon(35.7, 139.7)};
    EXPECT_FALSE(MakeRing(vertices, c.ref, 9, true));
  }
  // The same limits on a single point: 95 and -180.5 are out, while -90 and 180 themselves are
  // still in.
  EXPECT_FALSE(ToGeo(kGeographic, 95, 139));
  EXPECT_FALSE(ToGeo(kGeographic, 35, -180.5));
  EXPECT_TRUE(ToGeo(kGeographic, -90, 180));
}

// The order of the two checks shows in the ring that goes back and forth between (0,0) and
// (10,10): it has four vertices but two distinct points, so the reason is too few points. The last
// ring has four distinct points, and its first and third edges cross at (5,5).
TEST(GeometryCheckRing, CountsDistinctPointsThenCrossings) {
  const struct {
    std::vector<PlanePoint> ring;
    std::optional<std::string> reason;
  } cases[] = {
      {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, std::nullopt},
      // Three distinct points, one of them repeated in a row: no crossing.
      {{{0, 0}, {0, 10}, {0, 10}, {10, 10}, {0, 0}}, std::nullopt},
      {{{0, 0}, {0, 10}, {0, 10}, {10, 10}, {10, 0}}, std::nullopt},
      {{{0, 0}, {0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}, {0, 0}}, std::nullopt},
      {{{0, 0}, {10, 10}, {0, 0}, {10, 10}}, "外周の点が 3 つ未満です"},
      {{}, "外周の点が 3 つ未満です"},
      {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, "外周が自己交差しています"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckRing(c.ring, "外周"), c.reason);
  // The caller's name for the ring opens the message, so a hole is reported under its own name.
  EXPECT_EQ(CheckRing({{0, 0}, {1, 1}}, "穴2"), "穴2の点が 3 つ未満です");
}

TEST(GeometryInside, CrossingNumberAndBoundaryTolerance) {
  const std::vector<PlanePoint> square{{0, 0}, {0, 100}, {100, 100}, {100, 0}};
  const struct {
    double x, y;
    bool inside, onBoundary;
  } cases[] = {
      {50, 50, true, false},        {100, 50, false, true},         {0, 0, true, true},
      {100.000002, 50, false, false}, {100.0000005, 50, false, true}, {-1, 50, false, false},
      {50, 100.0000009, false, true}, {150, 150, false, false},
  };
  for (const auto& c : cases) {
    // std::to_string keeps six decimals, so the label cannot show 100.0000005 in full.
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(Inside(square, c.x, c.y), c.inside);
    EXPECT_EQ(OnBoundary(square, c.x, c.y), c.onBoundary);
  }
  EXPECT_FALSE(Inside({}, 0, 0));
  // One vertex makes no edge, so even the vertex's own position is not on a boundary.
  EXPECT_FALSE(OnBoundary({{1, 1}}, 1, 1));
}

}  // namespace
}  // namespace tovc::GeometryCommand
