// The point report's texts from values alone, and its failures over the
// in-memory fixtures.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/scratch_folder.h"
#include "engine/EngineTesting.h"
#include "engine/JapanToday.h"
#include "engine/QuakeLookup.h"
#include "engine/SpotReport.h"
#include "engine/VelkorDesktop.h"
#include "packdata/PackedDataException.h"
#include "support/DatumEngineTest.h"
#include "support/DatumFixtures.h"
#include "support/InMemoryDataProvider.h"

namespace {

using engine::QuakeEvent;
using engine::QuakeHole;
using engine::QuakeLookup;
using engine::QuakeShift;
using engine::SpotReport;

// Returns a reference into the event list, which the helpers below copy into their own structs. An
// unknown id throws, so a mistyped id fails the test instead of giving an empty event.
const QuakeEvent& EventById(const std::string& id) {
  for (const QuakeEvent& e : QuakeLookup::Events()) {
    if (e.Id == id) return e;
  }
  throw std::runtime_error("no event " + id);
}

// Leaves Hole and HoleCorners at their defaults, so a shift with four corners gets no remark until
// a test sets them.
QuakeShift ShiftOf(const std::string& id, double north, double east, int corners) {
  QuakeShift s;
  s.Event = EventById(id);
  s.North = north;
  s.East = east;
  s.Corners = corners;
  return s;
}

// Without a reason the line falls back to the wording that the reason is unconfirmed, as in
// kTohokuHole.
QuakeHole HoleOf(const std::string& id, std::optional<std::string> reason = std::nullopt) {
  QuakeHole h;
  h.Event = EventById(id);
  h.Reason = std::move(reason);
  // Differs from 1 on purpose of the count: the heading for one such hole says 1 件, so it counts
  // holes and not their meshes.
  h.Meshes = 2;
  return h;
}

// North 3 and east 4 give a length of sqrt(9 + 16) = 5.000 and an azimuth of atan2(4, 3) = 53.1°.
// That is nearest to north-east (45°) among the sixteen directions, the next one being 67.5°.
const std::string kTohokuShift =
    "東北地方太平洋沖地震（2011年補正・jgd2011:7）: 水平 5.000 m・北東向き（北 3.000・東 4.000）";
const std::string kTohokuHole =
    "東北地方太平洋沖地震（2011年補正・jgd2011:7）: 対象外の区域（補正パラメータが作られていない区域。"
    "理由は未確認）。補正量 0 ではありません。地震後の座標は、改定された基準点からの測量で求めます";

TEST(SpotReportTexts, ShiftLineAndItsRemarks) {
  QuakeShift s = ShiftOf("jgd2011:7", 3, 4, 4);
  EXPECT_EQ(SpotReport::Shift(s), kTohokuShift);
  s.Corners = 3;
  EXPECT_EQ(SpotReport::Shift(s), kTohokuShift + " ※4 隅のうち 3 隅だけ");
  // The corner count is still 3 here, yet the hole's remark replaces the earlier one; the two are
  // not joined.
  s.Hole = HoleOf("jgd2011:7");
  s.HoleCorners = 2;
  EXPECT_EQ(SpotReport::Shift(s), kTohokuShift + " ※4 隅のうち 2 隅が対象外の区域（参考値）");
  // A hole wins over the corner count, also with all four corners.
  s.Corners = 4;
  EXPECT_EQ(SpotReport::Shift(s), kTohokuShift + " ※4 隅のうち 2 隅が対象外の区域（参考値）");
}

TEST(SpotReportTexts, ShiftDirections) {
  // South-west: atan2(-1, -1) = -135° → 225°.
  EXPECT_EQ(SpotReport::Shift(ShiftOf("jgd2024b:0", -1, -1, 4)),
            "平成28年熊本地震（2016年補正・jgd2024b:0）: 水平 1.414 m・南西向き（北 -1.000・東 -1.000）");
  // No shift: azimuth 0, north.
  EXPECT_EQ(SpotReport::Shift(ShiftOf("jgd2011:7", 0, 0, 0)),
            "東北地方太平洋沖地震（2011年補正・jgd2011:7）: 水平 0.000 m・北向き（北 0.000・東 0.000） ※4 隅のうち 0 隅だけ");
}

TEST(SpotReportTexts, ExcludedLine) {
  EXPECT_EQ(SpotReport::Excluded(HoleOf("jgd2011:7")), kTohokuHole);
  EXPECT_EQ(SpotReport::Excluded(HoleOf("jgd2024b:4", "試験用の対象外区域")),
            "令和7年（2025年）青森県東方沖地震（2026年補正・jgd2024b:4）: 対象外の区域（試験用の対象外区域）。"
            "補正量 0 ではありません。地震後の座標は、改定された基準点からの測量で求めます");
}

TEST(SpotReportTexts, QuakeLines) {
  const QuakeShift a = ShiftOf("jgd2011:7", 3, 4, 4);
  const QuakeShift b = ShiftOf("jgd2011:7", 3, 4, 3);
  const QuakeHole h = HoleOf("jgd2011:7");
  // Shifts come first and holes after them, and the heading counts the two separately.
  EXPECT_EQ(SpotReport::QuakeLines({a, b}, {h}),
            (std::vector<std::string>{"この地点の地震時の補正（2 件）・対象外の区域 1 件",
                                      "  " + kTohokuShift,
                                      "  " + kTohokuShift + " ※4 隅のうち 3 隅だけ",
                                      "  " + kTohokuHole}));
  // With no shifts the heading says there are none but still names the hole, so an excluded area
  // is not taken for a place without any event.
  EXPECT_EQ(SpotReport::QuakeLines({}, {h}),
            (std::vector<std::string>{"この地点の地震時の補正: ありません・対象外の区域 1 件",
                                      "  " + kTohokuHole}));
  EXPECT_EQ(SpotReport::QuakeLines({}, {}),
            (std::vector<std::string>{"この地点の地震時の補正: ありません"}));
  EXPECT_EQ(SpotReport::QuakeLines({a}, {}),
            (std::vector<std::string>{"この地点の地震時の補正（1 件）", "  " + kTohokuShift}));
}

TEST(SpotReportTexts, Numbers) {
  struct Case {
    int decimals;
    double value;
    const char* text;
  };
  // Exact ties round away from zero: 0.0625 gives 0.063 and 2.5 gives 3. The double nearest to
  // 1.0005 lies just below the tie and so gives 1.000. A small negative value keeps its sign as
  // -0.000.
  for (const Case& c : {Case{8, 35.6895, "35.68950000"}, Case{3, 0.0625, "0.063"},
                        Case{3, 1.0005, "1.000"}, Case{3, -0.0004, "-0.000"},
                        Case{3, -16597.2564, "-16597.256"}, Case{0, 2.5, "3"}}) {
    EXPECT_EQ(SpotReport::F(c.decimals, c.value), c.text) << c.value;
  }
  EXPECT_EQ(SpotReport::G(36.12345), "36.1234 m");
  EXPECT_EQ(SpotReport::G(899.99), "899.9900 m");
  EXPECT_EQ(SpotReport::G(-2.5), "-2.5000 m");
  // The limit itself is already out of range, while 899.99 above is still a height. NaN needs its
  // own case because it compares false with any limit, so a plain "900 or more" test would let it
  // through.
  EXPECT_EQ(SpotReport::G(900), "範囲外");
  EXPECT_EQ(SpotReport::G(999), "範囲外");
  EXPECT_EQ(SpotReport::G(std::numeric_limits<double>::quiet_NaN()), "範囲外");
}

// --- failures over the in-memory fixtures ---------------------------------------

class SpotReportFailureTest : public enginetest::datum::DatumEngineTest {
 protected:
  void SetUp() override {
    // The base has to run first: it creates the provider that the next line dereferences.
    DatumEngineTest::SetUp();
    enginetest::datum::AddAll(*provider_);
  }
  // Turns the outcome into text, so that a report built without an error shows up as a mismatch
  // with the expected message.
  static std::string ErrorOf(double lat, double lon) {
    try {
      (void)SpotReport::Build(geodata::Datum::Jgd2011, lat, lon);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(SpotReportFailureTest, WithoutTheJgd2011EventsTheLookupFails) {
  provider_->Remove("jgdMerge2011.db");
  // The position lies inside the fixture block, so the error comes from the removed data set and
  // not from a place without data. It is also met before the excluded areas, whose failure has
  // another message.
  EXPECT_EQ(ErrorOf(35.7, 139.7), "地震補正のデータを開けません");
}

TEST_F(SpotReportFailureTest, WithoutTheJgd2024EventsTheConversionFails) {
  provider_->Remove("jgdMerge2024.db");
  EXPECT_EQ(ErrorOf(35.7, 139.7), "Uninitialized");
}

TEST_F(SpotReportFailureTest, APackFailureOfTheExcludedAreasReachesTheCaller) {
  // Every data set is there, but the excluded areas come from the pack, and
  // there is none: the report is not built.
  try {
    (void)SpotReport::Build(geodata::Datum::Jgd2011, 35.7, 139.7);
    // Reached only if Build returns. The exception is caught here by its type, which ErrorOf would
    // lose.
    FAIL() << "no error";
  } catch (const packdata::PackedDataException& e) {
    EXPECT_EQ(std::string(e.what()), "同梱データを開けません（パックが見つかりません）");
  }
}

}  // namespace
