// The engine adapter over the in-memory fixtures, whose shifts and geoid
// heights are known in closed form: references and zones, heights, the
// recorder on errors, flags, round trips through every datum.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/scratch_folder.h"
#include "engine/CornerStepRecorder.h"
#include "engine/EngineTesting.h"
#include "engine/GeoidCorrection.h"
#include "engine/JGD2011Correction.h"
#include "engine/JGD2024BCorrection.h"
#include "engine/JGD2024CCorrection.h"
#include "engine/JGD2024DCorrection.h"
#include "engine/JapanToday.h"
#include "engine/TokyoJGDCorrection.h"
#include "engine/VelkorDesktop.h"
#include "engine/VelkorTransformer.h"
#include "geodata/EllipsoidHeight.h"
#include "geodata/GaussKrugerProjection.h"
#include "support/DatumEngineTest.h"
#include "support/DatumFixtures.h"
#include "support/InMemoryDataProvider.h"

namespace {

using engine::VelkorTransformer;
using enginetest::InMemoryDataProvider;
using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoidModel;
using geodata::Zone;
using namespace enginetest::datum;

// Scales degrees of latitude to metres for the round trip tolerances. A residual in longitude
// needs the cosine of the latitude as well, since meridians draw together towards the pole.
constexpr double kMetresPerDegree = 111320;

// GoogleTest builds a new fixture object for each test, so a test starts with its own t_. Data
// come from the base class: LoadAll makes the data sets usable and can leave out files by name,
// while AddAll on provider_ only supplies them and leaves the loading to the code under test.
class VelkorTransformerTest : public DatumEngineTest {
 protected:
  VelkorTransformer t_;
};

// --- references and zones ----------------------------------------------------

TEST_F(VelkorTransformerTest, InputReferencesThatGiveNoPosition) {
  LoadAll();
  // Tokyo combined with a UTM zone gives no position even at plausible coordinates. The auto zones
  // below fail for another reason: X and Y alone do not say which zone they were measured in, so
  // an auto zone works only as a target.
  EXPECT_EQ(t_.ToWgs84(std::nullopt, std::nullopt, CoordRef(Datum::Tokyo, Zone::Utm(54)), 0, 0),
            std::nullopt);
  EXPECT_EQ(t_.ToWgs84(std::nullopt, std::nullopt, CoordRef(Datum::Jgd2011, Zone::JpAuto), 0, 0),
            std::nullopt);
  EXPECT_EQ(t_.ToWgs84(std::nullopt, std::nullopt, CoordRef(Datum::Jgd2011, Zone::UtmAuto), 0,
                       500000),
            std::nullopt);
  // The heights are usable here, but a latitude of 95 still leaves nothing to return. NaN is tried
  // separately because comparisons with it are false, so a range test written the wrong way round
  // would let it through.
  EXPECT_EQ(t_.ToWgs84(10, 36.7, CoordRef(Datum::Jgd2011), 95, 139), std::nullopt);
  EXPECT_EQ(t_.ToWgs84(std::nullopt, std::nullopt, CoordRef(Datum::Jgd2011), kNaN, 139),
            std::nullopt);
  EXPECT_EQ(t_.TokyoToJgd2000(CoordRef(Datum::Tokyo, Zone::JpAuto), 0, 0), std::nullopt);
  EXPECT_EQ(t_.TokyoToJgd2000(CoordRef(Datum::Tokyo), kNaN, 139), std::nullopt);
  EXPECT_EQ(t_.TokyoToJgd2000(CoordRef(Datum::Tokyo, Zone::Utm(54)), 0, 500000), std::nullopt);
}

TEST_F(VelkorTransformerTest, TokyoToJgd2000MovesByTheGrid) {
  LoadAll();
  const double lat = 35.7, lon = 139.7;
  const auto j = t_.TokyoToJgd2000(CoordRef(Datum::Tokyo), lat, lon);
  ASSERT_TRUE(j);
  // The grid shift is in arc seconds and is taken at the Tokyo position, so dividing by 3600 gives
  // degrees. A shift of 12 seconds, for example, moves the point by 0.00333 degrees.
  EXPECT_NEAR(j->Latitude, lat + kTokyo.LatSec(lat, lon) / 3600, 1e-9);
  EXPECT_NEAR(j->Longitude, lon + kTokyo.LonSec(lat, lon) / 3600, 1e-9);
  // Plane coordinates are read on the Bessel ellipsoid of the Tokyo datum.
  const auto xy =
      geodata::GaussKrugerProjection::ToPlaneRectangular(9, geodata::Ellipsoid::Bessel, lat, lon);
  ASSERT_TRUE(xy);
  // The same point goes in as plane coordinates of zone 9 and must end at the same JGD2000
  // position. Projecting back on another ellipsoid would put it far outside the 1e-9 degree
  // tolerance.
  const auto k = t_.TokyoToJgd2000(CoordRef(Datum::Tokyo, Zone::Jp(9)), xy->X, xy->Y);
  ASSERT_TRUE(k);
  EXPECT_NEAR(k->Latitude, j->Latitude, 1e-9);
  EXPECT_NEAR(k->Longitude, j->Longitude, 1e-9);
}

TEST_F(VelkorTransformerTest, PlaneAutoZoneAtTokyoStation) {
  LoadAll();
  const auto v = t_.ConvertFromWgs84(std::nullopt, std::nullopt,
                                     CoordRef(Datum::Jgd2011, Zone::JpAuto), 35.681236, 139.767125);
  ASSERT_TRUE(v);
  // The auto zone is replaced by the zone that was chosen, so the returned reference can be used
  // to read X and Y back.
  EXPECT_EQ(v->Ref.Id(), "jgd2011|jp:9");
  EXPECT_EQ(v->ZoneNumber, 9);
  ASSERT_TRUE(v->X && v->Y);
  EXPECT_NEAR(*v->X, -35363.238, 0.001);
  EXPECT_NEAR(*v->Y, -5992.920, 0.001);
  // Exact equality is intended: the target position equals the WGS84 input here, with no
  // arithmetic that could change the last digits.
  EXPECT_EQ(v->Latitude, 35.681236);
  EXPECT_EQ(v->Longitude, 139.767125);
  EXPECT_EQ(v->GeoidModel, GeoidModel::Geoid2011);
  // No heights went in, so none come out, although the geoid model of the target is still
  // reported.
  EXPECT_EQ(v->EllipsoidalHeight, std::nullopt);
  EXPECT_EQ(v->PassedOrthometricHeight, std::nullopt);
}

TEST_F(VelkorTransformerTest, UtmAutoZoneAndFixedZones) {
  LoadAll();
  // Longitude 100 lies in UTM zone 47, for which the transformer gives no result. Longitude 139.7
  // below gives floor((139.7 + 180) / 6) + 1 = 54.
  EXPECT_EQ(t_.ConvertFromWgs84(std::nullopt, std::nullopt, CoordRef(Datum::Wgs84, Zone::UtmAuto),
                                35, 100),
            std::nullopt);
  const auto utm = t_.ConvertFromWgs84(std::nullopt, std::nullopt,
                                       CoordRef(Datum::Wgs84, Zone::UtmAuto), 35.7, 139.7);
  ASSERT_TRUE(utm);
  EXPECT_EQ(utm->Ref.Id(), "wgs84|utm:54");
  EXPECT_EQ(utm->ZoneNumber, 54);
  EXPECT_EQ(utm->GeoidModel, GeoidModel::Geoid2024);
  // A zone number without a projection gives none.
  EXPECT_EQ(t_.ConvertFromWgs84(std::nullopt, std::nullopt, CoordRef(Datum::Jgd2011, Zone::Jp(20)),
                                35.7, 139.7),
            std::nullopt);
  // Tokyo with UTM is refused as a target just as it is as a source, which is why the round trip
  // test leaves this pair out.
  EXPECT_EQ(t_.ConvertFromWgs84(std::nullopt, std::nullopt, CoordRef(Datum::Tokyo, Zone::Utm(54)),
                                35.7, 139.7),
            std::nullopt);
}

TEST_F(VelkorTransformerTest, Wgs84GeographicTargetKeepsTheInput) {
  LoadAll();
  const auto v = t_.ConvertFromWgs84(10, 36.7, CoordRef(Datum::Wgs84), 35.7, 139.7);
  ASSERT_TRUE(v);
  // With WGS84 as the target the position and both heights come back bit for bit. The geoid model
  // is filled in as a label and does not cause the heights to be recomputed.
  EXPECT_EQ(v->Latitude, 35.7);
  EXPECT_EQ(v->Longitude, 139.7);
  EXPECT_EQ(v->EllipsoidalHeight, 10);
  EXPECT_EQ(v->GeoidHeight, 36.7);
  EXPECT_EQ(v->GeoidModel, GeoidModel::Geoid2024);
  EXPECT_EQ(v->ZoneNumber, 0);
  EXPECT_EQ(v->Ref, CoordRef(Datum::Wgs84));
  EXPECT_EQ(t_.ConvertFromWgs84(std::nullopt, std::nullopt, CoordRef(Datum::Jgd2011), 95, 139),
            std::nullopt);
  // The range of the latitude is checked even when source and target are the same, so the identity
  // path does not pass 95 through.
  EXPECT_EQ(t_.ConvertFromWgs84(std::nullopt, std::nullopt, CoordRef(Datum::Wgs84), 95, 139),
            std::nullopt);
}

// --- heights -------------------------------------------------------------------

TEST_F(VelkorTransformerTest, HeightsOverTheTargetsGeoid) {
  LoadAll();
  const double lat = 35.7, lon = 139.7;
  const auto j11 = t_.ConvertFromWgs84(10, 36.7, CoordRef(Datum::Jgd2011), lat, lon);
  ASSERT_TRUE(j11 && j11->EllipsoidalHeight && j11->GeoidHeight);
  // The two input heights add up to an ellipsoidal height of 46.7, which stays fixed while the
  // target's geoid splits it anew. Were the geoid height 40, the result would be 6.7 and 40. The
  // first field therefore holds the height above the geoid here, whatever its name suggests.
  EXPECT_NEAR(*j11->EllipsoidalHeight, 10 + 36.7 - G11(lat, lon), 1e-9);
  EXPECT_NEAR(*j11->GeoidHeight, G11(lat, lon), 1e-9);
  const auto j24 = t_.ConvertFromWgs84(10, 36.7, CoordRef(Datum::Jgd2024), lat, lon);
  ASSERT_TRUE(j24 && j24->EllipsoidalHeight && j24->GeoidHeight);
  EXPECT_NEAR(*j24->EllipsoidalHeight, 10 + 36.7 - G24(lat, lon), 1e-9);
  EXPECT_NEAR(*j24->GeoidHeight, G24(lat, lon), 1e-9);
  EXPECT_EQ(j24->GeoidModel, GeoidModel::Geoid2024);
}

TEST_F(VelkorTransformerTest, TokyoCarriesTheBesselHeight) {
  // Without the PatchJGD data of JGD2011 the JGD2000 position is the WGS84
  // one, so H2 + N2 is the ellipsoidal height 50 there.
  LoadAll({"jgdMerge2011.db"});
  const double lat = 35.7, lon = 139.7;
  const auto v = t_.ConvertFromWgs84(10, 40, CoordRef(Datum::Tokyo), lat, lon);
  ASSERT_TRUE(v && v->EllipsoidalHeight && v->GeoidHeight);
  // The inputs 10 and 40 give the 50 that is converted. For Tokyo the first field holds this
  // Bessel height itself, unlike the JGD targets, where it is the height above the geoid.
  const double bessel = geodata::EllipsoidHeight::Grs80ToBessel(lat, lon, 50);
  EXPECT_NEAR(*v->EllipsoidalHeight, bessel, 1e-9);
  // The geoid height is measured from the Bessel ellipsoid: the Bessel height less the orthometric
  // height, which is 50 less the 2011 geoid height. With a geoid height of 37 the orthometric
  // height would be 13 and the result the Bessel height less 13.
  EXPECT_NEAR(*v->GeoidHeight, bessel - (50 - G11(lat, lon)), 1e-9);
  EXPECT_EQ(v->GeoidModel, GeoidModel::Geoid2011);
}

TEST_F(VelkorTransformerTest, OnlyAnOrthometricHeightPassesUnchanged) {
  LoadAll();
  for (const Datum d : geodata::DatumExtensions::All) {
    SCOPED_TRACE(static_cast<int>(d));
    // Without a geoid height there is no ellipsoidal height to carry through the chain, so 12.5 is
    // handed on as it is and the geoid height stays empty. This holds for each datum and in both
    // directions.
    const auto v = t_.ConvertFromWgs84(12.5, std::nullopt, CoordRef(d), 35.7, 139.7);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->EllipsoidalHeight, 12.5);
    EXPECT_EQ(v->GeoidHeight, std::nullopt);
    const auto w = t_.ToWgs84(12.5, std::nullopt, CoordRef(d), 35.7, 139.7);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->OrthometricHeight, 12.5);
    EXPECT_EQ(w->GeoidHeight, std::nullopt);
  }
}

TEST_F(VelkorTransformerTest, ToWgs84CarriesTheChainHeight) {
  LoadAll();
  const double lat = 35.7, lon = 139.7;
  const auto c = t_.ToWgs84(10, 36.7, CoordRef(Datum::Jgd2024C), lat, lon);
  ASSERT_TRUE(c && c->OrthometricHeight && c->GeoidHeight);
  // The semi-dynamic dH at the WGS84 position; it changes by far less than
  // the tolerance over the shift.
  const double dh = kSemiDyna.DhM(c->Latitude, c->Longitude);
  const double g24 = G24(c->Latitude, c->Longitude);
  // Going back to WGS84 takes the correction dH off the height first, then adds the source geoid
  // height and removes the 2024 one. The geoid is looked up at the resulting position, not at the
  // input.
  EXPECT_NEAR(*c->OrthometricHeight, 10 - dh + 36.7 - g24, 1e-6);
  EXPECT_NEAR(*c->GeoidHeight, g24, 1e-9);
  // The horizontal shift is subtracted and is taken at the input position here. The tolerance of
  // 1e-7 degrees, about 1 cm, covers the difference between the shift at the two positions.
  EXPECT_NEAR(c->Latitude, lat - kSemiDyna.DbSec(lat, lon) / 3600, 1e-7);

  const auto j = t_.ToWgs84(10, 36.7, CoordRef(Datum::Jgd2011), lat, lon);
  ASSERT_TRUE(j && j->OrthometricHeight && j->GeoidHeight);
  // JGD2011 has no dH and no shift towards WGS84, so the latitude is exactly the input and only
  // the geoid is exchanged.
  EXPECT_EQ(j->Latitude, lat);
  EXPECT_NEAR(*j->OrthometricHeight, 10 + 36.7 - G24(lat, lon), 1e-9);
  EXPECT_NEAR(*j->GeoidHeight, G24(lat, lon), 1e-9);

  const auto w = t_.ToWgs84(10, 36.7, CoordRef(Datum::Wgs84), lat, lon);
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, (engine::Wgs84Point{lat, lon, 10, 36.7}));
}

// --- correction quality on errors ----------------------------------------------

TEST_F(VelkorTransformerTest, CcqStopsRecordingWhenAStepFails) {
  // Leaving out the Tokyo grid makes the first step of the chain throw while the corner recorder
  // is running.
  LoadAll({"TKY2JGD.db"});
  namespace CC = engine::CoordinateConverter;
  try {
    (void)t_.ComputeCcq(CoordRef(Datum::Tokyo), std::nullopt, std::nullopt, 35.7, 139.7, 35.7,
                        139.7, CoordRef(Datum::Wgs84));
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Uninitialized");
  }
  // Recording must end even when the calculation leaves by an exception. Otherwise the corners of
  // a later, unrelated conversion would be added to the abandoned list.
  EXPECT_FALSE(CC::CornerStepRecorder::IsRecording());
  // Add has no effect while nothing is being recorded, so the list that Stop returns is empty.
  CC::CornerStepRecorder::Add(4);
  EXPECT_EQ(CC::CornerStepRecorder::Stop(), std::vector<std::int32_t>{});
}

TEST_F(VelkorTransformerTest, CcqOfAnInvalidPositionIsNone) {
  LoadAll();
  EXPECT_EQ(t_.ComputeCcq(CoordRef(Datum::Jgd2000), std::nullopt, std::nullopt, 35.7, 139.7, 95,
                          139, CoordRef(Datum::Wgs84)),
            (geodata::Ccq{0, 0}));
  // This position is valid and the result is zero all the same, so a zero pair does not by itself
  // mean a bad position.
  EXPECT_EQ(t_.ComputeCcq(CoordRef(Datum::Wgs84), std::nullopt, std::nullopt, 35.7, 139.7, 35.7,
                          139.7, CoordRef(Datum::Jgd2024)),
            (geodata::Ccq{0, 0}));
}

TEST_F(VelkorTransformerTest, CcqCountsEveryGridStep) {
  LoadAll();
  // JGD2000 to WGS84 passes the three JGD2011 events, each with all corners.
  EXPECT_EQ(t_.ComputeCcq(CoordRef(Datum::Jgd2000), std::nullopt, std::nullopt, 35.7, 139.7, 35.7,
                          139.7, CoordRef(Datum::Wgs84)),
            (geodata::Ccq{12, 12}));
}

// --- flags ---------------------------------------------------------------------

TEST_F(VelkorTransformerTest, Flags) {
  for (const Datum d : geodata::DatumExtensions::All) {
    const int v = static_cast<int>(d);
    // The check relies on the numeric values of the datums: 3 to 6 are the ones with a correction
    // height. Inserting a datum into the enumeration would move this range, here and in the round
    // trip test.
    EXPECT_EQ(VelkorTransformer::UsesCorrectionHeight(d), v >= 3 && v <= 6) << v;
  }
  // This test loads no data, so these are the answers before any read. HasGeoid is already true at
  // that point.
  EXPECT_EQ(t_.ReadFailureCount(), 0);
  EXPECT_EQ(t_.FirstReadFailure(), std::nullopt);
  EXPECT_TRUE(t_.HasGeoid());
  EXPECT_EQ(t_.Pos2JgdId(), std::nullopt);
  t_.SetPos2JgdId("202605");
  EXPECT_EQ(t_.Pos2JgdId(), "202605");

  // Only the exact value -9999 and non-finite numbers count as missing. Its neighbour -9998 and
  // zero are real values and must survive.
  EXPECT_EQ(VelkorTransformer::Opt(-9999), std::nullopt);
  EXPECT_EQ(VelkorTransformer::Opt(kNaN), std::nullopt);
  EXPECT_EQ(VelkorTransformer::Opt(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(VelkorTransformer::Opt(-9998), -9998);
  EXPECT_EQ(VelkorTransformer::Opt(0), 0);
}

TEST_F(VelkorTransformerTest, DatumOutsideTheTenIsAnArgumentError) {
  LoadAll();
  // The datums are numbered 0 to 9, so 10 is the first value past the end. It raises an exception,
  // unlike a position out of range, which gives an empty result.
  const auto bad = static_cast<Datum>(10);
  EXPECT_THROW((void)VelkorTransformer::UsesCorrectionHeight(bad), std::invalid_argument);
  EXPECT_THROW((void)t_.ToWgs84(std::nullopt, std::nullopt, CoordRef(bad), 35.7, 139.7),
               std::invalid_argument);
  EXPECT_THROW((void)t_.ConvertFromWgs84(std::nullopt, std::nullopt, CoordRef(bad), 35.7, 139.7),
               std::invalid_argument);
  EXPECT_THROW((void)t_.QuakeGaps(CoordRef(bad), CoordRef(Datum::Wgs84), 35.7, 139.7),
               std::invalid_argument);
}

TEST_F(VelkorTransformerTest, ReapplyAndValidGeoid) {
  LoadAll();
  const double lat = 35.7, lon = 139.7;
  EXPECT_NEAR(*t_.ValidGeoid(GeoidModel::Geoid2011, lat, lon), G11(lat, lon), 1e-9);
  EXPECT_NEAR(*t_.ValidGeoid(GeoidModel::Geoid2024, lat, lon), G24(lat, lon), 1e-9);
  EXPECT_EQ(t_.ValidGeoid(GeoidModel::Geoid2024, 95, 139), std::nullopt);
  EXPECT_EQ(t_.ValidGeoid(GeoidModel::Geoid2024, kNaN, 139), std::nullopt);
  // Reapply keeps the sum of 46.7 and splits it with the requested model, as the conversions do.
  const auto [h, n] = t_.Reapply(10, 36.7, GeoidModel::Geoid2024, lat, lon);
  EXPECT_NEAR(*h, 10 + 36.7 - G24(lat, lon), 1e-9);
  EXPECT_NEAR(*n, G24(lat, lon), 1e-9);
  EXPECT_EQ(t_.Reapply(10, std::nullopt, GeoidModel::Geoid2024, lat, lon),
            std::make_pair(std::optional<double>(10), std::optional<double>()));
  // Where the geoid cannot be looked up both heights come back unchanged, so the pair still
  // belongs together.
  EXPECT_EQ(t_.Reapply(10, 36.7, GeoidModel::Geoid2024, 95, 139),
            std::make_pair(std::optional<double>(10), std::optional<double>(36.7)));
}

TEST_F(VelkorTransformerTest, GeoidErrorsReachTheCaller) {
  // The files are supplied, but only the JGD2011 correction is initialized, which is enough for
  // the position.
  AddAll(*provider_);
  ASSERT_TRUE(engine::JGD2011Correction::InitializeDatabase());
  // The geoid models are not loaded: heights need them, positions do not.
  EXPECT_TRUE(t_.ConvertFromWgs84(std::nullopt, std::nullopt, CoordRef(Datum::Jgd2011), 35.7,
                                  139.7));
  // A missing model must surface as an exception. An empty height would look like a place without
  // a geoid value.
  EXPECT_THROW((void)t_.ConvertFromWgs84(10, 36.7, CoordRef(Datum::Jgd2011), 35.7, 139.7),
               std::logic_error);
}

// --- round trips -----------------------------------------------------------------

TEST_F(VelkorTransformerTest, RoundTripThroughEveryDatumAndZone) {
  LoadAll();
  for (const Datum d : geodata::DatumExtensions::All) {
    const int v = static_cast<int>(d);
    SCOPED_TRACE(v);
    const bool currentEpoch = v >= 3 && v <= 6;
    std::vector<Zone> zones{Zone::Geographic, Zone::Jp(9)};
    // Fixed zones are used because the same reference has to serve for the way back, which an auto
    // zone could not do.
    if (d != Datum::Tokyo) zones.push_back(Zone::Utm(54));
    // The seed follows the datum, so datum 3 draws its points from seed 1003 and a failure can be
    // repeated.
    InnerPoints points(1000 + static_cast<std::uint64_t>(v));
    for (int k = 0; k < 1000; ++k) {
      const auto [lat, lon] = points.Next();
      for (const Zone& zone : zones) {
        const CoordRef ref(d, zone);
        const auto there = t_.ConvertFromWgs84(std::nullopt, std::nullopt, ref, lat, lon);
        ASSERT_TRUE(there) << lat << " " << lon;
        const double x = zone.IsProjected() ? *there->X : *there->Latitude;
        const double y = zone.IsProjected() ? *there->Y : *there->Longitude;
        const auto back = t_.ToWgs84(std::nullopt, std::nullopt, ref, x, y);
        ASSERT_TRUE(back) << lat << " " << lon;
        // Projecting and unprojecting may add up to 1 mm to the allowed error.
        const double extra = zone.IsProjected() ? 0.001 : 0;
        const double dLat = (back->Latitude - lat) * kMetresPerDegree;
        const double dLon =
            (back->Longitude - lon) * kMetresPerDegree * std::cos(lat * 3.14159265358979 / 180);
        if (currentEpoch) {
          // Datums 3 to 6 may miss by 0.001 arc seconds on each axis, which is 0.001 / 3600 *
          // 111320 = 0.031 m. The others are held to 0.2 mm over both axes together.
          const double tol = 0.001 / 3600 * kMetresPerDegree + extra;
          EXPECT_LE(std::fabs(dLat), tol) << lat << " " << lon;
          EXPECT_LE(std::fabs(dLon), tol) << lat << " " << lon;
        } else {
          EXPECT_LE(std::hypot(dLat, dLon), 0.0002 + extra) << lat << " " << lon;
        }
      }
    }
  }
}

}  // namespace

namespace {

// --- readiness ------------------------------------------------------------------

TEST_F(VelkorTransformerTest, ReadinessNamesTheDataSetsThatFail) {
  AddAll(*provider_);
  // DatabaseReadiness loads the data sets itself, since AddAll only made the files available. An
  // empty list with true means that none failed.
  EXPECT_EQ(t_.DatabaseReadiness(), (engine::DatabaseReadiness{{}, true}));
}

TEST_F(VelkorTransformerTest, ReadinessWithoutTheSemiDynamicGrid) {
  AddAll(*provider_);
  provider_->Remove("SemiDyna2026.db");
  // The result names the data set without the year and extension of its file, and one failure is
  // enough to turn the flag false.
  EXPECT_EQ(t_.DatabaseReadiness(), (engine::DatabaseReadiness{{"SemiDyna"}, false}));
}

TEST_F(VelkorTransformerTest, ReadinessPicksUpARepairedDataSet) {
  AddAll(*provider_);
  provider_->Remove("TKY2JGD.db");
  EXPECT_EQ(t_.DatabaseReadiness(), (engine::DatabaseReadiness{{"TKY2JGD"}, false}));
  // The same transformer is asked again after the file is supplied. A failed load must therefore
  // not be remembered as final, or the data set would stay unusable until a restart.
  provider_->AddMesh("TKY2JGD.db", LayeredTable({{0, kTokyo}}));
  EXPECT_EQ(t_.DatabaseReadiness(), (engine::DatabaseReadiness{{}, true}));
}

}  // namespace
