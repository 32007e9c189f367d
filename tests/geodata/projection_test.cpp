/*
 * Tests map projections, ellipsoid constants, height conversion and coordinate checks against
 * fixed numbers and by round trips. Latitude and longitude go forward to plane metres, and the
 * inverse results are compared in degrees or projected again and compared in metres. Unknown zones
 * and inverses that cannot be solved are expected as empty optionals, while NaN input to the plane
 * projection comes back as NaN inside a present result. In plane points X is the northing and Y
 * the easting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "geodata/Ellipsoid.h"
#include "geodata/EllipsoidHeight.h"
#include "geodata/GaussKrugerProjection.h"
#include "geodata/GeoMath.h"
#include "geodata/UtmProjection.h"

namespace geodata {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Expected numbers below were computed independently from the published
// formulas (truncated plane series, e^6 meridian arc, sixth-order Krueger).

TEST(Ellipsoid, Constants) {
  EXPECT_EQ(Ellipsoid::Grs80.A, 6378137.0);
  EXPECT_EQ(Ellipsoid::Grs80.F, 0.003352810681182319);
  EXPECT_EQ(Ellipsoid::Bessel.A, 6377397.155);
  EXPECT_EQ(Ellipsoid::Bessel.F, 0.003342773182174806);
  // E2 follows from the flattening as F x (2 - F). The comparison allows a few units in the last
  // place because the value is computed, unlike the stored constants above.
  EXPECT_DOUBLE_EQ(Ellipsoid::Grs80.E2(), 0.0066943800229007876);
  EXPECT_NE(Ellipsoid::Grs80, Ellipsoid::Bessel);
  // Equality is by value, so 1 / 298.257222101 must round to the very double stored in F.
  EXPECT_EQ(Ellipsoid::Grs80, (Ellipsoid{6378137.0, 1.0 / 298.257222101}));
}

TEST(GaussKruger, OriginTable) {
  // The minutes values are the nearest doubles of degrees + minutes / 60.
  EXPECT_EQ(GaussKrugerProjection::Origin(1), (GeodeticPoint{33.0, 129.5}));
  // 132 degrees 10 minutes, then 139 degrees 50 minutes and 140 degrees 50 minutes in the next two
  // lines.
  EXPECT_EQ(GaussKrugerProjection::Origin(3), (GeodeticPoint{36.0, 132.16666666666666}));
  EXPECT_EQ(GaussKrugerProjection::Origin(9), (GeodeticPoint{36.0, 139.83333333333334}));
  EXPECT_EQ(GaussKrugerProjection::Origin(10), (GeodeticPoint{40.0, 140.83333333333334}));
  EXPECT_EQ(GaussKrugerProjection::Origin(18), (GeodeticPoint{20.0, 136.0}));
  EXPECT_EQ(GaussKrugerProjection::Origin(19), (GeodeticPoint{26.0, 154.0}));
  EXPECT_FALSE(GaussKrugerProjection::Origin(0));
  EXPECT_FALSE(GaussKrugerProjection::Origin(20));
}

TEST(GaussKruger, ForwardTokyoStation) {
  auto grs = GaussKrugerProjection::ToPlaneRectangular(9, Ellipsoid::Grs80, 35.6812, 139.7671);
  ASSERT_TRUE(grs);
  // Both values are negative because the station lies south and west of the zone 9 origin at 36 N,
  // 139.8333 E.
  EXPECT_NEAR(grs->X, -35367.230136, 1e-6);
  EXPECT_NEAR(grs->Y, -5995.185166, 1e-6);
  auto bes = GaussKrugerProjection::ToPlaneRectangular(9, Ellipsoid::Bessel, 35.6812, 139.7671);
  ASSERT_TRUE(bes);
  // The same angles on the Bessel ellipsoid move X by about 3.75 m, so a mixed-up ellipsoid cannot
  // pass the 1e-6 tolerance.
  EXPECT_NEAR(bes->X, -35363.475267, 1e-6);
  EXPECT_NEAR(bes->Y, -5994.469294, 1e-6);
}

TEST(GaussKruger, InverseTokyoStation) {
  auto p =
      GaussKrugerProjection::ToGeodetic(9, Ellipsoid::Grs80, -35367.23013641353, -5995.18516597638);
  ASSERT_TRUE(p);
  // 1e-9 degree of latitude is about 0.1 mm on the ground.
  EXPECT_NEAR(p->Latitude, 35.6812, 1e-9);
  EXPECT_NEAR(p->Longitude, 139.7671, 1e-9);
}

TEST(GaussKruger, EveryOriginProjectsToZeroAndBack) {
  for (const Ellipsoid& ell : {Ellipsoid::Grs80, Ellipsoid::Bessel}) {
    for (int zone = 1; zone <= 19; ++zone) {
      const GeodeticPoint o = *GaussKrugerProjection::Origin(zone);
      auto p = GaussKrugerProjection::ToPlaneRectangular(zone, ell, o.Latitude, o.Longitude);
      ASSERT_TRUE(p) << zone;
      // Exact zero is required here: at the origin itself the differences in latitude and
      // longitude both vanish.
      EXPECT_EQ(p->X, 0.0) << zone;
      EXPECT_EQ(p->Y, 0.0) << zone;
      auto g = GaussKrugerProjection::ToGeodetic(zone, ell, 0.0, 0.0);
      ASSERT_TRUE(g) << zone;
      auto back = GaussKrugerProjection::ToPlaneRectangular(zone, ell, g->Latitude, g->Longitude);
      // The inverse is iterative and need not hit the origin's exact doubles, so its answer is
      // projected again and the miss is measured in metres.
      EXPECT_LT(std::hypot(back->X, back->Y), 1e-6) << zone;
    }
  }
}

TEST(GaussKruger, ZonesWithoutOriginGiveNone) {
  for (int zone : {0, 20, -1, 1000}) {
    EXPECT_FALSE(GaussKrugerProjection::ToPlaneRectangular(zone, Ellipsoid::Grs80, 36, 139));
    EXPECT_FALSE(GaussKrugerProjection::ToGeodetic(zone, Ellipsoid::Grs80, 0, 0));
  }
}

TEST(GaussKruger, RoundTripWithinZone) {
  // Points up to about 150 km from the origin return within 1e-6 m.
  for (double dLat : {-1.3, -0.4, 0.0, 0.7, 1.3}) {
    for (double dLon : {-1.5, -0.2, 0.0, 0.9, 1.5}) {
      const double lat = 36.0 + dLat;
      const double lon = 139.83333333333334 + dLon;
      auto p = GaussKrugerProjection::ToPlaneRectangular(9, Ellipsoid::Grs80, lat, lon);
      auto g = GaussKrugerProjection::ToGeodetic(9, Ellipsoid::Grs80, p->X, p->Y);
      ASSERT_TRUE(g);
      auto back =
          GaussKrugerProjection::ToPlaneRectangular(9, Ellipsoid::Grs80, g->Latitude, g->Longitude);
      // The first check measures the miss in the plane, the next two in degrees, so an answer that
      // is close in metres must also be the right point.
      EXPECT_LT(std::hypot(back->X - p->X, back->Y - p->Y), 1e-6) << lat << " " << lon;
      EXPECT_NEAR(g->Latitude, lat, 1e-9);
      EXPECT_NEAR(g->Longitude, lon, 1e-9);
    }
  }
}

TEST(GaussKruger, InverseThatCannotConvergeGivesNone) {
  // 800 km east of the origin the damped iteration ends 16.9 km off; that
  // estimate is no answer.
  EXPECT_FALSE(GaussKrugerProjection::ToGeodetic(9, Ellipsoid::Grs80, 0, 800000));
  EXPECT_FALSE(GaussKrugerProjection::ToGeodetic(9, Ellipsoid::Bessel, 0, -800000));
}

TEST(GaussKruger, SingularStepGivesNone) {
  // So far out that a 1e-4 degree step no longer changes the estimate: the
  // difference quotients vanish and the matrix is singular.
  EXPECT_FALSE(GaussKrugerProjection::ToGeodetic(9, Ellipsoid::Grs80, 1e308, 0));
  EXPECT_FALSE(GaussKrugerProjection::ToGeodetic(9, Ellipsoid::Grs80, 0, -1e308));
}

// NaN passes through as a present result. Callers that test only for an empty optional will not
// notice it and have to check the numbers themselves.
TEST(GaussKruger, InverseOfNonFiniteInputIsNonFinite) {
  auto g = GaussKrugerProjection::ToGeodetic(9, Ellipsoid::Grs80, kNaN, 0.0);
  ASSERT_TRUE(g);
  EXPECT_TRUE(std::isnan(g->Latitude) || std::isnan(g->Longitude));
  auto f = GaussKrugerProjection::ToPlaneRectangular(9, Ellipsoid::Grs80, kNaN, 139.0);
  ASSERT_TRUE(f);
  EXPECT_TRUE(std::isnan(f->X));
}

// The arc is measured from the equator, takes its latitude in radians and carries no 0.9999 scale
// factor, which would shorten the quarter meridian by about 1 km.
TEST(GaussKruger, MeridianArc) {
  EXPECT_EQ(GaussKrugerProjection::MeridianArcLength(Ellipsoid::Grs80, 0.0), 0.0);
  // Quarter meridian of GRS80 by the truncated series: 10001965.729 m.
  EXPECT_NEAR(GaussKrugerProjection::MeridianArcLength(Ellipsoid::Grs80, 3.141592653589793 / 2),
              10001965.729, 1e-3);
}

TEST(GaussKruger, AutoDetectZone) {
  EXPECT_EQ(GaussKrugerProjection::AutoDetectZone(35.68, 139.77), 9);
  // Equidistant from the origins of zones 1 and 2: the lower number wins.
  EXPECT_EQ(GaussKrugerProjection::AutoDetectZone(33, 130.25), 1);
  // NaN yields zone 1 and not an empty answer, in contrast to the UTM detection, so a zone number
  // from here does not prove that the input was valid.
  EXPECT_EQ(GaussKrugerProjection::AutoDetectZone(kNaN, kNaN), 1);
  EXPECT_EQ(GaussKrugerProjection::AutoDetectZone(kNaN, 139.77), 1);
  EXPECT_EQ(GaussKrugerProjection::AutoDetectZone(43.06, 141.35), 12);  // Sapporo
  EXPECT_EQ(GaussKrugerProjection::AutoDetectZone(26.21, 127.68), 15);  // Naha
}

TEST(Utm, ForwardAndInverse) {
  auto p = UtmProjection::ToUtm(54, Ellipsoid::Grs80, 35.6812, 139.7671);
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->X, 3949290.013430, 1e-6);
  // The easting includes the 500000 m offset: the station lies about 111567 m west of the 141
  // degree meridian, and 500000 - 111567 = 388433.
  EXPECT_NEAR(p->Y, 388433.374620, 1e-6);
  auto g = UtmProjection::ToGeodetic(54, Ellipsoid::Grs80, p->X, p->Y);
  ASSERT_TRUE(g);
  EXPECT_NEAR(g->Latitude, 35.6812, 1e-9);
  EXPECT_NEAR(g->Longitude, 139.7671, 1e-9);
  // No ellipsoid means GRS80.
  EXPECT_EQ(UtmProjection::ToUtm(54, std::nullopt, 35.6812, 139.7671), p);
}

TEST(Utm, CentralMeridianGivesFalseEastingExactly) {
  auto p = UtmProjection::ToUtm(54, Ellipsoid::Grs80, 35, 141);
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->X, 3873043.064429, 1e-6);
  EXPECT_EQ(p->Y, 500000.0);
  // The meridian is zone x 6 - 183, so 54 gives 324 - 183 = 141.
  EXPECT_EQ(UtmProjection::CentralMeridian(54), 141.0);
  EXPECT_EQ(UtmProjection::CentralMeridian(51), 123.0);
}

TEST(Utm, BesselDiffersFromGrs80AndRoundTrips) {
  auto p = UtmProjection::ToUtm(53, Ellipsoid::Bessel, 34.5, 136.2);
  auto q = UtmProjection::ToUtm(53, Ellipsoid::Grs80, 34.5, 136.2);
  ASSERT_TRUE(p && q);
  // A difference above 1 m shows that the ellipsoid argument reaches the series and GRS80 is not
  // used for both.
  EXPECT_GT(std::fabs(p->X - q->X), 1.0);
  auto g = UtmProjection::ToGeodetic(53, Ellipsoid::Bessel, p->X, p->Y);
  EXPECT_NEAR(g->Latitude, 34.5, 1e-9);
  EXPECT_NEAR(g->Longitude, 136.2, 1e-9);
  // Any other ellipsoid is computed on the spot.
  const Ellipsoid other{6378388.0, 1.0 / 297.0};
  // Both directions must be given the same ellipsoid, or the round trip would drift by metres.
  auto h = UtmProjection::ToUtm(53, other, 34.5, 136.2);
  auto k = UtmProjection::ToGeodetic(53, other, h->X, h->Y);
  EXPECT_NEAR(k->Latitude, 34.5, 1e-9);
  EXPECT_NEAR(k->Longitude, 136.2, 1e-9);
}

TEST(Utm, ZonesOutside51To56GiveNone) {
  // The int limits would overflow in zone x 6, so the range has to be decided before any
  // arithmetic. The minimum is written as a subtraction because 2147483648 does not fit an int,
  // and the list needs one common type.
  for (int zone : {50, 57, 0, -2147483647 - 1, 2147483647}) {
    EXPECT_FALSE(UtmProjection::ToUtm(zone, Ellipsoid::Grs80, 35, 141)) << zone;
    EXPECT_FALSE(UtmProjection::ToGeodetic(zone, Ellipsoid::Grs80, 3873043, 500000)) << zone;
  }
  EXPECT_TRUE(UtmProjection::ToUtm(51, Ellipsoid::Grs80, 24, 123));
  EXPECT_TRUE(UtmProjection::ToUtm(56, Ellipsoid::Grs80, 24, 153));
}

// The zone is floor(longitude / 6) + 31: 139.77 / 6 = 23.295 gives 54. The accepted range includes
// 120 and excludes 156, where the formula would reach 57.
TEST(Utm, AutoDetectZone) {
  EXPECT_EQ(UtmProjection::AutoDetectZone(139.77), 54);
  EXPECT_EQ(UtmProjection::AutoDetectZone(120.0), 51);
  EXPECT_EQ(UtmProjection::AutoDetectZone(155.99), 56);
  EXPECT_FALSE(UtmProjection::AutoDetectZone(119.99));
  EXPECT_FALSE(UtmProjection::AutoDetectZone(156.0));
  EXPECT_FALSE(UtmProjection::AutoDetectZone(kNaN));
  EXPECT_FALSE(UtmProjection::AutoDetectZone(kInf));
  EXPECT_FALSE(UtmProjection::AutoDetectZone(-kInf));
  // Converting a double this large to int is undefined in C++, so the limits must be tested on the
  // double.
  EXPECT_FALSE(UtmProjection::AutoDetectZone(1e308));
}

TEST(Utm, SeriesIsTheSameForEveryCall) {
  // Fields are compared exactly, since the same ellipsoid must give identical bits whether it is
  // passed or left to the default.
  const UtmSeries a = UtmProjection::SeriesFor(Ellipsoid::Grs80);
  EXPECT_EQ(a, UtmProjection::SeriesFor());
  EXPECT_EQ(a.E2, Ellipsoid::Grs80.E2());
  EXPECT_EQ(a.E, std::sqrt(Ellipsoid::Grs80.E2()));
  // Values of the sixth-order series evaluated in Python.
  EXPECT_NEAR(a.Alpha[0], 8.377318247285513e-4, 1e-15);
  EXPECT_NEAR(a.Beta[0], 8.377321681620353e-4, 1e-15);
  // The radius is that of a circle with the meridian's length: times pi / 2 it gives the quarter
  // meridian of 10001965.729 m checked above.
  EXPECT_NEAR(a.Radius, 6367449.145771048, 1e-6);
  EXPECT_NE(UtmProjection::SeriesFor(Ellipsoid::Bessel), a);
}

TEST(EllipsoidHeight, Grs80ToBessel) {
  // A GRS80 height of 50 m becomes about 13.4 m above the Bessel ellipsoid at this place, a drop
  // of some 36.6 m.
  EXPECT_NEAR(EllipsoidHeight::Grs80ToBessel(35.6812, 139.7671, 50), 13.401762, 1e-6);
}

TEST(EllipsoidHeight, EcefRoundTrip) {
  for (const Ellipsoid& ell : {Ellipsoid::Grs80, Ellipsoid::Bessel}) {
    const EcefPoint p = EllipsoidHeight::ToEcef(ell, 35.6812, 139.7671, 123.456);
    EXPECT_NEAR(EllipsoidHeight::EcefToEllipsoidalHeight(ell, p.X, p.Y, p.Z), 123.456, 1e-6);
    // At a pole the height comes from Z.
    const EcefPoint pole = EllipsoidHeight::ToEcef(ell, 90, 0, 10);
    // X and Y are passed as literal zeros to land exactly on the axis, since cos(90 degrees) is
    // not quite zero in doubles. Dividing the distance from the axis by the cosine of the latitude
    // would break down there.
    EXPECT_NEAR(EllipsoidHeight::EcefToEllipsoidalHeight(ell, 0, 0, pole.Z), 10, 1e-6);
  }
  const EcefPoint e = EllipsoidHeight::ToEcef(Ellipsoid::Grs80, 0, 0, 0);
  // Latitude, longitude and height of zero lie on the X axis at the equatorial radius, with no
  // rounding to allow for.
  EXPECT_EQ(e.X, 6378137.0);
  EXPECT_EQ(e.Y, 0.0);
  EXPECT_EQ(e.Z, 0.0);
}

TEST(GeoMath, IsValidGeographic) {
  // The limits themselves are valid, at both signs.
  EXPECT_TRUE(GeoMath::IsValidGeographic(90, 180));
  EXPECT_TRUE(GeoMath::IsValidGeographic(-90, -180));
  EXPECT_TRUE(GeoMath::IsValidGeographic(-0.0, -0.0));
  EXPECT_FALSE(GeoMath::IsValidGeographic(90.000001, 0));
  EXPECT_FALSE(GeoMath::IsValidGeographic(0, -180.000001));
  // Comparisons with NaN are false, so the check must ask whether a value is inside the range.
  // Asking whether it is outside would let NaN through.
  for (double bad : {kNaN, kInf, -kInf}) {
    EXPECT_FALSE(GeoMath::IsValidGeographic(bad, 0));
    EXPECT_FALSE(GeoMath::IsValidGeographic(0, bad));
  }
}

}  // namespace
}  // namespace geodata
