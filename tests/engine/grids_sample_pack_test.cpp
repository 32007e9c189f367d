// The correction base and the geoid models over the synthetic sample pack
// this build ships with (its documented test block in open sea, first-level
// mesh 4937). Skipped when the build makes no sample pack. Expected values
// are worked out by hand from the documented stored values.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "../support/scratch_folder.h"
#include "engine/CornerStepRecorder.h"
#include "engine/EngineTesting.h"
#include "engine/GeoidCorrection.h"
#include "engine/MeshCodeUtility.h"
#include "engine/PackIdentity.h"
#include "engine/VelkorDesktop.h"
#include "support/InMemoryDataProvider.h"
#include "support/SamplePackFixture.h"
#include "support/TestMeshStep.h"

namespace {

namespace fs = std::filesystem;
using engine::CoordinateConverter::CornerStepRecorder;

class GridsSamplePackTest : public engine::test_support::SamplePackFixture {
 protected:
  void TearDown() override {
    if (HasPack()) (void)CornerStepRecorder::Stop();
    SamplePackFixture::TearDown();
  }

  // Centre of a third-level cell.
  static std::pair<double, double> CentreOf(const char* code) {
    const auto [lat, lon] = engine::MeshCodeUtility::MeshCodeToLatLon(code);
    return {lat + 0.5 / 120, lon + 0.5 / 80};
  }

};

TEST_F(GridsSamplePackTest, TokyoCellsOfTheTestBlock) {
  enginetest::TestManager manager;
  ASSERT_TRUE(manager.Initialize());
  CornerStepRecorder::Start();

  // 493702: dLat = 2 + 0.001·r + 0.0001·w, dLon = -3 + 0.0002·r + 0.001·w at
  // corner (r, w); at the centre of 49370255, r = w = 5.5.
  auto [lat, lon] = CentreOf("49370255");
  auto shift = manager.CalculateBilinearCorrection(std::nullopt, lat, lon);
  EXPECT_NEAR(shift.first * 3600, 2.00605, 1e-9);
  EXPECT_NEAR(shift.second * 3600, -2.9934, 1e-9);

  // 493700: (1, -2) everywhere.
  std::tie(lat, lon) = CentreOf("49370055");
  shift = manager.CalculateBilinearCorrection(std::nullopt, lat, lon);
  EXPECT_NEAR(shift.first * 3600, 1, 1e-9);
  EXPECT_NEAR(shift.second * 3600, -2, 1e-9);

  // 493704: the north-east corner 49370466 absent, and 49370422 stored as
  // (0, 0): three corners each, the mean (1 + 1 + 1 + 0) / 4 and (-2 × 3) / 4.
  for (const char* cell : {"49370455", "49370411"}) {
    std::tie(lat, lon) = CentreOf(cell);
    shift = manager.CalculateBilinearCorrection(std::nullopt, lat, lon);
    EXPECT_NEAR(shift.first * 3600, 0.75, 1e-9) << cell;
    EXPECT_NEAR(shift.second * 3600, -1.5, 1e-9) << cell;
  }
  EXPECT_EQ(CornerStepRecorder::Stop(), (std::vector<std::int32_t>{4, 4, 3, 3}));
}

TEST_F(GridsSamplePackTest, GeoidNodesWithoutData) {
  ASSERT_TRUE(engine::GeoidCorrection::InitializeGeoid2024Database());
  ASSERT_TRUE(engine::GeoidCorrection::InitializeGeoid2011Database());
  enginetest::LogCapture log;
  // JPGEO2024 node (1080, 700) is 33° N, 137.5° E.
  EXPECT_EQ(engine::GeoidCorrection::CalculateGeoid2024(33.001, 137.501), 999);
  // gsigeo2011 row 780 holds (33.005 - 20) / 0.016667 = 780.29; column 700 holds 137.51.
  EXPECT_EQ(engine::GeoidCorrection::CalculateGeoid2011(33.005, 137.51), 999);
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{"[ERROR] ジオイド2024補正：無効データ at (1080, 700)",
                                      "[ERROR] ジオイド2011補正：無効データ at (780, 700)"}));
  // An EGM96 node of the 2011 grid: 35.75° N, 139.75° E, stored 368125.
  EXPECT_EQ(engine::GeoidCorrection::GetGeoid2011Value(945, 790), 36.8125);
}

}  // namespace
