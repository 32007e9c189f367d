// Every operation of the references, projections and formatter over
// non-finite, huge and negative-zero inputs: results may be none or
// non-finite, but never undefined behaviour (the sanitizer build checks).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geodata/Ccq.h"
#include "geodata/CoordRef.h"
#include "geodata/CoordinateFormatter.h"
#include "geodata/EllipsoidHeight.h"
#include "geodata/GaussKrugerProjection.h"
#include "geodata/GeoMath.h"
#include "geodata/UtmProjection.h"
#include "geodata/Zone.h"
#include "support/FixedDecimal.h"

namespace geodata {
namespace {

const double kExtremes[] = {std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            1e308,
                            -1e308,
                            -0.0,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::denorm_min(),
                            35.0};

TEST(ExtremeInput, ProjectionsNeverMisbehave) {
  for (double a : kExtremes) {
    for (double b : kExtremes) {
      for (const Ellipsoid& ell : {Ellipsoid::Grs80, Ellipsoid::Bessel}) {
        auto p = GaussKrugerProjection::ToPlaneRectangular(9, ell, a, b);
        // Zone 9 exists, so a result must be present even for NaN; bad coordinates show up as
        // non-finite numbers, not as none.
        ASSERT_TRUE(p);
        auto g = GaussKrugerProjection::ToGeodetic(9, ell, a, b);
        // The inverse may give none. If it does answer for a non-finite input, at least one output
        // must be non-finite too, so that bad input cannot turn into a plausible position.
        if (g && !(std::isfinite(a) && std::isfinite(b))) {
          EXPECT_FALSE(std::isfinite(g->Latitude) && std::isfinite(g->Longitude)) << a << " " << b;
        }
        (void)UtmProjection::ToUtm(54, ell, a, b);
        (void)UtmProjection::ToGeodetic(54, ell, a, b);
        (void)EllipsoidHeight::ToEcef(ell, a, b, a);
        (void)EllipsoidHeight::EcefToEllipsoidalHeight(ell, a, b, a);
      }
      (void)GaussKrugerProjection::MeridianArcLength(Ellipsoid::Grs80, a);
      // The result is a plain int with no way to say "none", so it has to stay within 1 to 19 even
      // for NaN.
      const int zone = GaussKrugerProjection::AutoDetectZone(a, b);
      EXPECT_GE(zone, 1);
      EXPECT_LE(zone, 19);
      if (!std::isfinite(a) || !std::isfinite(b)) {
        EXPECT_FALSE(GeoMath::IsValidGeographic(a, b));
      }
      (void)EllipsoidHeight::Grs80ToBessel(a, b, a);
      (void)Zone::JpAuto.Resolved(a, b);
      (void)Zone::UtmAuto.Resolved(a, b);
      (void)CoordinateFormatter::Format(0, a, b);
      (void)CoordinateFormatter::Format(1, a, b);
      (void)CoordinateFormatter::Format(2, a, b);
      (void)CoordinateFormatter::FormatPlaneRectangular(a, b);
    }
    // This detection needs one coordinate only, hence its place in the outer loop, and it reports
    // none for non-finite input.
    const auto zone = UtmProjection::AutoDetectZone(a);
    if (!std::isfinite(a)) {
      EXPECT_FALSE(zone);
    }
    (void)CoordinateFormatter::Split(a);
    (void)CoordinateFormatter::Direction(true, a);
    // The largest double has 309 digits before the point, so the text is long even with 0
    // decimals.
    for (int decimals : {0, 2, 17, support::kMaxFixedDecimals}) (void)support::FormatFixed(a, decimals);
  }
}

TEST(ExtremeInput, NonFiniteTexts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The sign goes into the hemisphere letter: NaN ends up as S, and minus infinity as W without a
  // minus. Plane coordinates have no letter and keep the minus.
  EXPECT_EQ(CoordinateFormatter::ToDd(true, nan), "NaN°S");
  EXPECT_EQ(CoordinateFormatter::ToDd(false, -inf), "Infinity°W");
  EXPECT_EQ(CoordinateFormatter::FormatPlaneRectangular(nan, -inf), "X=NaNm, Y=-Infinitym");
  EXPECT_EQ(CoordinateFormatter::ToDms(true, -0.0), "0°0'0.000\"N");
  EXPECT_EQ(CoordinateFormatter::ToDm(true, 1e20), "100000000000000000000°0.000'N");
}

TEST(ExtremeInput, IntegerExtremes) {
  const int lowest = std::numeric_limits<int>::min();
  const int highest = std::numeric_limits<int>::max();
  // Arithmetic such as zone * 6 would overflow int at both ends, so these zones must be refused
  // with none.
  for (int zone : {lowest, highest}) {
    EXPECT_FALSE(GaussKrugerProjection::ToPlaneRectangular(zone, Ellipsoid::Grs80, 35, 139));
    EXPECT_FALSE(UtmProjection::ToUtm(zone, std::nullopt, 35, 139));
    (void)UtmProjection::CentralMeridian(zone);
    EXPECT_EQ(Zone::Jp(zone).StorageString(), "jp:" + std::to_string(zone));
    (void)CoordRef(Datum::Wgs84, Zone::Utm(zone)).DisplayName(zone);
    (void)CoordRef(Datum::Wgs84, Zone::Jp(zone)).ShortName();
  }
  // Zone::Jp stores such a number and writes it out, but parsing refuses it although it fits an
  // int.
  EXPECT_EQ(Zone::FromStorageString("jp:-2147483648"), std::nullopt);
  EXPECT_EQ(Zone::FromStorageString("jp:2147483647"), std::nullopt);
  // The sum stops at the lowest int; plain addition of -1 would overflow.
  EXPECT_EQ((Ccq{lowest, lowest} + Ccq{-1, -1}), (Ccq{lowest, lowest}));
  (void)(Ccq{lowest, highest}).Display();
  (void)CcqExtensions::Ratio({lowest, highest});
}

}  // namespace
}  // namespace geodata
