// One point in every datum over the in-memory fixtures.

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
#include "engine/PointConverter.h"
#include "engine/TokyoJGDCorrection.h"
#include "engine/VelkorDesktop.h"
#include "geodata/EllipsoidHeight.h"
#include "geodata/GaussKrugerProjection.h"
#include "support/DatumEngineTest.h"
#include "support/DatumFixtures.h"
#include "support/InMemoryDataProvider.h"

namespace {

using engine::DatumOption;
using engine::EnginePoint;
using engine::PointConverter;
using engine::PointResult;
using enginetest::InMemoryDataProvider;
using geodata::Datum;
using namespace enginetest::datum;


// The base SetUp runs first and LoadAll after it, so each TEST_F body starts with data already
// loaded. The option, equality and IsHeight cases use plain TEST because they read none of it.
class PointConverterTest : public DatumEngineTest {
 protected:
  void SetUp() override {
    DatumEngineTest::SetUp();
    LoadAll();
  }
};

TEST(PointConverterOptions, TenLabelsInMenuOrder) {
  // The order is part of the contract. Later tests pick rows of ConvertAll by position: 0 is
  // WGS84, 1 JGD2024, 7 JGD2011, 8 JGD2000 and 9 Tokyo, so moving an entry shifts all of those.
  const std::vector<DatumOption> want{
      {Datum::Wgs84, "WGS84"},
      {Datum::Jgd2024, "JGD2024"},
      {Datum::Jgd2024B, "jgd2024b（地震時の補正）"},
      {Datum::Jgd2024C, "jgd2024c（セミ・ダイナミック補正）"},
      {Datum::Jgd2024D, "jgd2024d（定常時の補正）"},
      {Datum::Jgd2024BC, "jgd2024bc（b→c）"},
      {Datum::Jgd2024BD, "jgd2024bd（b→d）"},
      {Datum::Jgd2011, "JGD2011"},
      {Datum::Jgd2000, "JGD2000"},
      {Datum::Tokyo, "旧日本測地系（Tokyo）"},
  };
  auto first = PointConverter::Options();
  EXPECT_EQ(first, want);
  // Editing a returned label must leave the next call unchanged, so a caller can translate or
  // decorate its list without touching shared state.
  first[0].Label = "changed";
  EXPECT_EQ(PointConverter::Options(), want);
  EXPECT_EQ(want[9].ToString(), "旧日本測地系（Tokyo）");
}

TEST(PointConverterValues, ResultEqualityCountsTwoNaNAsEqual) {
  // NaN stands in the latitude and in one of the optional fields. Built-in double comparison says
  // NaN != NaN, so a plain memberwise comparison would make this value differ from its own copy.
  const PointResult a{Datum::Tokyo, kNaN, 139.7, std::nullopt, std::nullopt, kNaN, 1.0};
  PointResult b = a;
  EXPECT_EQ(a, b);
  b.GeoidHeight = std::nullopt;
  EXPECT_NE(a, b);
  b = a;
  b.Latitude = 35;
  EXPECT_NE(a, b);
  b = a;
  // An optional that holds NaN is still distinct from an empty one: "computed but invalid" and
  // "not given" must not compare equal.
  b.X = kNaN;
  EXPECT_NE(a, b);
  EXPECT_NE(a, (PointResult{Datum::Jgd2000, kNaN, 139.7, std::nullopt, std::nullopt, kNaN, 1.0}));
}

TEST(PointConverterValues, IsHeight) {
  // -9999 is refused as a height, while -9998.5 below still passes, so the test must not become a
  // threshold that also swallows nearby depths.
  EXPECT_FALSE(PointConverter::IsHeight(-9999));
  EXPECT_FALSE(PointConverter::IsHeight(kNaN));
  EXPECT_FALSE(PointConverter::IsHeight(std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(PointConverter::IsHeight(0));
  EXPECT_TRUE(PointConverter::IsHeight(-9998.5));
}

TEST_F(PointConverterTest, FromJgd2011WithAHeight) {
  const double lat = 35.7, lon = 139.7;
  // These are the geoid heights that the fixtures give at this point for the two models, and every
  // expected height below is built from them.
  const double g11 = G11(lat, lon), g24 = G24(lat, lon);
  const auto all =
      PointConverter::ConvertAll(Datum::Jgd2011, 10.0, std::nullopt, std::nullopt, lat, lon);
  EXPECT_EQ(all.Note, "");
  ASSERT_EQ(all.Results.size(), 10u);
  const auto options = PointConverter::Options();
  for (std::size_t k = 0; k < 10; ++k) {
    EXPECT_EQ(all.Results[k].Datum, options[k].Datum);
    EXPECT_FALSE(all.Results[k].X.has_value());
    EXPECT_FALSE(all.Results[k].Y.has_value());
    // One input height is enough to fill all ten rows, each with the geoid height that belongs to
    // it.
    EXPECT_TRUE(all.Results[k].Height.has_value()) << k;
    EXPECT_TRUE(all.Results[k].GeoidHeight.has_value()) << k;
  }
  const PointResult& jgd2011 = all.Results[7];
  // Latitude and longitude are compared exactly: the row of the source datum must hand back the
  // input, without rounding picked up in a trip through another datum.
  EXPECT_EQ(jgd2011.Latitude, lat);
  EXPECT_EQ(jgd2011.Longitude, lon);
  EXPECT_NEAR(*jgd2011.Height, 10, 1e-9);
  EXPECT_NEAR(*jgd2011.GeoidHeight, g11, 1e-9);
  for (const std::size_t k : {0u, 1u}) {
    // WGS84 and JGD2024 keep the JGD2011 position bit for bit; between these three only the height
    // changes.
    EXPECT_EQ(all.Results[k].Latitude, lat);
    EXPECT_EQ(all.Results[k].Longitude, lon);
    // The ellipsoidal height stays fixed while the geoid model changes. It is 10 + g11 on the
    // JGD2011 side, and taking g24 away gives the orthometric height on the JGD2024 side.
    EXPECT_NEAR(*all.Results[k].Height, 10 + g11 - g24, 1e-9) << k;
    EXPECT_NEAR(*all.Results[k].GeoidHeight, g24, 1e-9) << k;
  }
  // Tokyo: the Bessel ellipsoidal height, over the JGD2000 orthometric height.
  const PointResult& jgd2000 = all.Results[8];
  const PointResult& tokyo = all.Results[9];
  // The Tokyo row therefore differs in meaning from the others: Height is ellipsoidal, and
  // GeoidHeight is the separation that leads back to the JGD2000 orthometric height.
  EXPECT_NEAR(*tokyo.Height - *tokyo.GeoidHeight, *jgd2000.Height, 1e-9);
  // The expected value starts from the GRS80 ellipsoidal height, orthometric plus geoid height of
  // the JGD2000 row, and moves it to the Bessel ellipsoid at the JGD2000 position.
  EXPECT_NEAR(*tokyo.Height,
              geodata::EllipsoidHeight::Grs80ToBessel(jgd2000.Latitude, jgd2000.Longitude,
                                                      *jgd2000.Height + *jgd2000.GeoidHeight),
              1e-9);
}

TEST_F(PointConverterTest, PlaneCoordinatesInZone9) {
  const double lat = 35.7, lon = 139.7;
  const auto all = PointConverter::ConvertAll(Datum::Jgd2011, 10.0, 9, std::nullopt, lat, lon);
  ASSERT_EQ(all.Results.size(), 10u);
  // WGS84 gets no plane coordinates even when a zone is given, which is why the loop below starts
  // at 1.
  EXPECT_FALSE(all.Results[0].X.has_value());
  EXPECT_FALSE(all.Results[0].Y.has_value());
  for (std::size_t k = 1; k < 10; ++k) {
    EXPECT_TRUE(all.Results[k].X.has_value()) << k;
    EXPECT_TRUE(all.Results[k].Y.has_value()) << k;
  }
  // Independent: PROJ's cs2cs from EPSG:6668 to EPSG:6677 gives
  // -33275.3457, -12065.9886.
  for (const std::size_t k : {1u, 7u}) {
    // X counts north and Y east from the zone origin at 36°N, 139°50′E. The point lies 0.3° south
    // and about 0.133° west of it, so both values are negative. Rows 1 and 7 agree because they
    // share one position.
    EXPECT_NEAR(*all.Results[k].X, -33275.346, 0.001) << k;
    EXPECT_NEAR(*all.Results[k].Y, -12065.989, 0.001) << k;
  }
  const PointResult& tokyo = all.Results[9];
  // Tokyo coordinates must be projected on the Bessel ellipsoid. Exact equality holds because the
  // same function gets the same input, and a projection on GRS80 would fail here.
  const auto plane = geodata::GaussKrugerProjection::ToPlaneRectangular(
      9, geodata::Ellipsoid::Bessel, tokyo.Latitude, tokyo.Longitude);
  ASSERT_TRUE(plane.has_value());
  EXPECT_EQ(*tokyo.X, plane->X);
  EXPECT_EQ(*tokyo.Y, plane->Y);

  // A zone without an origin gives no plane coordinates, and nothing fails.
  for (const int zone : {0, 20, -1}) {
    const auto none =
        PointConverter::ConvertAll(Datum::Jgd2011, 10.0, zone, std::nullopt, lat, lon);
    ASSERT_EQ(none.Results.size(), 10u);
    for (const PointResult& r : none.Results) {
      EXPECT_FALSE(r.X.has_value()) << zone;
      EXPECT_FALSE(r.Y.has_value()) << zone;
      EXPECT_TRUE(r.Height.has_value()) << zone;
    }
  }
}

TEST_F(PointConverterTest, HeightOutsideTheGeoidsIsDroppedWithANote) {
  // Latitude 10 is a valid position that no geoid model covers. Only the heights are lost; the ten
  // rows and their positions remain.
  const auto all = PointConverter::ConvertAll(Datum::Jgd2011, 10.0, 9, std::nullopt, 10, 139.7);
  EXPECT_EQ(all.Note, "この地点はジオイド・モデルの範囲外のため、高さは換算しません。");
  ASSERT_EQ(all.Results.size(), 10u);
  for (const PointResult& r : all.Results) {
    EXPECT_FALSE(r.Height.has_value());
    EXPECT_FALSE(r.GeoidHeight.has_value());
    EXPECT_EQ(r.Latitude, 10);  // outside every grid: not moved
    EXPECT_EQ(r.Longitude, 139.7);
  }
  const auto noHeight = PointConverter::ConvertAll(Datum::Jgd2011, std::nullopt, std::nullopt,
                                                   std::nullopt, 35.7, 139.7);
  // With no height asked for there is nothing to drop, so the note stays empty. This keeps "not
  // requested" apart from "could not be converted".
  EXPECT_EQ(noHeight.Note, "");
  for (const PointResult& r : noHeight.Results) {
    EXPECT_FALSE(r.Height.has_value());
    EXPECT_FALSE(r.GeoidHeight.has_value());
  }
}

// Also the WGS84 row of a WGS84 source, which would otherwise echo the
// rejected input position.
TEST_F(PointConverterTest, InvalidPositionGivesTenRowsWithoutPositions) {
  for (const Datum source : {Datum::Jgd2011, Datum::Tokyo, Datum::Jgd2024BD, Datum::Wgs84}) {
    // Latitude 95 is beyond the pole. The call reports this through NaN positions and empty
    // optionals instead of an exception, and still returns ten rows, so callers may index them as
    // usual.
    const auto all = PointConverter::ConvertAll(source, 10.0, 9, std::nullopt, 95, 139.7);
    ASSERT_EQ(all.Results.size(), 10u);
    for (const PointResult& r : all.Results) {
      EXPECT_TRUE(std::isnan(r.Latitude)) << static_cast<int>(source);
      EXPECT_TRUE(std::isnan(r.Longitude)) << static_cast<int>(source);
      EXPECT_FALSE(r.X.has_value());
      EXPECT_FALSE(r.Height.has_value());
    }
  }
}

TEST_F(PointConverterTest, EachSourceDatumComesBackInItsOwnRow) {
  InnerPoints points(5);
  for (int k = 0; k < 50; ++k) {
    const auto [lat, lon] = points.Next();
    for (const Datum source : geodata::DatumExtensions::All) {
      const auto all = PointConverter::ConvertAll(source, 10.0, std::nullopt, "202605", lat, lon);
      // Using the enum value as an index works only while the enumerators stand in the order of
      // the rows; the assertion that follows guards this.
      const PointResult& own = all.Results[static_cast<std::size_t>(source)];
      ASSERT_EQ(own.Datum, source);
      // Degrees times 3600 gives arcseconds, and 0.001″ of latitude is about 3 cm on the ground.
      EXPECT_LT(std::fabs(own.Latitude - lat) * 3600, 0.001) << static_cast<int>(source);
      EXPECT_LT(std::fabs(own.Longitude - lon) * 3600, 0.001) << static_cast<int>(source);
      // The Tokyo row is left out because its Height is a Bessel ellipsoidal height, so an input
      // of 10 does not come back as 10.
      if (source != Datum::Tokyo) {
        // The given height is the orthometric height of the source datum.
        ASSERT_TRUE(own.Height.has_value());
        EXPECT_NEAR(*own.Height, 10, 0.001) << static_cast<int>(source);
      }
    }
  }
}

TEST_F(PointConverterTest, ChainsAndTheirArgumentErrors) {
  const EnginePoint p{35.7, 139.7, 10, 36.7};
  // The ten datums have the values 0 to 9, so 10 is the first value past the end. Both chains must
  // refuse it with an argument error.
  EXPECT_THROW((void)PointConverter::ToWgs84(static_cast<Datum>(10), std::nullopt, p),
               std::invalid_argument);
  EXPECT_THROW((void)PointConverter::FromWgs84(static_cast<Datum>(10), std::nullopt, p),
               std::invalid_argument);
  // WGS84 to WGS84 is the identity on all four fields, height and geoid height included.
  EXPECT_EQ(PointConverter::ToWgs84(Datum::Wgs84, std::nullopt, p), p);
  EXPECT_EQ(PointConverter::FromWgs84(Datum::Tokyo, std::nullopt, p),
            engine::CoordinateConverter::WGS84ToTokyo(35.7, 139.7, 10, 36.7));
  // A version id that is not bundled is an error. Falling back to the default version would yield
  // a plausible but wrong position.
  EXPECT_THROW((void)PointConverter::ConvertAll(Datum::Jgd2024D, 10.0, 9, "999999", 35.7, 139.7),
               std::invalid_argument);
}

TEST_F(PointConverterTest, TokyoJgd2000HasNoPositionTest) {
  const EnginePoint j = PointConverter::TokyoJgd2000(35.7, 139.7);
  // The grid shift is in arcseconds and is added to the Tokyo position, hence the division by
  // 3600.
  EXPECT_NEAR(j.Latitude, 35.7 + kTokyo.LatSec(35.7, 139.7) / 3600, 1e-12);
  EXPECT_NEAR(j.Longitude, 139.7 + kTokyo.LonSec(35.7, 139.7) / 3600, 1e-12);
  // No height enters this conversion, so both height fields carry the no-value marker.
  EXPECT_EQ(j.Height, kNone);
  EXPECT_EQ(j.Geoid, kNone);
  const EnginePoint nan = PointConverter::TokyoJgd2000(kNaN, 139.7);
  EXPECT_TRUE(std::isnan(nan.Latitude));
  // An impossible latitude comes back unchanged here, whereas ConvertAll turns it into NaN.
  // Callers of this function have to check the range themselves.
  EXPECT_EQ(PointConverter::TokyoJgd2000(95, 139.7), (EnginePoint{95, 139.7, kNone, kNone}));
}

}  // namespace
