/*
 * Checks how mesh corrections are found, interpolated and loaded. An in-memory provider serves a
 * table under the data set's file name; Initialize loads it, a position is turned into a mesh
 * code, the four corners of that cell are looked up, and their values are weighted into a shift in
 * degrees. Each such step also reports its number of corners with data to the thread's recorder.
 * The loading tests leave the provider without a table or make it throw, point the package folder
 * at a scratch folder, and compare the log lines that result.
 */
#include "engine/BaseCorrectionManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../support/scratch_folder.h"
#include "engine/CornerStepRecorder.h"
#include "engine/GeoidCorrection.h"
#include "engine/MeshCodeUtility.h"
#include "engine/VelkorContext.h"
#include "engine/VelkorDesktop.h"
#include "support/InMemoryDataProvider.h"
#include "support/TestMeshStep.h"

namespace {

using engine::FourCornerCorrections;
using engine::MeshCodeUtility;
using engine::CoordinateConverter::CornerStepRecorder;
using enginetest::InMemoryDataProvider;
using enginetest::LinearMeshField;
using enginetest::LogCapture;
using enginetest::MeshTableBuilder;
using enginetest::TestManager;

// The linear block: cells with south-west corners i in [4270, 4329] and
// j in [3150, 3209] (35.58° to 36.08° N, 139.375° to 140.125° E) have all four
// corners; 54400000 (36° N, 140° E) is inside.
constexpr std::int32_t kI0 = 4270, kI1 = 4330, kJ0 = 3150, kJ1 = 3210;
// Bilinear interpolation reproduces a field linear in latitude and longitude up to rounding, so
// the expected shift at any position inside the block follows directly from the field.
const LinearMeshField kField{1165143, 37, -11, -1161831, -13, 29};

// Hand-placed cells south of the block (stored integers at scale 100000).
// 52394525: north-east corner 52394536 absent.
// 51394525: south-east corner 51394526 stored as exactly (0, 0).
// 50394525: no corner at all.
packdata::MeshTable MakeTable() {
  // Corners are read in the order south-west, south-east, north-west, north-east. For 52394525
  // these are 52394525, 52394526, 52394535 and 52394536, because the last two digits count rows
  // and columns. A stored 10000 means 10000 / 100000 = 0.1 seconds.
  MeshTableBuilder b;
  b.AddBlock(0, kI0, kI1, kJ0, kJ1, kField);
  b.Set(0, "52394525", 10000, 20000).Set(0, "52394526", 30000, -10000).Set(0, "52394535", -20000, 40000);
  b.Set(0, "51394525", 10000, 20000).Set(0, "51394526", 0, 0).Set(0, "51394535", -20000, 40000);
  b.Set(0, "51394536", 50000, 60000);
  return b.Build();
}

// Centre of a cell, from its south-west corner.
std::pair<double, double> CentreOf(const char* code) {
  // A cell is 1/120° (30″) high and 1/80° (45″) wide, so half of each leads to the centre, where
  // all four corners weigh 1/4.
  const auto [lat, lon] = MeshCodeUtility::MeshCodeToLatLon(code);
  return {lat + 0.5 / 120, lon + 0.5 / 80};
}

// Loading is left to the test body, so that a test can also work with an unloaded manager or
// prepare its own data before Initialize.
class CorrectionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The grids and this thread's recorder outlive a single test, so both are cleared before and
    // after each one.
    engine::testing::ResetCorrectionGridsForTests();
    (void)CornerStepRecorder::Stop();
  }
  void TearDown() override {
    (void)CornerStepRecorder::Stop();
    engine::testing::ResetCorrectionGridsForTests();
    engine::VelkorDesktop::SetPackageDataDirectoryOverride(std::nullopt);
  }
  // ASSERT_TRUE needs a function returning void, and on failure it leaves only Load, not the test
  // that called it.
  void Load() {
    provider_.AddMesh("TKY2JGD.db", MakeTable());
    ASSERT_TRUE(manager_.Initialize());
  }

  InMemoryDataProvider provider_;
  TestManager manager_;
};

TEST_F(CorrectionManagerTest, LinearFieldIsReproduced) {
  Load();
  std::mt19937_64 random(20261216);
  // The bounds are 4270 / 120 = 35.583° and 4330 / 120 = 36.083°. The upper end is excluded from
  // the distribution, so a drawn position lies in a cell whose south-west row is at most 4329 and
  // whose four corners all exist.
  std::uniform_real_distribution<double> lat(kI0 / 120.0, kI1 / 120.0);
  std::uniform_real_distribution<double> lon(100 + kJ0 / 80.0, 100 + kJ1 / 80.0);
  for (int k = 0; k < 1000; ++k) {
    const double phi = lat(random), lambda = lon(random);
    const auto [dLat, dLon] = manager_.CalculateBilinearCorrection(std::nullopt, phi, lambda);
    // Corrections come back in degrees while the field is given in seconds, hence the factor 3600.
    EXPECT_NEAR(dLat * 3600, kField.LatSec(phi, lambda), 1e-10) << phi << ", " << lambda;
    EXPECT_NEAR(dLon * 3600, kField.LonSec(phi, lambda), 1e-10) << phi << ", " << lambda;
  }
}

TEST_F(CorrectionManagerTest, CornerPositionGivesTheStoredSouthWestValue) {
  Load();
  const auto index = enginetest::IndexOfCode("54400000");
  const auto [dLat, dLon] = manager_.CalculateBilinearCorrection(std::nullopt, 36, 140);
  // On the corner itself the south-west weight is 1 and the others are 0, so the comparison can be
  // exact. The two divisions stay separate because dividing once by the product could round
  // differently.
  EXPECT_EQ(dLat, kField.StoredLat(index.I, index.J) / 100000.0 / 3600);
  EXPECT_EQ(dLon, kField.StoredLon(index.I, index.J) / 100000.0 / 3600);
  EXPECT_EQ(manager_.GetTotalCorrection(36, 140), std::make_pair(dLat, dLon));
}

TEST_F(CorrectionManagerTest, CornersAndTheRecorder) {
  Load();
  CornerStepRecorder::Start();

  // All four corners.
  const double phi = 35.6895, lambda = 139.6917;
  const auto all = manager_.CalculateBilinearCorrection(std::nullopt, phi, lambda);
  EXPECT_NEAR(all.first * 3600, kField.LatSec(phi, lambda), 1e-10);
  EXPECT_NEAR(all.second * 3600, kField.LonSec(phi, lambda), 1e-10);

  // North-east corner absent: at the centre, the mean of the three others and zero.
  const auto [cLat, cLon] = CentreOf("52394525");
  const auto three = manager_.CalculateBilinearCorrection(std::nullopt, cLat, cLon);
  // The absent corner adds zero but keeps its weight: the sum is divided by 4, not 3, giving 0.2 /
  // 4 = 0.05 seconds here and 0.5 / 4 = 0.125 seconds below.
  EXPECT_NEAR(three.first * 3600, (0.1 + 0.3 - 0.2) / 4, 1e-12);
  EXPECT_NEAR(three.second * 3600, (0.2 - 0.1 + 0.4) / 4, 1e-12);

  // A corner stored as exactly (0, 0) counts as a corner without data.
  const auto [zLat, zLon] = CentreOf("51394525");
  const auto zero = manager_.CalculateBilinearCorrection(std::nullopt, zLat, zLon);
  // The zero corner leaves 0.4 / 4 = 0.1 seconds of latitude and 1.2 / 4 = 0.3 seconds of
  // longitude, and the recorder gets 3 although all four codes are stored.
  EXPECT_NEAR(zero.first * 3600, (0.1 + 0 - 0.2 + 0.5) / 4, 1e-12);
  EXPECT_NEAR(zero.second * 3600, (0.2 + 0 + 0.4 + 0.6) / 4, 1e-12);

  // No corner: a step without any corner (0) is recorded, and the cached
  // empty cell saves the look-ups.
  const auto [nLat, nLon] = CentreOf("50394525");
  {
    enginetest::MeshLookupCounting counting;
    const auto source = engine::VelkorContext::MeshDataFor("TKY2JGD.db");
    const auto before = source->LookupCountForTests();
    EXPECT_EQ(manager_.CalculateBilinearCorrection(std::nullopt, nLat, nLon), std::make_pair(0.0, 0.0));
    // One look-up for each corner. The next position, 1e-6° further north, is still in the same
    // cell and adds none.
    EXPECT_EQ(source->LookupCountForTests(), before + 4);
    EXPECT_EQ(manager_.CalculateBilinearCorrection(std::nullopt, nLat + 1e-6, nLon), std::make_pair(0.0, 0.0));
    EXPECT_EQ(source->LookupCountForTests(), before + 4);
    const auto last = manager_.LastCell();
    ASSERT_TRUE(last.has_value());
    // The cell is remembered with its code even though it has no corners; that is what lets the
    // repeated call skip the table.
    EXPECT_EQ(*last, (engine::LastCorrCell{"50394525", std::nullopt, std::nullopt}));
    // Another event number is another cell.
    EXPECT_FALSE(manager_.GetFourCornerCorrections("50394525", 3).has_value());
    EXPECT_EQ(source->LookupCountForTests(), before + 8);
  }
  // One entry for each of the five interpolations, including the one answered from the cached
  // cell. The direct call to GetFourCornerCorrections adds no entry.
  EXPECT_EQ(CornerStepRecorder::Stop(), (std::vector<std::int32_t>{4, 3, 3, 0, 0}));
}

TEST_F(CorrectionManagerTest, FourCornersAndEventNumbers) {
  Load();
  const auto corners = manager_.GetFourCornerCorrections("52394525", std::nullopt);
  ASSERT_TRUE(corners.has_value());
  // The absent north-east corner is filled with (0, 0) as long as at least one other corner has
  // data.
  EXPECT_EQ(*corners, (FourCornerCorrections{{0.1, 0.2}, {0.3, -0.1}, {-0.2, 0.4}, {0, 0}}));
  EXPECT_EQ(manager_.QueryProvider("52394526", std::nullopt), (engine::MeshCorrection{0.3, -0.1}));
  EXPECT_FALSE(manager_.QueryProvider("52394536", std::nullopt).has_value());
  EXPECT_FALSE(manager_.QueryProvider("5239452x", std::nullopt).has_value());
  EXPECT_EQ(manager_.YearNosFromProvider("52394525"), (std::vector<std::int32_t>{0}));
  // With a loaded table, a code without data or a text that is no code gives an empty list. A
  // missing value is kept for the unloaded manager.
  EXPECT_EQ(manager_.YearNosFromProvider("50394525"), (std::vector<std::int32_t>{}));
  EXPECT_EQ(manager_.YearNosFromProvider("-5039452"), (std::vector<std::int32_t>{}));
}

TEST_F(CorrectionManagerTest, UnloadedManagerHasNoData) {
  EXPECT_FALSE(manager_.IsLoaded());
  EXPECT_FALSE(manager_.GetFourCornerCorrections("53394525", std::nullopt).has_value());
  EXPECT_FALSE(manager_.QueryProvider("53394525", std::nullopt).has_value());
  EXPECT_FALSE(manager_.YearNosFromProvider("53394525").has_value());
  // A data set that is not loaded records no step.
  CornerStepRecorder::Start();
  EXPECT_EQ(manager_.CalculateBilinearCorrection(std::nullopt, 35.6895, 139.6917), std::make_pair(0.0, 0.0));
  EXPECT_TRUE(CornerStepRecorder::Stop().empty());
}

TEST_F(CorrectionManagerTest, PositionsOutsideTheMeshFindNothing) {
  Load();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> positions[] = {{nan, 139}, {35, inf}, {1e300, 139}, {-33.9, 151.2}, {70, 139}};
  CornerStepRecorder::Start();
  for (const auto& [lat, lon] : positions) {
    // Starting from (1, 1) means that the zeros checked below must come from the call and not from
    // the initial value.
    std::pair<double, double> result{1, 1};
    EXPECT_NO_THROW(result = manager_.CalculateBilinearCorrection(std::nullopt, lat, lon));
    EXPECT_EQ(result, std::make_pair(0.0, 0.0)) << lat << ", " << lon;
    EXPECT_NO_THROW(EXPECT_EQ(manager_.YearNosFromProvider(MeshCodeUtility::LatLonToMeshCode(lat, lon)),
                              (std::vector<std::int32_t>{})));
  }
  // Each one was a step that found no cell.
  EXPECT_EQ(CornerStepRecorder::Stop(), std::vector<std::int32_t>(std::size(positions), 0));
}

TEST_F(CorrectionManagerTest, ThreadsRecordOnlyTheirOwnSteps) {
  Load();
  const auto [aLat, aLon] = CentreOf("53394525");
  const auto [bLat, bLon] = CentreOf("52394525");
  std::vector<std::int32_t> a, b;
  // Structured bindings cannot be captured by reference through [&] in C++17, so the init captures
  // copy them. Both threads share manager_, and only the recorder is separate for each.
  std::thread ta([&, aLat = aLat, aLon = aLon] {
    CornerStepRecorder::Start();
    for (int k = 0; k < 2000; ++k) (void)manager_.CalculateBilinearCorrection(std::nullopt, aLat, aLon);
    a = CornerStepRecorder::Stop();
  });
  std::thread tb([&, bLat = bLat, bLon = bLon] {
    CornerStepRecorder::Start();
    for (int k = 0; k < 2000; ++k) (void)manager_.CalculateBilinearCorrection(std::nullopt, bLat, bLon);
    b = CornerStepRecorder::Stop();
  });
  ta.join();
  tb.join();
  // The same position is asked 2000 times, and a step served from the remembered cell still
  // records its corner count.
  EXPECT_EQ(a, std::vector<std::int32_t>(2000, 4));
  EXPECT_EQ(b, std::vector<std::int32_t>(2000, 3));
}

TEST_F(CorrectionManagerTest, ConcurrentInitializeLoadsOnce) {
  provider_.AddMesh("TKY2JGD.db", MakeTable());
  std::vector<std::thread> threads;
  std::atomic<int> trueCount{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      if (manager_.Initialize()) ++trueCount;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(trueCount.load(), 8);
  EXPECT_TRUE(manager_.IsLoaded());
  const auto asked = provider_.Requests("TKY2JGD.db");
  // The number of requests during the race is only bounded from below. What is fixed is that all
  // eight callers see success and that a later Initialize asks the provider for nothing more.
  EXPECT_GE(asked, 1);
  EXPECT_TRUE(manager_.Initialize());
  EXPECT_EQ(provider_.Requests("TKY2JGD.db"), asked);
}

// Sends the package folder look-up to an empty scratch folder, so that a test decides which files
// exist. The inherited TearDown removes the override before folder_ is destroyed.
class CorrectionLoadingTest : public CorrectionManagerTest {
 protected:
  void SetUp() override {
    CorrectionManagerTest::SetUp();
    engine::VelkorDesktop::SetPackageDataDirectoryOverride(folder_.Path());
  }
  support::testing::ScratchFolder folder_;
  LogCapture log_;
};

TEST_F(CorrectionLoadingTest, MissingEverywhere) {
  EXPECT_FALSE(manager_.Initialize());
  EXPECT_FALSE(manager_.IsLoaded());
  EXPECT_TRUE(log_.Has("[ERROR] [TestManager] DB準備失敗(Sync): 同梱データが見つかりません: TKY2JGD.db"));
  EXPECT_EQ(log_.Count("INFO"), 0);
}

TEST_F(CorrectionLoadingTest, UnencipheredPackageFile) {
  // The explicit length keeps the zero byte that ends the 16-byte SQLite header; a plain literal
  // would stop there. 16 + 18 characters and the literal's own terminator make 35.
  support::testing::WriteBytes(folder_ / "TKY2JGD.db", std::string("SQLite format 3\0rest of a database", 35));
  EXPECT_FALSE(manager_.Initialize());
  EXPECT_FALSE(manager_.IsLoaded());
  EXPECT_TRUE(log_.Has("[ERROR] [TestManager] DB準備失敗(Sync): 暗号化されていない DB は読み込みません: TKY2JGD.db"));
}

TEST_F(CorrectionLoadingTest, OtherPackageFileMeetsTheRefusingDatabaseAccess) {
  // Without the SQLite header the file passes the check for an unenciphered database and reaches
  // the database access, whose error is logged under Initialize and not as a failed preparation.
  support::testing::WriteBytes(folder_ / "TKY2JGD.db", "not a database at all");
  EXPECT_FALSE(manager_.Initialize());
  EXPECT_FALSE(manager_.IsLoaded());
  EXPECT_TRUE(log_.Has(
      "[ERROR] [TestManager] Initialize エラー: この版は SQLite の DB を読みません（同梱データは独自形式のパックだけ）: "
      "TKY2JGD.db"));
  EXPECT_EQ(log_.Count("DB準備失敗"), 0);
}

TEST_F(CorrectionLoadingTest, BrokenPackIsOneLineWithoutFallback) {
  provider_.ThrowOn("TKY2JGD.db", "同梱データを開けません（パックが違います）");
  EXPECT_FALSE(manager_.Initialize());
  EXPECT_FALSE(manager_.IsLoaded());
  EXPECT_TRUE(log_.Has("[ERROR] [TestManager] Initialize エラー: 同梱データを開けません（パックが違います）"));
  EXPECT_EQ(log_.Count("DB準備失敗"), 0);
  // A provider that throws ends the attempt: had the package folder been tried as well, its
  // missing file would have added a second line.
  EXPECT_EQ(log_.Lines().size(), 1u);
}

TEST_F(CorrectionLoadingTest, GeoidMissingEverywhere) {
  EXPECT_FALSE(engine::GeoidCorrection::InitializeGeoid2024Database());
  EXPECT_FALSE(engine::GeoidCorrection::IsGeoid2024Loaded());
  EXPECT_TRUE(log_.Has("[ERROR] [Geoid] GetDatabasePathSync エラー: 同梱データが見つかりません: JPGEO2024.db"));
}

TEST_F(CorrectionLoadingTest, GeoidOtherFilesAndBrokenPack) {
  support::testing::WriteBytes(folder_ / "gsigeo2011_ver2_2.db", "not a database at all");
  EXPECT_FALSE(engine::GeoidCorrection::InitializeGeoid2011Database());
  EXPECT_TRUE(log_.Has(
      "[ERROR] [Geoid2011] InitializeDatabase エラー: この版は SQLite の DB を読みません（同梱データは独自形式のパックだけ）: "
      "gsigeo2011_ver2_2.db"));
  provider_.ThrowOn("JPGEO2024.db", "同梱データを開けません（パックが違います）");
  // Drops the lines of the 2011 attempt, so that the exact comparison below sees only those of the
  // 2024 attempt.
  log_.Clear();
  EXPECT_FALSE(engine::GeoidCorrection::InitializeGeoid2024Database());
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{
                              "[ERROR] [Geoid2024] InitializeDatabase エラー: 同梱データを開けません（パックが違います）"}));
}

}  // namespace
