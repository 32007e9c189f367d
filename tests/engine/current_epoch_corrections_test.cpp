// The semi-dynamic and POS2JGD corrections over linear in-memory grids whose
// interpolated shifts are known in closed form.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../support/scratch_folder.h"
#include "engine/CoordinateConverter.h"
#include "engine/EngineTesting.h"
#include "engine/JGD2024CCorrection.h"
#include "engine/JGD2024DCorrection.h"
#include "engine/JapanToday.h"
#include "engine/MeshCodeUtility.h"
#include "engine/Pos2JgdCatalog.h"
#include "engine/VelkorDesktop.h"
#include "support/DatumEngineTest.h"
#include "support/DatumFixtures.h"
#include "support/InMemoryDataProvider.h"

namespace {

using engine::EnginePoint;
using engine::JGD2024CCorrection;
using engine::JGD2024DCorrection;
using engine::KonkiToGenki;
using engine::MeshCodeUtility;
using enginetest::InMemoryDataProvider;
using enginetest::LogCapture;
using namespace enginetest::datum;
using support::testing::WriteBytes;

using Helper = JGD2024CCorrection::Helper;

// NaN compares unequal even to itself, so the invalid point cannot be checked with == and every
// member is tested.
bool AllNaN(const EnginePoint& p) {
  return std::isnan(p.Latitude) && std::isnan(p.Longitude) && std::isnan(p.Height) &&
         std::isnan(p.Geoid);
}

// The expected current-to-reference step of a field at (φ, λ).
EnginePoint Expected(const CoarseField& f, double lat, double lon, double h, double n) {
  // Going from current to reference subtracts the shift: seconds are divided by 3600 to give
  // degrees, and the height shift is already in metres. An absent height stays absent, and the
  // geoid value passes through unchanged.
  return EnginePoint{lat - f.DbSec(lat, lon) / 3600, lon - f.DlSec(lat, lon) / 3600,
                     h == kNone ? kNone : h - f.DhM(lat, lon), n};
}

// 1e-12° is about 0.1 µm on the ground, which leaves room for rounding only. The marker for an
// absent height is compared exactly, since a shift applied to it would be an error.
void ExpectNear(const EnginePoint& got, const EnginePoint& want, const std::string& what) {
  EXPECT_NEAR(got.Latitude, want.Latitude, 1e-12) << what;
  EXPECT_NEAR(got.Longitude, want.Longitude, 1e-12) << what;
  if (want.Height == kNone) {
    EXPECT_EQ(got.Height, kNone) << what;
  } else {
    EXPECT_NEAR(got.Height, want.Height, 1e-9) << what;
  }
  EXPECT_EQ(got.Geoid, want.Geoid) << what;
}

class CurrentEpochTest : public DatumEngineTest {};

TEST(CoarseCells, CodesCornersAndRelativePositions) {
  // The third-level code here is 53394525. Its last two digits are rounded down separately to 0 or
  // 5, so 2 becomes 0 and 5 stays, which gives 53394505.
  EXPECT_EQ(Helper::LatLonToMeshCode5x(35.6895, 139.6917), "53394505");
  // The order is south-west, south-east, north-west, north-east. One step is 5 in the last digit
  // pair; going east from column 5 overflows into the next second-level cell, so 4505 becomes
  // 4600.
  EXPECT_EQ(Helper::GetAdjacentMeshCodes5x("53394505"),
            (std::array<std::string, 4>{"53394505", "53394600", "53394555", "53394650"}));
  // In the last row and column of a first-level cell the carry goes all the way up: east leads to
  // 5340, north to 5439 and north-east to 5440.
  EXPECT_EQ(Helper::GetAdjacentMeshCodes5x("53397755"),
            (std::array<std::string, 4>{"53397755", "53407050", "54390705", "54400000"}));
  const auto [fy, fx] = Helper::GetRelativePosition5x("53394505", 35.6895, 139.6917);
  // The coarse cell is 2.5′ high and 3.75′ wide, with its corner at 35° 40′ N, 139° 41′ 15″ E. The
  // position lies 1.37′ north and 0.252′ east of it, so 1.37 / 2.5 = 0.548 and 0.252 / 3.75 =
  // 0.0672. The exact comparison also pins the rounding of the calculation.
  EXPECT_EQ(fy, 0.547999999999945);
  EXPECT_EQ(fx, 0.06719999999995707);
  // A code with only seven digits gives (0, 0) and raises no error.
  EXPECT_EQ(Helper::MeshCodeToLatLon5x("5339450"), (std::pair<double, double>{0, 0}));
  // 35° 40′ N, 139° 41′ 15″ E: q·5/60 + pp·2/3 and v·7.5/60 + uu + 100 + w·45/3600.
  EXPECT_EQ(Helper::MeshCodeToLatLon5x("53394505"),
            (std::pair<double, double>{20.0 / 60 + 106.0 / 3, 37.5 / 60 + 139 + 225.0 / 3600}));
}

TEST(CoarseCells, DigitsRoundDownToZeroOrFive) {
  // The cases cover both digits of the pair: 75 becomes 55, 29 becomes 05 and 69 becomes 55, while
  // a position on a corner keeps 00.
  struct Case {
    double lat, lon;
    const char* want;
  } cases[] = {
      {36.0, 140.0, "54400000"},        // on a corner
      {35.727, 139.6917, "53394555"},   // third-level 53394575
      {35.6895, 139.7417, "53394505"},  // third-level 53394529
      {35.7245, 139.7392, "53394555"},  // third-level 53394569
  };
  for (const Case& c : cases)
    EXPECT_EQ(Helper::LatLonToMeshCode5x(c.lat, c.lon), c.want) << c.lat << ", " << c.lon;
}

// A text that is not an 8-digit code is never taken apart digit by digit: it
// passes through unchanged and finds no data.
TEST(CoarseCells, TextsThatAreNoCodesPassThrough) {
  for (const auto& [lat, lon] : std::vector<std::pair<double, double>>{
           {-33.9, 151.2}, {70, 250}, {10, 90}, {kNaN, 139}, {1e300, 139}}) {
    const std::string third = MeshCodeUtility::LatLonToMeshCode(lat, lon);
    // Makes sure that the position really yields no 8-digit code; otherwise the comparison below
    // would not test the pass-through.
    ASSERT_FALSE(MeshCodeUtility::IsEightDigitCode(third)) << lat << ", " << lon;
    EXPECT_EQ(Helper::LatLonToMeshCode5x(lat, lon), third) << lat << ", " << lon;
  }
  // Length alone does not make a code: -5051080 and 5339450x have eight characters but not eight
  // digits, and the full-width digits take three bytes each in UTF-8.
  for (const std::string text :
       {"5339450", "533945055", "-5051080", "5339450x", "", "５３３９４５０５"}) {
    EXPECT_EQ(Helper::GetAdjacentMeshCodes5x(text),
              (std::array<std::string, 4>{text, text, text, text}))
        << text;
  }
}

TEST_F(CurrentEpochTest, KonkiToGenkiFollowsTheClosedForm) {
  AddAll(*provider_);
  ASSERT_TRUE(JGD2024CCorrection::InitializeDatabase());
  Helper& helper = JGD2024CCorrection::Instance();
  // The fixed seed repeats the same positions on each run, so a failure can be reproduced.
  InnerPoints points(20261217);
  for (int k = 0; k < 1000; ++k) {
    const auto [lat, lon] = points.Next();
    ExpectNear(helper.KonkiToGenkiWithCorrection(lat, lon, 10, 36.7),
               Expected(kSemiDyna, lat, lon, 10, 36.7), "with heights");
    ExpectNear(helper.KonkiToGenkiWithCorrection(lat, lon, kNone, kNone),
               Expected(kSemiDyna, lat, lon, kNone, kNone), "without heights");
    // The height is shifted even when the geoid value is absent; the two do not depend on each
    // other.
    ExpectNear(helper.KonkiToGenkiWithCorrection(lat, lon, 10, kNone),
               Expected(kSemiDyna, lat, lon, 10, kNone), "geoid absent");
  }
  const auto [dB, dL, dH] = helper.GetCorrectionValues(35.7, 139.7);
  // The first two values are in degrees and the third is in metres, so only the first two are
  // compared with seconds / 3600.
  EXPECT_NEAR(dB, kSemiDyna.DbSec(35.7, 139.7) / 3600, 1e-15);
  EXPECT_NEAR(dL, kSemiDyna.DlSec(35.7, 139.7) / 3600, 1e-15);
  EXPECT_NEAR(dH, kSemiDyna.DhM(35.7, 139.7), 1e-12);
}

// Once the grid is loaded, a position without data is no error. Both directions return the input
// bit for bit, whether the position has a valid code without data, as at 34° N, or no code at all.
TEST_F(CurrentEpochTest, OutsideTheGridNothingMoves) {
  AddAll(*provider_);
  ASSERT_TRUE(JGD2024CCorrection::InitializeDatabase());
  Helper& helper = JGD2024CCorrection::Instance();
  for (const auto& [lat, lon] :
       std::vector<std::pair<double, double>>{{34.0, 139.7}, {-33.9, 151.2}, {10, 90}}) {
    EXPECT_EQ(helper.KonkiToGenkiWithCorrection(lat, lon, 10, 36.7),
              (EnginePoint{lat, lon, 10, 36.7}));
    EXPECT_EQ(helper.GenkiToKonkiWithCorrection(lat, lon, 10, 36.7),
              (EnginePoint{lat, lon, 10, 36.7}));
    EXPECT_EQ(helper.GetCorrectionValues(lat, lon), std::make_tuple(0.0, 0.0, 0.0));
  }
}

TEST_F(CurrentEpochTest, GenkiToKonkiInvertsKonkiToGenki) {
  AddAll(*provider_);
  ASSERT_TRUE(JGD2024CCorrection::InitializeDatabase());
  Helper& helper = JGD2024CCorrection::Instance();
  InnerPoints points(7);
  for (int k = 0; k < 1000; ++k) {
    const auto [lat, lon] = points.Next();
    const EnginePoint konki = helper.GenkiToKonkiWithCorrection(lat, lon, 10, 36.7);
    EXPECT_EQ(konki.Geoid, 36.7);
    // The way back starts from the shifted position, where the grid gives a slightly different
    // shift, so the round trip is held to 0.001″, about 3 cm, and not to rounding error.
    const EnginePoint back = helper.KonkiToGenkiWithCorrection(konki.Latitude, konki.Longitude,
                                                               konki.Height, konki.Geoid);
    EXPECT_LT(std::fabs(back.Latitude - lat) * 3600, 0.001);
    EXPECT_LT(std::fabs(back.Longitude - lon) * 3600, 0.001);
    EXPECT_LT(std::fabs(back.Height - 10), 0.001);
    const EnginePoint noHeight = helper.GenkiToKonkiWithCorrection(lat, lon, kNone, kNone);
    EXPECT_EQ(noHeight.Height, kNone);
    EXPECT_EQ(noHeight.Geoid, kNone);
  }
}

TEST_F(CurrentEpochTest, RowsAndTheLastCell) {
  provider_->AddMesh("SemiDyna2026.db", CoarseTable(kSemiDyna));
  ASSERT_TRUE(JGD2024CCorrection::InitializeDatabase());
  Helper& helper = JGD2024CCorrection::Instance();
  // No cell has been looked up since the reset, so nothing is remembered yet. This differs from a
  // remembered cell without data, which is checked at the end.
  EXPECT_FALSE(helper.LastCellOfThisThread().has_value());

  const auto row = helper.Query("53394505");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->MeshCode, "53394505");
  const auto idx = enginetest::IndexOfCode("53394505");
  // Component 0 is the latitude shift and component 2 the height shift. Both are stored as
  // integers at scale 100000, in seconds and metres.
  EXPECT_NEAR(row->DbSec, kSemiDyna.Stored(0, idx.I, idx.J) / 100000.0, 1e-12);
  EXPECT_NEAR(row->DhM, kSemiDyna.Stored(2, idx.I, idx.J) / 100000.0, 1e-12);
  EXPECT_FALSE(helper.Query("53394501").has_value());  // not a coarse corner
  EXPECT_FALSE(helper.Query("5339450").has_value());

  const auto corners = helper.GetFourCornerCorrections("53394505");
  ASSERT_TRUE(corners.has_value());
  // The south-west corner of a cell carries the cell's own code, so it must equal the row queried
  // above.
  EXPECT_EQ(corners->SouthWest.DbSec, row->DbSec);
  EXPECT_EQ(helper.LastCellOfThisThread(), (Helper::LastCell{"53394505", corners}));

  // A cell whose corners all lack data: none, and that is remembered too.
  EXPECT_FALSE(helper.GetFourCornerCorrections("50390000").has_value());
  EXPECT_EQ(helper.LastCellOfThisThread(), (Helper::LastCell{"50390000", std::nullopt}));
}

TEST_F(CurrentEpochTest, PartialCellInterpolatesMissingCornersAsZero) {
  // A hand-made grid: only the south-west corner of one cell has data.
  packdata::MeshTable::Layer layer;
  // The table has one code and three columns of one value each: 360000 / 100000 = 3.6″, -180000
  // gives -1.8″ and 50000 gives 0.5 m.
  layer.Key = 0;
  layer.Codes = {53394505};
  layer.Values = {{360000}, {-180000}, {50000}};
  std::vector<packdata::MeshTable::Layer> layers{layer};
  provider_->AddMesh("SemiDyna2026.db", packdata::MeshTable(3, 100000, std::move(layers)));
  ASSERT_TRUE(JGD2024CCorrection::InitializeDatabase());
  Helper& helper = JGD2024CCorrection::Instance();
  const auto corners = helper.GetFourCornerCorrections("53394505");
  ASSERT_TRUE(corners.has_value());
  EXPECT_EQ(*corners, (Helper::FourCornerCorrections{{3.6, -1.8, 0.5}, {}, {}, {}}));
  // fy = 0.548, fx = 0.0672: the south-west weight is (1 − fy)(1 − fx).
  const auto [dB, dL, dH] = helper.GetCorrectionValues(35.6895, 139.6917);
  // The weight is 0.452 · 0.9328 = 0.42163, so the latitude shift is about 1.518″ and the height
  // shift about 0.211 m. The weights are not rescaled for the three missing corners.
  const double weight = (1 - 0.548) * (1 - 0.0672);
  EXPECT_NEAR(dB, 3.6 * weight / 3600, 1e-12);
  EXPECT_NEAR(dL, -1.8 * weight / 3600, 1e-12);
  EXPECT_NEAR(dH, 0.5 * weight, 1e-9);
}

// Without a grid, the two conversions raise an error, because returning the input would look like
// a converted point. The plain queries answer with zero shifts or no value instead.
TEST_F(CurrentEpochTest, UnloadedInstanceRefusesAndGivesNoShift) {
  Helper& helper = JGD2024CCorrection::Instance();
  ASSERT_FALSE(helper.IsLoaded());
  // Both directions have the same signature, so one loop runs them through a member pointer. The
  // try block is there to compare the message, which EXPECT_THROW does not do.
  for (auto step : {&Helper::KonkiToGenkiWithCorrection, &Helper::GenkiToKonkiWithCorrection}) {
    try {
      (void)(helper.*step)(35.7, 139.7, 10, 36.7);
      ADD_FAILURE() << "no error";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "データベースが初期化されていません。");
    }
  }
  EXPECT_EQ(helper.GetCorrectionValues(35.7, 139.7), std::make_tuple(0.0, 0.0, 0.0));
  EXPECT_FALSE(helper.GetFourCornerCorrections("53394505").has_value());
  EXPECT_FALSE(helper.Query("53394505").has_value());
}

TEST_F(CurrentEpochTest, InvalidPositionsGiveTheInvalidPointSilently) {
  AddAll(*provider_);
  ASSERT_TRUE(JGD2024CCorrection::InitializeDatabase());
  ASSERT_TRUE(JGD2024DCorrection::InitializeDatabase());
  // Capturing starts after the grids are loaded, so that lines written while loading cannot upset
  // the check for an empty log.
  LogCapture log;
  // The four calls cover a latitude above 90, a NaN, a longitude above 180 and an infinity, one
  // for each conversion. All give NaN in every member, including the height and geoid passed in as
  // valid numbers.
  EXPECT_TRUE(AllNaN(KonkiToGenki::C(91, 139, 10, 36.7)));
  EXPECT_TRUE(AllNaN(KonkiToGenki::BC(kNaN, 139, 10, 36.7)));
  EXPECT_TRUE(AllNaN(KonkiToGenki::D(std::nullopt, 35, 181, 10, 36.7)));
  EXPECT_TRUE(AllNaN(
      KonkiToGenki::BD(std::nullopt, 35, -std::numeric_limits<double>::infinity(), 10, 36.7)));
  EXPECT_TRUE(log.Lines().empty());
}

// The provider has no table here, so the look-up goes on to the package folder and fails while
// finding the path. That is the only error, and no line claims that an existing database was used
// or updated.
TEST_F(CurrentEpochTest, MissingPackageFileIsLoggedAndLeavesTheGridUnloaded) {
  LogCapture log;
  EXPECT_FALSE(JGD2024CCorrection::InitializeDatabase());
  EXPECT_FALSE(JGD2024CCorrection::Instance().IsLoaded());
  EXPECT_TRUE(
      log.Has("[ERROR] [jgd2024c] GetDatabasePathSync エラー: 同梱データが見つかりません: "
              "SemiDyna2026.db"));
  EXPECT_EQ(log.Count("既存のデータベースを使用"), 0);
  EXPECT_EQ(log.Count("データベースを更新"), 0);
  EXPECT_EQ(log.Count("[ERROR]"), 1);
}

TEST_F(CurrentEpochTest, PackageFilePresentIsRefusedByTheDatabaseAccess) {
  // An enciphered-looking file of that name: the database access refuses it.
  { WriteBytes(packageFolder_ / "SemiDyna2026.db", std::string(64, '\x5a')); }
  LogCapture log;
  EXPECT_FALSE(JGD2024CCorrection::InitializeDatabase());
  EXPECT_EQ(log.Count("[ERROR] [jgd2024c] InitializeDatabase エラー: "), 1);
  // The file is found this time, so the failure is logged by the initialization and not by the
  // path look-up.
  EXPECT_EQ(log.Count("GetDatabasePathSync"), 0);
  EXPECT_EQ(log.Count("既存のデータベースを使用"), 0);
  EXPECT_EQ(log.Count("データベースを更新"), 0);
}

TEST_F(CurrentEpochTest, PackFailureIsLoggedOnce) {
  provider_->ThrowOn("SemiDyna2026.db", "同梱データを開けません（パックが違います）");
  LogCapture log;
  EXPECT_FALSE(JGD2024CCorrection::InitializeDatabase());
  EXPECT_TRUE(log.Has(
      "[ERROR] [jgd2024c] InitializeDatabase エラー: 同梱データを開けません（パックが違います）"));
  // An error raised by the provider is final: the package folder is not tried afterwards, which
  // would have logged a second error.
  EXPECT_EQ(log.Count("[ERROR]"), 1);
}

TEST_F(CurrentEpochTest, EachPos2JgdVersionLoadsOnItsFirstUse) {
  AddAll(*provider_);
  const double lat = 35.7, lon = 139.7;
  const EnginePoint v202605 = KonkiToGenki::D("202605", lat, lon, 10, 36.7);
  ExpectNear(v202605, Expected(kPos2Jgd.at("202605"), lat, lon, 10, 36.7), "202605");
  (void)KonkiToGenki::D("202605", lat, lon, 10, 36.7);
  // Two conversions with this version but a single request: the second one finds the grid already
  // loaded.
  EXPECT_EQ(provider_->Requests("pos2jgd_202605_ITRF2020.db"), 1);

  // The default version on 2026-05-01 is 202604.
  ExpectNear(KonkiToGenki::D(std::nullopt, lat, lon, 10, 36.7),
             Expected(kPos2Jgd.at("202604"), lat, lon, 10, 36.7), "default");
  // A version may be named by its id or by its full file name; both lead to the same grid.
  ExpectNear(KonkiToGenki::D("pos2jgd_202607_ITRF2020.db", lat, lon, kNone, kNone),
             Expected(kPos2Jgd.at("202607"), lat, lon, kNone, kNone), "202607 by its file name");
  // Versions that no conversion has named are never requested from the provider.
  EXPECT_EQ(provider_->Requests("pos2jgd_202610_ITRF2020.db"), 0);
  EXPECT_EQ(provider_->Requests("pos2jgd_202601_ITRF2020.db"), 0);
}

TEST_F(CurrentEpochTest, InitializeDatabaseLoadsTheDefaultVersionOnly) {
  AddAll(*provider_);
  EXPECT_TRUE(JGD2024DCorrection::InitializeDatabase());
  for (const auto& [id, field] : kPos2Jgd) {
    // Exactly one request for 202604 and none for the other versions in the catalogue.
    EXPECT_EQ(provider_->Requests(Pos2JgdName(id)), id == "202604" ? 1 : 0) << id;
  }
  const auto version = engine::Pos2JgdCatalog::Require("202604");
  EXPECT_TRUE(JGD2024DCorrection::HelperFor(version).IsLoaded());
  EXPECT_EQ(JGD2024DCorrection::HelperFor(version).DbFileName(), "pos2jgd_202604_ITRF2020.db");
  EXPECT_EQ(JGD2024DCorrection::HelperFor(version).Label(), "jgd2024d");
  // Asking for a helper creates it but does not load its grid, so a version nobody has used yet
  // reports unloaded.
  EXPECT_FALSE(JGD2024DCorrection::HelperFor(engine::Pos2JgdCatalog::Require("202605")).IsLoaded());
}

TEST_F(CurrentEpochTest, UnknownVersionRaisesTheCatalogueMessage) {
  AddAll(*provider_);
  try {
    (void)KonkiToGenki::D("999999", 35.7, 139.7, 10, 36.7);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(
        e.what(),
        "pos2jgd の版 999999 は同梱されていません（同梱: 202610・202607・202605・202604・202601）");
  }
  // Neither a word such as latest nor a bare year is taken as a version. The error comes from the
  // version look-up, before any grid is needed.
  EXPECT_THROW((void)JGD2024DCorrection::ReadyHelper("latest"), std::invalid_argument);
  EXPECT_THROW((void)KonkiToGenki::BD("2026", 35.7, 139.7, 10, 36.7), std::invalid_argument);
}

TEST_F(CurrentEpochTest, VersionMissingFromThePackStaysUnloaded) {
  // The second argument names the versions left out of the provider. 202607 is still in the
  // catalogue, so asking for it is no invalid argument: its helper comes back unloaded, and only
  // the conversion raises an error.
  AddAll(*provider_, {"202607"});
  auto& helper = JGD2024DCorrection::ReadyHelper("202607");
  EXPECT_FALSE(helper.IsLoaded());
  try {
    (void)KonkiToGenki::D("202607", 35.7, 139.7, 10, 36.7);
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "データベースが初期化されていません。");
  }
  // The version that is there still loads.
  EXPECT_TRUE(JGD2024DCorrection::ReadyHelper("202605").IsLoaded());
}

TEST_F(CurrentEpochTest, ThreadsAskingForOneNewVersionShareOneInstance) {
  AddAll(*provider_);
  const auto version = engine::Pos2JgdCatalog::Require("202610");
  constexpr int kThreads = 16;
  std::vector<const void*> seen(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      seen[static_cast<std::size_t>(t)] = &JGD2024DCorrection::HelperFor(version);
    });
  }
  for (auto& th : threads) th.join();
  // Sixteen addresses collapse to one entry in the set only if all threads received the same
  // instance.
  EXPECT_EQ(std::set<const void*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(seen[0], &JGD2024DCorrection::HelperFor(version));
  EXPECT_FALSE(JGD2024DCorrection::HelperFor(version).IsLoaded());
}

TEST_F(CurrentEpochTest, ThreadsConvertWithTheirOwnLastCells) {
  AddAll(*provider_);
  ASSERT_TRUE(JGD2024CCorrection::InitializeDatabase());
  std::vector<std::thread> threads;
  // The threads only count mismatches, and the single check after the joins reports them.
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Seeds 100 to 107 give each thread its own path through the grid, so a last cell shared
      // between threads would be overwritten by another thread and show up as a wrong shift.
      InnerPoints points(static_cast<std::uint64_t>(100 + t));
      for (int k = 0; k < 2000; ++k) {
        const auto [lat, lon] = points.Next();
        const auto got =
            JGD2024CCorrection::Instance().KonkiToGenkiWithCorrection(lat, lon, 10, 36.7);
        const auto want = Expected(kSemiDyna, lat, lon, 10, 36.7);
        if (std::fabs(got.Latitude - want.Latitude) > 1e-12 ||
            std::fabs(got.Height - want.Height) > 1e-9) {
          failures.fetch_add(1);
        }
        // Even steps use the default version 202604 and odd steps 202605. The change on every step
        // would expose corners remembered for one version being applied to the other. Neither grid
        // is loaded beforehand, so the first uses also race to load them.
        const auto d = KonkiToGenki::D(k % 2 == 0 ? std::optional<std::string_view>{} : "202605",
                                       lat, lon, 10, 36.7);
        const auto dWant =
            Expected(kPos2Jgd.at(k % 2 == 0 ? "202604" : "202605"), lat, lon, 10, 36.7);
        if (std::fabs(d.Longitude - dWant.Longitude) > 1e-12) failures.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(CurrentEpochTest, ResetForgetsTheGridAndTheVersions) {
  AddAll(*provider_);
  ASSERT_TRUE(JGD2024CCorrection::InitializeDatabase());
  ASSERT_TRUE(JGD2024DCorrection::InitializeDatabase());
  const auto version = engine::Pos2JgdCatalog::Require("202604");
  // Kept as an address for comparison only. The reset drops the old instances, so it must not be
  // dereferenced afterwards.
  const void* before = &JGD2024DCorrection::HelperFor(version);
  (void)JGD2024CCorrection::Instance().GetFourCornerCorrections("53394505");
  // By now the grid is loaded, a version has its helper and this thread has a remembered cell, so
  // the checks below show that the reset clears each of them.
  engine::testing::ResetEngineForTests();
  EXPECT_FALSE(JGD2024CCorrection::Instance().IsLoaded());
  EXPECT_FALSE(JGD2024CCorrection::Instance().LastCellOfThisThread().has_value());
  EXPECT_NE(&JGD2024DCorrection::HelperFor(version), before);
  EXPECT_FALSE(JGD2024DCorrection::HelperFor(version).IsLoaded());
}

}  // namespace
