/*
 * Tests the nationwide extremes of the correction data, the difference between two geoid models,
 * mesh-corner arithmetic and a land test. Most cases install a small prepared pack, make a query,
 * then read the table-open counter to tell a kept answer from a fresh scan. The two queries treat
 * failure differently: Current reads again after a pack error, while GeoidDiff keeps the error and
 * raises it again. Packs, and any fixed day, must be set before the first query, because results
 * are kept.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineTesting.h"
#include "engine/JapanToday.h"
#include "engine/VelkorContext.h"
#include "packdata/PackedDataException.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/calc/NationalMax.h"
#include "tovc/support/CalcPacks.h"

namespace tovc {
namespace {

using testing::CalcPackTest;
using testing::Day;

// The largest horizontal shift and the largest vertical shift are tracked separately and may sit
// in different meshes, here 53394612 and 53394621. Horizontal is the length of the two components:
// sqrt(9.2461² + 10.0591²) = 13.6629.
TEST_F(CalcPackTest, CurrentSemiDynaMaximum) {
  InstallPack(testing::CalcPack());
  const auto max = NationalMax::Current("jgd2024c");
  ASSERT_TRUE(max.has_value());
  EXPECT_EQ(max->Id, "jgd2024c");
  EXPECT_EQ(max->Label, "セミ・ダイナミック補正（JGD2011→JGD2024・毎年更新）");
  EXPECT_EQ(max->Version.Section, "SemiDyna2025");
  EXPECT_EQ(max->Mesh, "53394612");
  EXPECT_DOUBLE_EQ(max->Lat, 35.675);
  EXPECT_DOUBLE_EQ(max->Lon, 139.775);
  EXPECT_DOUBLE_EQ(max->North, 9.2461);
  EXPECT_DOUBLE_EQ(max->East, 10.0591);
  EXPECT_DOUBLE_EQ(max->Horizontal, 13.6629);
  EXPECT_DOUBLE_EQ(max->Up, -0.05);
  EXPECT_EQ(max->VMesh, "53394621");
  EXPECT_DOUBLE_EQ(max->VLat, 35.6833);
  EXPECT_DOUBLE_EQ(max->VLon, 139.7625);
  EXPECT_DOUBLE_EQ(max->VUp, -0.08);
  EXPECT_EQ(max->Points, 3);
  // atan2(10.0591, 9.2461) by hand: 47.41° east of north.
  EXPECT_NEAR(max->Azimuth(), 47.41, 0.01);
}

// The day must be fixed before the first call, since the default version is chosen from it. One
// opened table for two calls shows that the default is resolved to 202607 before the kept entry is
// looked up; keying on the raw argument would scan twice.
TEST_F(CalcPackTest, CurrentPos2JgdSharesOneEntryWithTodaysDefault) {
  InstallPack(testing::CalcPack());
  engine::testing::FixJapanToday(Day(2026, 10, 15));
  const auto byDefault = NationalMax::Current("jgd2024d");
  const auto byId = NationalMax::Current("jgd2024d", "202607");
  ASSERT_TRUE(byDefault.has_value());
  EXPECT_EQ(byDefault, byId);
  EXPECT_EQ(byDefault->Mesh, "53394611");
  EXPECT_DOUBLE_EQ(byDefault->Up, -0.03);
  EXPECT_EQ(byDefault->Points, 1);
  EXPECT_EQ(byDefault->Label, "定常時地殻変動補正（POS2JGD・2 か月ごと更新）");
  EXPECT_EQ(engine::testing::OpenTableCount(), 1);
}

TEST_F(CalcPackTest, CurrentWithoutTheSectionOfTodaysVersionIsNone) {
  InstallPack(testing::CalcPack());
  EXPECT_FALSE(NationalMax::Current("jgd2024d").has_value());  // 202604: not in the pack
  EXPECT_FALSE(NationalMax::Current("jgd2024d").has_value());
  EXPECT_EQ(engine::testing::OpenTableCount(), 1);  // none is kept too
}

TEST_F(CalcPackTest, CurrentOfAnotherIdIsAnArgumentError) {
  InstallPack(testing::CalcPack());
  // FAIL returns from the test body, so reaching it means the call accepted an unknown id.
  try {
    NationalMax::Current("x");
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "今期座標の補正は jgd2024c・jgd2024d です");
  }
}

TEST_F(CalcPackTest, CurrentPackFailureIsRaisedAndNothingKept) {
  packtool::PackFaults faults;
  faults.FlipSection.push_back({testing::kCalcSemiDyna, 40});
  InstallPack(testing::CalcPackWith(faults));
  const std::string message = "同梱データを開けません（区画 " + std::to_string(testing::kCalcSemiDyna) + "）";
  // Two passes are needed: one alone could not tell a kept failure from a repeated read.
  // ADD_FAILURE lets the loop go on where FAIL would leave the test.
  for (int i = 0; i < 2; ++i) {
    try {
      NationalMax::Current("jgd2024c");
      ADD_FAILURE() << "no error";
    } catch (const packdata::PackedDataException& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  // The lock was released and the failure not kept: each call read again.
  EXPECT_EQ(engine::testing::OpenTableCount(), 2);
}

// Relies on a new CurrentMax starting with North at 0. The angle runs clockwise from north: (north
// 0, east 2) gives 90, (-1, 0) gives 180, and no shift at all gives 0.
TEST(CurrentMaxTest, AzimuthOfAnEastwardShiftIs90AndOfNoneIs0) {
  NationalMax::CurrentMax max;
  max.East = 2;
  max.Horizontal = 2;
  EXPECT_DOUBLE_EQ(max.Azimuth(), 90);
  max.North = -1;
  max.East = 0;
  max.Horizontal = 1;
  EXPECT_DOUBLE_EQ(max.Azimuth(), 180);
  max.North = 0;
  max.Horizontal = 0;
  EXPECT_DOUBLE_EQ(max.Azimuth(), 0);
}

// The difference is the 2024 height minus the 2011 height, so it is signed: 36.75 - 36 = 0.75 at
// the maximum and 36.25 - 36.5 = -0.25 at the minimum.
TEST_F(CalcPackTest, GeoidDifferenceExtremes) {
  InstallPack(testing::CalcPack());
  // Bound by reference, because the address comparison below needs the kept object and not a copy.
  const auto& diff = NationalMax::GeoidDiff();
  ASSERT_TRUE(diff.has_value());
  EXPECT_DOUBLE_EQ(diff->MaxLat, 35.033333);
  EXPECT_DOUBLE_EQ(diff->MaxLon, 139.075);
  EXPECT_DOUBLE_EQ(diff->MaxDiff, 0.75);
  EXPECT_DOUBLE_EQ(diff->MaxG11, 36);
  EXPECT_DOUBLE_EQ(diff->MaxG24, 36.75);
  EXPECT_DOUBLE_EQ(diff->MinLat, 35.016667);
  EXPECT_DOUBLE_EQ(diff->MinLon, 139.025);
  EXPECT_DOUBLE_EQ(diff->MinDiff, -0.25);
  EXPECT_DOUBLE_EQ(diff->MinG11, 36.5);
  EXPECT_DOUBLE_EQ(diff->MinG24, 36.25);
  EXPECT_EQ(diff->Points, 12);
  ASSERT_TRUE(diff->V2011 && diff->V2024);
  EXPECT_EQ(diff->V2011->Label, "日本のジオイド2011 Ver.2.2");
  EXPECT_EQ(diff->V2024->Label, "ジオイド2024日本とその周辺（JPGEO2024）");
  // Kept: a second read scans nothing.
  const auto tables = engine::testing::OpenTableCount();
  EXPECT_EQ(&NationalMax::GeoidDiff(), &diff);
  EXPECT_EQ(engine::testing::OpenTableCount(), tables);
}

TEST_F(CalcPackTest, GeoidDifferenceWithoutThe2024ModelIsNone) {
  InstallPack(testing::CalcNoGeoidPack());
  EXPECT_FALSE(NationalMax::GeoidDiff().has_value());
}

TEST_F(CalcPackTest, GeoidDifferenceFailureIsKeptAndComputedOnce) {
  packtool::PackFaults faults;
  faults.FlipSection.push_back({testing::kCalcGeoid2011, 40});
  InstallPack(testing::CalcPackWith(faults));
  const std::string message = "同梱データを開けません（区画 " + std::to_string(testing::kCalcGeoid2011) + "）";

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    // Each thread catches its own exception; one that escaped a thread would end the whole
    // program. The atomic counter is needed because the handlers may run at once.
    threads.emplace_back([&] {
      try {
        NationalMax::GeoidDiff();
      } catch (const packdata::PackedDataException& e) {
        if (e.what() == message) failures.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 16);
  EXPECT_EQ(engine::testing::OpenTableCount(), 1);  // one computation

  // Taken after the joins, so that the later call can be shown to open neither the pack nor a
  // table again.
  const auto opens = engine::testing::PackOpenCount();
  try {
    NationalMax::GeoidDiff();
    FAIL() << "no error";
  } catch (const packdata::PackedDataException& e) {
    EXPECT_EQ(e.what(), message);
  }
  EXPECT_EQ(engine::testing::PackOpenCount(), opens);
  EXPECT_EQ(engine::testing::OpenTableCount(), 1);
}

TEST(MeshSouthWestTest, CornerOfAThirdLevelMesh) {
  // 53/1.5 + 4/12 + 1/120 and 39 + 100 + 6 × 0.125 + 1/80.
  const auto [lat, lon] = NationalMax::MeshSouthWest(53394611);
  EXPECT_NEAR(lat, 35.675, 1e-12);
  EXPECT_NEAR(lon, 139.7625, 1e-12);
}

// The sample pack: TKY2JGD holds 49370055 but no cell near 49371155.
using OnLandSampleTest = testing::SamplePackTest;

// The last two points are the centres of meshes 49370055 and 49371155: the first is held by the
// mask, the second is not.
TEST_F(OnLandSampleTest, LandMaskOfTheSamplePack) {
  EXPECT_TRUE(NationalMax::OnLand(35.681236, 139.767125));
  EXPECT_TRUE(NationalMax::OnLand(32.7125, 137.06875));
  EXPECT_FALSE(NationalMax::OnLand(32.795833, 137.19375));
}

TEST_F(OnLandSampleTest, WithoutTheLandMaskEveryPointIsOnLand) {
  engine::VelkorContext::SetDataProvider(
      [](std::string_view name) -> std::shared_ptr<const engine::DataSet> {
        // Only the mask is withheld; other names still reach the packed data. The point below is
        // the one that is off land when the mask is present.
        if (name == "TKY2JGD.db") return nullptr;
        return engine::PackedDataSource::Provide(name);
      });
  EXPECT_TRUE(NationalMax::OnLand(32.795833, 137.19375));
}

}  // namespace
}  // namespace tovc
