// The datum steps through the WGS84 pivot over the in-memory fixtures whose
// shifts and geoid heights are known in closed form.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/scratch_folder.h"
#include "engine/CoordinateConverter.h"
#include "engine/EngineTesting.h"
#include "engine/GeoidCorrection.h"
#include "engine/JGD2011Correction.h"
#include "engine/JGD2024BCorrection.h"
#include "engine/JGD2024CCorrection.h"
#include "engine/JGD2024DCorrection.h"
#include "engine/JapanToday.h"
#include "engine/TokyoJGDCorrection.h"
#include "engine/VelkorDesktop.h"
#include "support/DatumEngineTest.h"
#include "support/DatumFixtures.h"
#include "support/InMemoryDataProvider.h"

namespace {

namespace CC = engine::CoordinateConverter;
using engine::EnginePoint;
using enginetest::InMemoryDataProvider;
using enginetest::LogCapture;
using geodata::Datum;
using namespace enginetest::datum;

// A rough length of one degree, enough to turn differences in degrees into metres for the
// tolerances. A longitude difference is also multiplied by the cosine of the latitude, since
// meridians converge. A tolerance of 0.0001 m is thus about 9e-10 degrees.
constexpr double kMetresPerDegree = 111000;

// NaN is unequal to itself, so each field is tested with isnan. All four must be NaN: a step that
// refuses the position but hands back the given height does not pass.
bool AllNaN(const EnginePoint& p) {
  return std::isnan(p.Latitude) && std::isnan(p.Longitude) && std::isnan(p.Height) &&
         std::isnan(p.Geoid);
}

class DatumStepsTest : public DatumEngineTest {};

// The limits themselves are valid and the smallest step beyond them is not. NaN and infinity are
// refused too. The check concerns the globe and not the area of the grids, so -33.9, 151.2 is
// valid although no correction reaches it.
TEST(DatumSteps, ValidGeographicPositions) {
  struct Case {
    double lat, lon;
    bool valid;
  } cases[] = {
      {90, 180, true},        {-90, -180, true},
      {90.0000001, 0, false}, {0, -180.0000001, false},
      {kNaN, 0, false},       {0, std::numeric_limits<double>::infinity(), false},
      {-33.9, 151.2, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CC::IsValidGeographic(c.lat, c.lon), c.valid) << c.lat << ", " << c.lon;
}

// The ellipsoidal height, height plus geoid height, is what stays constant: 10 + 36.7 = 46.7 m,
// from which the target model's geoid height is subtracted. The position must come back exactly,
// because these two steps change heights only.
TEST_F(DatumStepsTest, HeightsAreReexpressedOnTheTargetGeoid) {
  LoadAll();
  const double g11 = G11(35, 139), g24 = G24(35, 139);
  const EnginePoint to2011 = CC::WGS84ToJGD2011(35, 139, 10, 36.7);
  EXPECT_EQ(to2011.Latitude, 35);
  EXPECT_EQ(to2011.Longitude, 139);
  EXPECT_NEAR(to2011.Height, 10 + 36.7 - g11, 1e-9);
  EXPECT_NEAR(to2011.Geoid, g11, 1e-9);

  // A geoid height of zero counts as absent: the 2011 height stands in.
  const EnginePoint to2024 = CC::WGS84ToJGD2024(35, 139, 10, 0);
  // With 0 given, the sum starts from the 2011 height, so the result is 10 + g11 - g24. Taking the
  // zero literally would give 10 - g24, wrong by the whole geoid height.
  EXPECT_EQ(to2024.Latitude, 35);
  EXPECT_EQ(to2024.Longitude, 139);
  EXPECT_NEAR(to2024.Height, 10 + g11 - g24, 1e-9);
  EXPECT_NEAR(to2024.Geoid, g24, 1e-9);

  // Re-expression needs both the height and the geoid height. If either is kNone, both come back
  // as given, and the target geoid height is not filled in.
  EXPECT_EQ(CC::WGS84ToJGD2024(35, 139, 10, kNone), (EnginePoint{35, 139, 10, kNone}));
  EXPECT_EQ(CC::WGS84ToJGD2011(35, 139, kNone, 36.7), (EnginePoint{35, 139, kNone, 36.7}));
  // The way back to WGS84 leaves heights alone: they stay on the geoid they were given on, so a
  // round trip does not restore the original pair.
  EXPECT_EQ(CC::JGD2011ToWGS84(35, 139, 10, 36.7), (EnginePoint{35, 139, 10, 36.7}));
  EXPECT_EQ(CC::JGD2024ToWGS84(35, 139, 10, 36.7), (EnginePoint{35, 139, 10, 36.7}));
}

// Both ends of the re-expression can be lacking. At 10° N the given 36.7 is usable but there is no
// target height, while at 49, 155 the zero needs a 2011 height that does not exist. In neither
// case may half of the pair change.
TEST_F(DatumStepsTest, HeightsStayWhereNoGeoidServes) {
  LoadAll();
  // 10° N lies outside both geoid models: the heights pass unchanged.
  EXPECT_EQ(CC::WGS84ToJGD2024(10, 139, 10, 36.7), (EnginePoint{10, 139, 10, 36.7}));
  EXPECT_EQ(CC::WGS84ToJGD2011(10, 139, 10, 36.7), (EnginePoint{10, 139, 10, 36.7}));
  // No 2011 height to stand in for a zero geoid height.
  EXPECT_EQ(CC::WGS84ToJGD2024(49, 155, 10, 0), (EnginePoint{49, 155, 10, 0}));
}

// The shift is applied on the way out and undone on the way back, with 0.1 mm allowed for each
// axis at 200 positions.
TEST_F(DatumStepsTest, PatchJgd2024AndBackKeepsThePositionAndTheHeights) {
  LoadAll();
  InnerPoints points(11);
  for (int k = 0; k < 200; ++k) {
    const auto [lat, lon] = points.Next();
    const EnginePoint b = CC::WGS84ToJGD2024B(lat, lon, 10, 36.7);
    const EnginePoint back = CC::JGD2024BToWGS84(b.Latitude, b.Longitude, b.Height, b.Geoid);
    EXPECT_LT(std::fabs(back.Latitude - lat) * kMetresPerDegree, 0.0001);
    EXPECT_LT(std::fabs(back.Longitude - lon) * kMetresPerDegree * std::cos(lat * M_PI / 180),
              0.0001);
    // Compared with b and not with 10 and 36.7: the outward step has already put the heights on
    // the 2024 geoid, and the return must pass them through bit for bit.
    EXPECT_EQ(back.Height, b.Height);
    EXPECT_EQ(back.Geoid, b.Geoid);
  }
}

TEST_F(DatumStepsTest, CurrentEpochStepsFollowTheirGrids) {
  LoadAll();
  const double lat = 35.7, lon = 139.7;
  // WGS84 -> jgd2024c is the reverse of the semi-dynamic step after the
  // height re-expression on the 2024 geoid.
  const EnginePoint c = CC::WGS84ToJGD2024C(lat, lon, 10, 36.7);
  const EnginePoint cBack = engine::KonkiToGenki::C(c.Latitude, c.Longitude, c.Height, c.Geoid);
  // A thousandth of a second of arc is about 0.03 m on the ground (111000 / 3600 = 30.8 m per
  // second).
  EXPECT_LT(std::fabs(cBack.Latitude - lat) * 3600, 0.001);
  EXPECT_LT(std::fabs(cBack.Longitude - lon) * 3600, 0.001);
  EXPECT_NEAR(cBack.Height, 10 + 36.7 - G24(lat, lon), 0.001);
  EXPECT_NEAR(c.Geoid, G24(lat, lon), 1e-9);
  // Pins the sign as well as the size: leaving WGS84 adds the grid's shift, which is in seconds,
  // hence the division by 3600. The 1e-7 degrees allowed are about 1 cm.
  EXPECT_NEAR(c.Latitude, lat + kSemiDyna.DbSec(lat, lon) / 3600, 1e-7);

  // The id selects the version whose shifts apply. The heights are kNone here, so only the
  // position is under test.
  for (const char* id : {"202605", "202610"}) {
    const EnginePoint d = CC::WGS84ToJGD2024D(id, lat, lon, kNone, kNone);
    EXPECT_NEAR(d.Latitude, lat + kPos2Jgd.at(id).DbSec(lat, lon) / 3600, 1e-7) << id;
    EXPECT_NEAR(d.Longitude, lon + kPos2Jgd.at(id).DlSec(lat, lon) / 3600, 1e-7) << id;
  }
  // Without an id the shift of 202604 is expected, although later versions are among the fixtures.
  // The default is therefore not simply the newest one.
  const EnginePoint byDefault = CC::WGS84ToJGD2024D(std::nullopt, lat, lon, kNone, kNone);
  EXPECT_NEAR(byDefault.Latitude, lat + kPos2Jgd.at("202604").DbSec(lat, lon) / 3600, 1e-7);
}

TEST_F(DatumStepsTest, InvalidPositionsLogTheOutermostStepOnly) {
  LoadAll();
  struct Case {
    const char* line;
    EnginePoint got;
  };
  LogCapture log;
  // Each refused call must leave exactly one error line, carrying the name of the function called
  // and not of a step inside it. The log is cleared at the end so that the next call is counted
  // from zero.
  const auto check = [&](const EnginePoint& got, const std::string& line) {
    EXPECT_TRUE(AllNaN(got)) << line;
    EXPECT_EQ(log.Count("[ERROR]"), 1) << line;
    EXPECT_TRUE(log.Has("[ERROR] " + line)) << line;
    log.Clear();
  };
  check(CC::TokyoToWGS84(91, 139, kNone, kNone), "TokyoToWGS84: 緯度経度が範囲外 lat=91 lon=139");
  check(CC::WGS84ToJGD2024BD(std::nullopt, 95, 139, kNone, kNone),
        "WGS84ToJGD2024BD: 緯度経度が範囲外 lat=95 lon=139");
  check(CC::WGS84ToJGD2000(35, 181, 10, 36.7), "WGS84ToJGD2000: 緯度経度が範囲外 lat=35 lon=181");
  // The numbers in the message have a fixed spelling: NaN and Infinity as words, whole numbers
  // without a decimal point, and other values with all the digits needed, as in 35.123456789012344
  // below.
  check(CC::WGS84ToJGD2024BC(kNaN, 139.5, 10, 36.7),
        "WGS84ToJGD2024BC: 緯度経度が範囲外 lat=NaN lon=139.5");
  check(CC::WGS84ToTokyo(-90.5, -180.25, 10, 36.7),
        "WGS84ToTokyo: 緯度経度が範囲外 lat=-90.5 lon=-180.25");
  check(CC::JGD2024BToWGS84(35, std::numeric_limits<double>::infinity(), 10, 36.7),
        "JGD2024BToWGS84: 緯度経度が範囲外 lat=35 lon=Infinity");
  // The id is unknown as well, yet the position is what gets reported: the range check comes
  // before the id is looked up.
  check(CC::WGS84ToJGD2024D("999999", 91, 139, 10, 36.7),
        "WGS84ToJGD2024D: 緯度経度が範囲外 lat=91 lon=139");
  check(CC::WGS84ToJGD2024(35.123456789012344, 200, 10, 36.7),
        "WGS84ToJGD2024: 緯度経度が範囲外 lat=35.123456789012344 lon=200");
}

// A valid position without grid data is an ordinary case: it comes back exactly as given, without
// an error line, in contrast to the NaN result for an invalid position.
TEST_F(DatumStepsTest, PositionsOutsideTheMeshAreNotMoved) {
  LoadAll();
  LogCapture log;
  EXPECT_EQ(CC::WGS84ToTokyo(-33.9, 151.2, kNone, kNone),
            (EnginePoint{-33.9, 151.2, kNone, kNone}));
  EXPECT_EQ(CC::TokyoToWGS84(-33.9, 151.2, kNone, kNone),
            (EnginePoint{-33.9, 151.2, kNone, kNone}));
  EXPECT_EQ(CC::WGS84ToJGD2024BD(std::nullopt, -33.9, 151.2, kNone, kNone),
            (EnginePoint{-33.9, 151.2, kNone, kNone}));
  EXPECT_EQ(CC::WGS84ToJGD2024BC(-33.9, 151.2, kNone, kNone),
            (EnginePoint{-33.9, 151.2, kNone, kNone}));
  EXPECT_EQ(engine::KonkiToGenki::BD(std::nullopt, -33.9, 151.2, kNone, kNone),
            (EnginePoint{-33.9, 151.2, kNone, kNone}));
  // Close to the pole and to the 180° meridian, where mesh arithmetic meets its extreme values.
  // The position must still count as merely uncovered.
  EXPECT_EQ(CC::WGS84ToTokyo(89.9, -179.9, kNone, kNone),
            (EnginePoint{89.9, -179.9, kNone, kNone}));
  EXPECT_EQ(log.Count("[ERROR]"), 0);
}

TEST_F(DatumStepsTest, EveryChainReturnsToItsStart) {
  LoadAll();
  InnerPoints points(20261217);
  for (int k = 0; k < 1000; ++k) {
    const auto [lat, lon] = points.Next();
    const EnginePoint p{lat, lon, 10, 36.7};
    for (const Datum d : geodata::DatumExtensions::All) {
      // Both directions take the datum as a value, so this loop covers the dispatch as well as the
      // steps behind it. A datum added to All is tested here without further code.
      const EnginePoint there = CC::FromWgs84(d, std::nullopt, p);
      const EnginePoint back = CC::ToWgs84(d, std::nullopt, there);
      const int v = static_cast<int>(d);
      // The datums numbered 3 to 6 are held to 0.001 seconds, about 3 cm, and the others to 0.2
      // mm. The test goes by the enum's numeric values, so renumbering Datum would apply the wrong
      // tolerance.
      if (v >= 3 && v <= 6) {
        EXPECT_LT(std::fabs(back.Latitude - lat) * 3600, 0.001) << v;
        EXPECT_LT(std::fabs(back.Longitude - lon) * 3600, 0.001) << v;
      } else {
        EXPECT_LT(std::fabs(back.Latitude - lat) * kMetresPerDegree, 0.0002) << v;
        EXPECT_LT(std::fabs(back.Longitude - lon) * kMetresPerDegree * std::cos(lat * M_PI / 180),
                  0.0002)
            << v;
      }
      // A step that did nothing would pass the round trip, so the point in between must have moved
      // by more than 1e-6 degrees, about 0.1 m. The three datums left out keep the position and
      // differ at most in heights.
      if (d != Datum::Wgs84 && d != Datum::Jgd2024 && d != Datum::Jgd2011) {
        // Every other datum is somewhere else.
        EXPECT_GT(std::fabs(there.Latitude - lat) + std::fabs(there.Longitude - lon), 1e-6) << v;
      }
    }
  }
}

TEST_F(DatumStepsTest, DatumOutsideTheTenIsAnArgumentError) {
  LoadAll();
  const EnginePoint p{35.7, 139.7, 10, 36.7};
  // The datums are numbered from 0, so 10 is the first value past the last one.
  for (const int v : {10, -1, 255}) {
    EXPECT_THROW((void)CC::ToWgs84(static_cast<Datum>(v), std::nullopt, p), std::invalid_argument)
        << v;
    EXPECT_THROW((void)CC::FromWgs84(static_cast<Datum>(v), std::nullopt, p), std::invalid_argument)
        << v;
  }
  // WGS84 to itself returns the point untouched, heights included. The unknown id in the second
  // call raises nothing, because this datum has no use for an id.
  EXPECT_EQ(CC::ToWgs84(Datum::Wgs84, std::nullopt, p), p);
  EXPECT_EQ(CC::FromWgs84(Datum::Wgs84, "999999", p), p);
}

TEST_F(DatumStepsTest, UnloadedDataSetsBehaveAsTheirCorrectionsSay) {
  // Only the geoids: PatchJGD of JGD2011 passes points through, the others refuse.
  provider_->AddGrid("JPGEO2024.db", enginetest::MakeGrid(1300, 850, kGeoid2024));
  // The grids are cut short but still hold the test point: 35.7, 139.7 falls near row 942 and
  // column 788 here, and near row 1242 and column 788 in the 2024 grid.
  provider_->AddGrid("gsigeo2011_ver2_2.db", enginetest::MakeGrid(1000, 850, kGeoid2011));
  // Both geoids must be loaded first. Otherwise a missing geoid could raise its own error before
  // the missing shift data is reached.
  ASSERT_TRUE(engine::GeoidCorrection::InitializeGeoid2024Database());
  ASSERT_TRUE(engine::GeoidCorrection::InitializeGeoid2011Database());
  // The heights pass through along with the position, even though both geoid models are loaded.
  EXPECT_EQ(CC::WGS84ToJGD2000(35.7, 139.7, 10, 36.7), (EnginePoint{35.7, 139.7, 10, 36.7}));
  EXPECT_EQ(CC::JGD2000ToWGS84(35.7, 139.7, 10, 36.7), (EnginePoint{35.7, 139.7, 10, 36.7}));
  // The message has to be compared because std::invalid_argument is also a std::logic_error and
  // would be caught here too. A call that returns normally is reported by ADD_FAILURE, and an
  // exception of another type leaves the lambda and fails the test.
  const auto expectMessage = [](auto call, const char* message) {
    try {
      call();
      ADD_FAILURE() << "no error for " << message;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), message);
    }
  };
  expectMessage([] { (void)CC::WGS84ToTokyo(35.7, 139.7, 10, 36.7); }, "Uninitialized");
  expectMessage([] { (void)CC::WGS84ToJGD2024B(35.7, 139.7, 10, 36.7); }, "Uninitialized");
  expectMessage([] { (void)CC::WGS84ToJGD2024C(35.7, 139.7, 10, 36.7); },
                "データベースが初期化されていません。");
  expectMessage([] { (void)CC::WGS84ToJGD2024D(std::nullopt, 35.7, 139.7, 10, 36.7); },
                "データベースが初期化されていません。");
  expectMessage([] { (void)engine::KonkiToGenki::C(35.7, 139.7, 10, 36.7); },
                "データベースが初期化されていません。");
  // The id is checked before the data: an unknown one gives std::invalid_argument even though no
  // POS2JGD data is loaded, where the default id gave the message above.
  EXPECT_THROW((void)CC::WGS84ToJGD2024D("999999", 35.7, 139.7, 10, 36.7), std::invalid_argument);
}

TEST_F(DatumStepsTest, UnloadedGeoidRaisesOnlyWhenHeightsAreGiven) {
  // The data is put within the provider's reach but no initialize call is made. The conversion
  // does not load it on demand, which is why the second call below still raises.
  AddAll(*provider_);
  EXPECT_EQ(CC::WGS84ToJGD2024(35.7, 139.7, kNone, kNone),
            (EnginePoint{35.7, 139.7, kNone, kNone}));
  try {
    (void)CC::WGS84ToJGD2024(35.7, 139.7, 10, 36.7);
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "ジオイド2024データベースが初期化されていません。");
  }
}

}  // namespace
