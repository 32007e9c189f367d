/*
 * Checks geoid heights against grids whose stored values lie on a plane, so that bilinear
 * interpolation has an exact closed form to compare with. The tables go into an in-memory
 * provider, the initialize calls take them from there into the loaded models, and the calculations
 * read those models. The models outlive a single test and are therefore reset before and after
 * each fixture test, while the cell used last is kept per thread. A height that cannot be given is
 * returned as 999, but calculating with a model that is not loaded raises std::logic_error.
 */
#include "engine/GeoidCorrection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/InMemoryDataProvider.h"

namespace {

using engine::GeoidCorrection;
using enginetest::InMemoryDataProvider;
using enginetest::LinearGridField;
using enginetest::LogCapture;

// Stored integers at scale 10000: node (row, column) = A + B·row + C·column.
const LinearGridField k2024{300000, 7, -3};
// The coefficients differ from those of 2024 and between rows and columns, so swapped models or
// swapped indices change the result. Node (945, 790) holds 350000 + 5·945 + 11·790 = 363415, that
// is 36.3415 m.
const LinearGridField k2011{350000, 5, 11};

// Closed forms of the bilinear interpolation of the linear grids, in metres.
double Closed2024(double lat, double lon) {
  // Sixty rows and forty columns per degree, counted from 15° N, 120° E. For 35.6895, 139.6917 the
  // row is 1241.37 and the column 787.668, giving 300000 + 8689.59 - 2363.004 = 306326.586, or
  // 30.6327 m.
  return k2024.A / 10000.0 + 60 * (k2024.B / 10000.0) * (lat - 15) + 40 * (k2024.C / 10000.0) * (lon - 120);
}
double Closed2011(double lat, double lon) {
  // The row step is the rounded 0.016667 and not 1/60. At 35° N it gives row 899.98 instead of
  // 900, and with 1/60 the closed form would miss the 1e-9 tolerance.
  return k2011.A / 10000.0 + (k2011.B / 10000.0) * (lat - 20) / 0.016667 +
         (k2011.C / 10000.0) * (lon - 120) / 0.025;
}

// The full grids are built once for the whole suite.
class GeoidCorrectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The sizes reach the borders of the areas: (50 - 15) · 60 = 2100 rows here, and 30 / 0.025 =
    // 1200 columns for 2011. The suite owns both tables through these pointers until
    // TearDownTestSuite deletes them.
    grid2024_ = new packdata::GridTable(enginetest::MakeGrid(2100, 1600, k2024));
    grid2011_ = new packdata::GridTable(enginetest::MakeGrid(1800, 1200, k2011));
  }
  static void TearDownTestSuite() {
    delete grid2024_;
    delete grid2011_;
  }
  // The loaded models are not part of the fixture object, so without a reset a test would find
  // those of the test before it.
  void SetUp() override { engine::testing::ResetGeoidModelsForTests(); }
  void TearDown() override { engine::testing::ResetGeoidModelsForTests(); }

  void LoadBoth() {
    // The tables must be registered before the initialize calls, which fetch them under exactly
    // these names.
    provider_.AddGrid("JPGEO2024.db", *grid2024_);
    provider_.AddGrid("gsigeo2011_ver2_2.db", *grid2011_);
    ASSERT_TRUE(GeoidCorrection::InitializeGeoid2024Database());
    ASSERT_TRUE(GeoidCorrection::InitializeGeoid2011Database());
  }

  static packdata::GridTable* grid2024_;
  static packdata::GridTable* grid2011_;
  InMemoryDataProvider provider_;
};

packdata::GridTable* GeoidCorrectionTest::grid2024_ = nullptr;
packdata::GridTable* GeoidCorrectionTest::grid2011_ = nullptr;

TEST_F(GeoidCorrectionTest, LinearGridsAreReproduced) {
  LoadBoth();
  LogCapture log;
  EXPECT_NEAR(GeoidCorrection::CalculateGeoid2024(35.6895, 139.6917), Closed2024(35.6895, 139.6917), 1e-9);
  EXPECT_NEAR(GeoidCorrection::CalculateGeoid2011(35.6895, 139.6917), Closed2011(35.6895, 139.6917), 1e-9);
  // Again from this thread's last cell.
  EXPECT_NEAR(GeoidCorrection::CalculateGeoid2024(35.6896, 139.6918), Closed2024(35.6896, 139.6918), 1e-9);
  // The south-west corner is node (0, 0) with no fraction in either direction, so exact equality
  // can be asked for.
  EXPECT_EQ(GeoidCorrection::CalculateGeoid2024(15, 120), k2024.A / 10000.0);
  EXPECT_EQ(GeoidCorrection::GetGeoid2024Value(0, 0), k2024.A / 10000.0);
  EXPECT_EQ(GeoidCorrection::GetGeoid2011Value(945, 790), k2011.Stored(945, 790) / 10000.0);
  // One row past the last one, and a negative row below. Reading a node outside the grid gives 999
  // without a log line, as the empty log at the end confirms.
  EXPECT_EQ(GeoidCorrection::GetGeoid2024Value(2101, 0), 999);
  EXPECT_EQ(GeoidCorrection::GetGeoid2011Value(-1, 0), 999);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(GeoidCorrectionTest, OutsideTheAreasAndOnTheirBorders) {
  LoadBoth();
  LogCapture log;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(GeoidCorrection::CalculateGeoid2024(50.0001, 140), 999);
  EXPECT_EQ(GeoidCorrection::CalculateGeoid2024(14.9999, 140), 999);
  EXPECT_EQ(GeoidCorrection::CalculateGeoid2011(35, 150.5), 999);
  // Every comparison with NaN is false, so this case guards against a range check that only looks
  // for values that are too small or too large.
  EXPECT_EQ(GeoidCorrection::CalculateGeoid2011(nan, 140), 999);
  // Border rows and columns whose neighbours lie outside the published grid.
  EXPECT_EQ(GeoidCorrection::CalculateGeoid2024(50, 140), 999);
  // The point passes the area check, but its cell starts at column 1200 and would need column
  // 1201.
  EXPECT_EQ(GeoidCorrection::CalculateGeoid2011(35, 150), 999);
  // The level tells the two cases apart: a point outside the area is an expected event and logged
  // as DEBUG, while a cell inside it that lacks a node is an ERROR naming the cell's lower corner.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "[DEBUG] ジオイド2024補正範囲外: lat=50.0001, lon=140",
                             "[DEBUG] ジオイド2024補正範囲外: lat=14.9999, lon=140",
                             "[DEBUG] ジオイド2011補正範囲外: lat=35, lon=150.5",
                             "[DEBUG] ジオイド2011補正範囲外: lat=NaN, lon=140",
                             "[ERROR] ジオイド2024補正：無効データ at (2100, 800)",
                             "[ERROR] ジオイド2011補正：無効データ at (899, 1200)",
                         }));
}

TEST_F(GeoidCorrectionTest, NodeWithoutDataVoidsItsCells) {
  // The test point lies at row 941.35 and column 787.67, so its cell starts at (941, 787) and the
  // missing node is the opposite corner. One missing corner out of four is enough to void the
  // cell.
  provider_.AddGrid("gsigeo2011_ver2_2.db", enginetest::MakeGrid(1800, 1200, k2011, {{942, 788}}));
  ASSERT_TRUE(GeoidCorrection::InitializeGeoid2011Database());
  LogCapture log;
  EXPECT_EQ(GeoidCorrection::CalculateGeoid2011(35.6895, 139.6917), 999);
  EXPECT_EQ(GeoidCorrection::CalculateGeoid2011(35.6895, 139.6917), 999);  // from the last cell
  // Two lines for two calls: a cell without data that is remembered from the last call must still
  // be reported.
  EXPECT_EQ(log.Count("[ERROR] ジオイド2011補正：無効データ at (941, 787)"), 2);
  EXPECT_EQ(GeoidCorrection::GetGeoid2011Value(942, 788), 999);
}

TEST_F(GeoidCorrectionTest, ModelsNotLoaded) {
  try {
    (void)GeoidCorrection::CalculateGeoid2024(35, 139);
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "ジオイド2024データベースが初期化されていません。");
  }
  try {
    (void)GeoidCorrection::CalculateGeoid2011(35, 139);
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "ジオイド2011データベースが初期化されていません。");
  }
  // Reading a single node differs from calculating: on a model that is not loaded it returns 999
  // and does not raise.
  EXPECT_EQ(GeoidCorrection::GetGeoid2024Value(0, 0), 999);
  EXPECT_FALSE(GeoidCorrection::IsGeoid2011Loaded());
}

TEST_F(GeoidCorrectionTest, ProviderIsAskedOnlyUntilLoaded) {
  provider_.AddGrid("JPGEO2024.db", *grid2024_);
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // All eight threads ask for the same model at once. Each must see success, whether it did
      // the loading or found it done.
      if (GeoidCorrection::InitializeGeoid2024Database()) ++ok;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 8);
  // The number is noted and not compared with 1, because the race above does not settle how often
  // the provider was asked. What counts is that Initialize adds no request once loaded, so the
  // single extra one comes from TryInitialize.
  const auto asked = provider_.Requests("JPGEO2024.db");
  EXPECT_TRUE(GeoidCorrection::InitializeGeoid2024Database());
  EXPECT_TRUE(GeoidCorrection::TryInitializeFromProvider2024());  // asks again, changes nothing
  EXPECT_EQ(provider_.Requests("JPGEO2024.db"), asked + 1);
  // A mesh data set of that name is not a grid.
  engine::testing::ResetGeoidModelsForTests();
  provider_.AddMesh("JPGEO2024.db", enginetest::MeshTableBuilder().Set(0, "53394525", 1, 2).Build());
  // A table of the wrong kind is reported by the return value and not by an exception.
  EXPECT_FALSE(GeoidCorrection::TryInitializeFromProvider2024());
}

TEST_F(GeoidCorrectionTest, ThreadsKeepTheirOwnLastCells) {
  LoadBoth();
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 2000; ++k) {
        // Steps of 0.01 and 0.02 degrees are 0.6 rows and 0.8 columns of the 2024 grid, so each
        // thread keeps switching between a few cells and the last cell is sometimes reused and
        // sometimes replaced. The threads work a degree apart.
        const double lat = 30 + t + (k % 7) * 0.01;
        const double lon = 130 + t + (k % 5) * 0.02;
        if (std::fabs(GeoidCorrection::CalculateGeoid2024(lat, lon) - Closed2024(lat, lon)) > 1e-9) ++wrong;
        if (std::fabs(GeoidCorrection::CalculateGeoid2011(lat, lon) - Closed2011(lat, lon)) > 1e-9) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Valid means finite and below 900, which excludes the 999 for "no height". There is no lower
// limit: even the most negative finite double passes.
TEST(GeoidHeights, IsValidGeoid) {
  EXPECT_FALSE(GeoidCorrection::IsValidGeoid(999));
  EXPECT_TRUE(GeoidCorrection::IsValidGeoid(899.99));
  EXPECT_FALSE(GeoidCorrection::IsValidGeoid(900));
  EXPECT_FALSE(GeoidCorrection::IsValidGeoid(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(GeoidCorrection::IsValidGeoid(std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(GeoidCorrection::IsValidGeoid(-std::numeric_limits<double>::max()));
}

TEST(GeoidHeights, ApplyGeoid) {
  LogCapture log;
  // The arguments are height, present geoid height and target geoid height: 10 + 36.5 - 37.0 =
  // 9.5, returned together with the new geoid height.
  EXPECT_EQ(GeoidCorrection::ApplyGeoid(10, 36.5, 37.0), std::make_pair(9.5, 37.0));
  EXPECT_TRUE(log.Lines().empty());
  // Without a valid target the pair comes back as it was. Height and geoid height must change
  // together or not at all, since their sum is the ellipsoidal height.
  EXPECT_EQ(GeoidCorrection::ApplyGeoid(10, 36.5, 999), std::make_pair(10.0, 36.5));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "[DEBUG] ApplyGeoid: ジオイド高が得られないため高さを変えない target=999 geoid=36.5"}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN height cannot be re-expressed, so the old geoid height of 36.5 is kept although the
  // target of 37.0 is valid.
  const auto [h, n] = GeoidCorrection::ApplyGeoid(nan, 36.5, 37.0);
  EXPECT_TRUE(std::isnan(h));
  EXPECT_EQ(n, 36.5);
  log.Clear();
  (void)GeoidCorrection::ApplyGeoid(10, -std::numeric_limits<double>::infinity(), nan);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "[DEBUG] ApplyGeoid: ジオイド高が得られないため高さを変えない target=NaN geoid=-Infinity"}));
}

TEST_F(GeoidCorrectionTest, ResolveBaseGeoid) {
  LoadBoth();
  EXPECT_NEAR(GeoidCorrection::ResolveBaseGeoid(35.7, 139.7, 0), Closed2011(35.7, 139.7), 1e-9);
  // Magnitudes below 0.0001 count as no geoid height and are replaced from the 2011 model. The
  // limit itself is kept, as -0.0001 shows, and so are negative values.
  EXPECT_NEAR(GeoidCorrection::ResolveBaseGeoid(35.7, 139.7, 0.00009), Closed2011(35.7, 139.7), 1e-9);
  EXPECT_EQ(GeoidCorrection::ResolveBaseGeoid(35.7, 139.7, 36.5), 36.5);
  EXPECT_EQ(GeoidCorrection::ResolveBaseGeoid(35.7, 139.7, -0.0001), -0.0001);
  EXPECT_TRUE(std::isnan(GeoidCorrection::ResolveBaseGeoid(10, 140, 0)));
}

}  // namespace
