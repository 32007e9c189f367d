// Survey calculations. Geodesic and geocentric numbers come from
// GeographicLib's own tools (GeodSolve, Planimeter, CartConvert 2.1.2 with
// -e 6378137 1/298.257222101 for GRS80), the grid factors from
// TransverseMercatorProj (exact transverse Mercator), the rest by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "geodata/SurveyCalc.h"
#include "geodata/UtmProjection.h"

namespace geodata {
namespace {

constexpr double kZone9Origin = 139.83333333333334;

TEST(SurveyCalc, AngleNormalisation) {
  const std::vector<std::pair<double, double>> norm360{{-30, 330}, {360, 0}, {720.5, 0.5}, {-1e-15, 0}};
  for (const auto& [in, out] : norm360) EXPECT_EQ(SurveyCalc::Norm360(in), out) << in;
  EXPECT_FALSE(std::signbit(SurveyCalc::Norm360(-0.0)));
  const std::vector<std::pair<double, double>> normLon{{190, -170}, {-190, 170}, {540, 180}, {-180, -180}};
  for (const auto& [in, out] : normLon) EXPECT_EQ(SurveyCalc::NormLon(in), out) << in;
}

TEST(SurveyCalc, DmsText) {
  const std::vector<std::pair<double, std::string>> cases{
      {35.68123456, "35°40'52.444\""},   {-0.5, "-0°30'00.000\""},   {359.99999999, "360°00'00.000\""},
      {-1e-9, "-0°00'00.000\""},        {0.00390625, "0°00'14.062\""},  // 14062.5 ms: ties to even
      {-0.0, "0°00'00.000\""},          {255.64138594, "255°38'28.989\""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(SurveyCalc::Dms(in), out) << in;
  EXPECT_THROW(SurveyCalc::Dms(std::nan("")), std::invalid_argument);
  EXPECT_THROW(SurveyCalc::Dms(1e300), std::invalid_argument);
}

TEST(SurveyCalc, PlaneFigures) {
  const std::vector<PlanePoint> triangle{{0, 0}, {1, 0}, {0, 1}};
  EXPECT_EQ(SurveyCalc::PlaneSignedArea(triangle), 0.5);
  EXPECT_EQ(SurveyCalc::PlaneSignedArea({{0, 0}, {1, 0}, {0, 1}, {0, 0}}), 0.5);
  EXPECT_EQ(SurveyCalc::PlaneSignedArea({{0, 1}, {1, 0}, {0, 0}}), -0.5);
  EXPECT_EQ(SurveyCalc::PlaneSignedArea({{0, 0}, {3, 4}}), 0.0);

  EXPECT_EQ(SurveyCalc::PlanePerimeter({{0, 0}, {3, 4}}, true), 5.0);
  EXPECT_EQ(SurveyCalc::PlanePerimeter({{0, 0}, {3, 0}, {3, 4}}, true), 12.0);
  EXPECT_EQ(SurveyCalc::PlanePerimeter({{0, 0}, {3, 0}, {3, 4}}, false), 7.0);
  EXPECT_EQ(SurveyCalc::PlanePerimeter({{0, 0}, {3, 0}, {3, 4}, {0, 0}}, true), 12.0);

  EXPECT_FALSE(SurveyCalc::SelfIntersects(triangle));
  EXPECT_FALSE(SurveyCalc::SelfIntersects({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}));
  EXPECT_TRUE(SurveyCalc::SelfIntersects({{0, 0}, {1, 1}, {1, 0}, {0, 1}}));
  EXPECT_TRUE(SurveyCalc::SelfIntersects({{0, 0}, {2, 0}, {2, 2}, {1, 0}}));  // vertex on edge 0
}

// Every pair of non-adjacent edges, the plain way: what the crossing test
// must answer, however it finds it. A closing point that repeats the first
// adds no edge.
bool AnyEdgesMeet(const std::vector<PlanePoint>& ring) {
  std::size_t n = ring.size();
  if (n > 1 && ring.back() == ring.front()) --n;
  if (n < 4) return false;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (j == i + 1 || (j + 1) % n == i) continue;
      if (SurveyCalc::SegmentsIntersect(ring[i], ring[(i + 1) % n], ring[j], ring[(j + 1) % n])) return true;
    }
  }
  return false;
}

TEST(SurveyCalc, SelfIntersectsAnswersAsEveryPairWould) {
  // Rings on a small grid: touching vertices, collinear overlaps and
  // repeated points come often.
  std::uint64_t seed = 99;
  const auto next = [&seed](int below) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(below));
  };
  int crossing = 0;
  for (int t = 0; t < 4000; ++t) {
    std::vector<PlanePoint> ring(static_cast<std::size_t>(4 + next(9)));
    const int grid = 2 + next(6);
    for (PlanePoint& p : ring) p = {double(next(grid)), double(next(grid))};
    const bool expected = AnyEdgesMeet(ring);
    crossing += expected;
    EXPECT_EQ(SurveyCalc::SelfIntersects(ring), expected) << t;
  }
  EXPECT_GT(crossing, 100);
  EXPECT_LT(crossing, 3900);

  // A long ring: a circle of 200,000 vertices is simple; one vertex pulled
  // across the far side makes it cross, and so does a last edge touching
  // the first vertex's neighbour.
  std::vector<PlanePoint> circle;
  for (int k = 0; k < 200000; ++k) {
    const double a = 2 * std::numbers::pi * k / 200000;
    circle.push_back({1000 * std::cos(a), 1000 * std::sin(a)});
  }
  EXPECT_FALSE(SurveyCalc::SelfIntersects(circle));
  std::vector<PlanePoint> pulled = circle;
  pulled[150000] = {0, 1100};
  EXPECT_TRUE(SurveyCalc::SelfIntersects(pulled));
  std::vector<PlanePoint> touching = circle;
  touching.push_back(circle[1]);
  EXPECT_TRUE(SurveyCalc::SelfIntersects(touching));
  // A coordinate that is not a number meets nothing.
  std::vector<PlanePoint> odd = {{0, 0}, {1, 0}, {std::nan(""), 1}, {0, 1}, {1, 1}};
  EXPECT_EQ(SurveyCalc::SelfIntersects(odd), AnyEdgesMeet(odd));
}

TEST(SurveyCalc, SegmentsIntersectBySignsNotProducts) {
  // d1 and d2 are about ±1e-200: their product underflows to zero, which
  // must not read as a touching end.
  const PlanePoint p1{0, -1e-100}, p2{0, 1e-100}, p3{-1e-100, 0}, p4{1e-100, 0};
  EXPECT_TRUE(SurveyCalc::SegmentsIntersect(p1, p2, p3, p4));
  EXPECT_FALSE(SurveyCalc::SegmentsIntersect({0, 0}, {1, 0}, {0, 1}, {1, 1}));
  EXPECT_TRUE(SurveyCalc::SegmentsIntersect({0, 0}, {2, 0}, {1, 0}, {3, 0}));  // collinear overlap
  EXPECT_FALSE(SurveyCalc::SegmentsIntersect({0, 0}, {1, 0}, {2, 0}, {3, 0}));  // collinear apart
  EXPECT_TRUE(SurveyCalc::OnSegment({0, 0}, {2, 2}, {2, 0}));  // the box, not the line
}

TEST(SurveyCalc, GeodesicInverseAndDirect) {
  const auto same = SurveyCalc::Inverse(Ellipsoid::Grs80, 35.681236, 139.767125, 35.681236, 139.767125);
  EXPECT_EQ(same.Distance, 0.0);
  EXPECT_EQ(same.Azimuth12, 180.0);
  EXPECT_EQ(same.Azimuth21, 0.0);

  const auto grs = SurveyCalc::Inverse(Ellipsoid::Grs80, 35.681236, 139.767125, 34.702485, 135.495951);
  EXPECT_NEAR(grs.Distance, 403826.686058841, 1e-6);
  EXPECT_NEAR(grs.Azimuth12, 360 - 104.35861406086147, 1e-10);
  EXPECT_NEAR(grs.Azimuth21, 180 - 106.82101594878516, 1e-10);
  const auto bessel = SurveyCalc::Inverse(Ellipsoid::Bessel, 35.681236, 139.767125, 34.702485, 135.495951);
  EXPECT_NEAR(bessel.Distance, 403778.892376226, 1e-6);
  EXPECT_NEAR(bessel.Azimuth12, 360 - 104.35881407697001, 1e-10);

  const auto end = SurveyCalc::Direct(Ellipsoid::Grs80, 35.681236, 139.767125, 245, 100000);
  EXPECT_NEAR(end.Latitude, 35.296195577782001, 1e-11);
  EXPECT_NEAR(end.Longitude, 138.770712958582408, 1e-11);
  // Across the antimeridian the longitude comes back within -180 to 180.
  const auto east = SurveyCalc::Direct(Ellipsoid::Grs80, 0, 179.9, 90, 50000);
  EXPECT_LT(east.Longitude, -179.0);
}

TEST(SurveyCalc, GeodesicPolygonInEitherDirection) {
  std::vector<GeodeticPoint> ring{{35.6812, 139.7671}, {35.6812, 139.7682}, {35.6821, 139.7682}, {35.6821, 139.7671}};
  auto check = [](const std::vector<GeodeticPoint>& vertices) {
    const auto result = SurveyCalc::GeodesicPolygon(Ellipsoid::Grs80, vertices);
    EXPECT_NEAR(result.Area, 9943.5538, 1e-3);
    EXPECT_NEAR(result.Perimeter, 398.869872655, 1e-8);
  };
  check(ring);
  ring.push_back(ring.front());
  check(ring);
  check(std::vector<GeodeticPoint>(ring.rbegin(), ring.rend()));
}

TEST(SurveyCalc, ProjectionRoundTrip) {
  const Zone zone9 = Zone::Jp(9);
  const auto plane = SurveyCalc::Project(Datum::Jgd2011, zone9, 35.681236, 139.767125);
  ASSERT_TRUE(plane);
  const auto back = SurveyCalc::Unproject(Datum::Jgd2011, zone9, plane->X, plane->Y);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->Latitude, 35.681236, 1e-10);
  EXPECT_NEAR(back->Longitude, 139.767125, 1e-10);

  // An estimate that already projects onto the target comes back as it is.
  const GeodeticPoint exact{35.681236, 139.767125};
  EXPECT_EQ(SurveyCalc::Refine(Datum::Jgd2011, zone9, exact, plane->X, plane->Y), exact);
  EXPECT_FALSE(SurveyCalc::Refine(Datum::Jgd2011, zone9, std::nullopt, plane->X, plane->Y));
  // A zone that does not project stops at once with the initial estimate.
  const GeodeticPoint rough{35.6, 139.7};
  EXPECT_EQ(SurveyCalc::Refine(Datum::Jgd2011, Zone::Geographic, rough, plane->X, plane->Y), rough);

  // UTM is not refined.
  const auto utm = SurveyCalc::Unproject(Datum::Jgd2011, Zone::Utm(54), 3949293.978, 388435.6871);
  EXPECT_EQ(utm, UtmProjection::ToGeodetic(54, Ellipsoid::Grs80, 3949293.978, 388435.6871));

  for (const Zone zone : {Zone::Geographic, Zone::JpAuto, Zone::UtmAuto}) {
    EXPECT_FALSE(SurveyCalc::Project(Datum::Jgd2011, zone, 35, 139));
    EXPECT_FALSE(SurveyCalc::Unproject(Datum::Jgd2011, zone, 0, 0));
    EXPECT_FALSE(SurveyCalc::GridFactors(Datum::Jgd2011, zone, 35, 139));
  }
}

TEST(SurveyCalc, GridFactors) {
  const auto origin = SurveyCalc::GridFactors(Datum::Jgd2011, Zone::Jp(9), 36.0, kZone9Origin);
  ASSERT_TRUE(origin);
  EXPECT_NEAR(origin->ScaleFactor, 0.9999, 1e-11);
  EXPECT_NEAR(origin->Convergence, 0.0, 1e-12);
  // TransverseMercatorProj: k 0.999900442424657, gamma -0.038617692208314
  // (GeographicLib's gamma is grid north from true north; ours the reverse).
  const auto tokyo = SurveyCalc::GridFactors(Datum::Jgd2011, Zone::Jp(9), 35.681236, 139.767125);
  ASSERT_TRUE(tokyo);
  EXPECT_NEAR(tokyo->ScaleFactor, 0.999900442424657, 1e-9);
  EXPECT_NEAR(tokyo->Convergence, 0.038617692208314, 1e-7);
  const auto east = SurveyCalc::GridFactors(Datum::Jgd2011, Zone::Jp(9), 35.681236, 140.2);
  ASSERT_TRUE(east);
  EXPECT_LT(east->Convergence, 0.0);
}

TEST(SurveyCalc, Ecef) {
  const auto p = SurveyCalc::Ecef(Ellipsoid::Grs80, 35.681236, 139.767125, 40);
  EXPECT_NEAR(p.X, -3959690.485720205, 1e-6);
  EXPECT_NEAR(p.Y, 3350094.267930219, 1e-6);
  EXPECT_NEAR(p.Z, 3699543.369067919, 1e-6);
}

// The inverse problem against GeodSolve itself over a few pairs, long and
// short, Bessel and GRS80. Skipped when GeographicLib's tools are missing.
TEST(SurveyCalc, InverseAgreesWithGeodSolve) {
  if (std::system("command -v GeodSolve >/dev/null 2>&1") != 0) GTEST_SKIP() << "GeodSolve not installed";
  struct Case {
    Ellipsoid E;
    const char* Args;
    double Lat1, Lon1, Lat2, Lon2;
  };
  const std::vector<Case> cases{
      {Ellipsoid::Grs80, "-e 6378137 1/298.257222101", 24.3, 123.7, 45.5, 148.9},
      {Ellipsoid::Grs80, "-e 6378137 1/298.257222101", 35.0, 135.0, 35.0000001, 135.0000001},
      {Ellipsoid::Bessel, "-e 6377397.155 1/299.1528128", 33.1, 131.2, 43.0, 141.3},
      {Ellipsoid::Grs80, "-e 6378137 1/298.257222101", -10.0, 20.0, 10.5, -159.7},
  };
  for (const auto& c : cases) {
    char command[256];
    std::snprintf(command, sizeof command, "echo %.10f %.10f %.10f %.10f | GeodSolve -i -p 9 %s", c.Lat1, c.Lon1,
                  c.Lat2, c.Lon2, c.Args);
    std::string out;
    if (FILE* pipe = ::popen(command, "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, pipe) != nullptr) out += line;
      ::pclose(pipe);
    }
    std::istringstream in(out);
    double azi1 = 0, azi2 = 0, s12 = 0;
    ASSERT_TRUE(in >> azi1 >> azi2 >> s12) << out;
    const auto r = SurveyCalc::Inverse(c.E, c.Lat1, c.Lon1, c.Lat2, c.Lon2);
    EXPECT_NEAR(r.Distance, s12, 1e-6) << command;
    EXPECT_NEAR(r.Azimuth12, SurveyCalc::Norm360(azi1), 1e-9) << command;
    EXPECT_NEAR(r.Azimuth21, SurveyCalc::Norm360(azi2 + 180), 1e-9) << command;
  }
}

}  // namespace
}  // namespace geodata
