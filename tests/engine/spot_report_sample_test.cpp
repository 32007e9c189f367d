// The point report over the sample pack's test block (values from
// data/sample/TEST-CELLS.md; plane coordinates and metres computed
// independently from the truncated plane series and the metre formula).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/GeoidCorrection.h"
#include "engine/SpotReport.h"
#include "sample_adapter_fixture.h"

namespace {

using namespace sampleadapter;
using engine::SpotReport;
using geodata::Datum;

TEST_F(SampleAdapterTest, ReportOfACellWithFourEvents) {
  const double lat = 32.7958, lon = 137.1937;
  const auto s = SpotReport::Build(Datum::Jgd2011, lat, lon);
  // The input is already JGD2011, so the position has to come back bit for bit, which is why no
  // tolerance is used.
  EXPECT_EQ(s.Lat11, lat);
  EXPECT_EQ(s.Lon11, lon);
  ASSERT_EQ(s.Quakes.size(), 4u);
  // Fewer than four corners would add a remark to the event's line, and the texts below have none.
  for (const auto& q : s.Quakes) EXPECT_EQ(q.Corners, 4) << q.Event.Id;
  EXPECT_TRUE(s.Excluded.empty());
  const std::string g11 = SpotReport::G(engine::GeoidCorrection::CalculateGeoid2011(lat, lon));
  const std::string g24 = SpotReport::G(engine::GeoidCorrection::CalculateGeoid2024(lat, lon));
  // The heights come from the engine itself, so the text comparison alone would also pass if both
  // were out of range. These two checks rule that out.
  ASSERT_NE(g11, "範囲外");
  ASSERT_NE(g24, "範囲外");
  // The printed length can't be rechecked from the rounded components: 3.081 and 5.204 give 6.048,
  // while the line has 6.047.
  const std::vector<std::string> want{
      "JGD2011 32.79580000, 137.19370000",
      "平面直角 第4系（jp:auto）X -16597.256  Y 346046.273（JGD2024）",
      "UTM 53 帯",
      "ジオイド高 2011 " + g11 + "・2024 " + g24,
      "この地点の地震時の補正（4 件）",
      "  岩手・宮城内陸地震（2008年補正・jgd2011:5）: 水平 6.047 m・東北東向き（北 3.081・東 5.204）",
      "  東北地方太平洋沖地震（2011年補正・jgd2011:7）: 水平 13.919 m・南東向き（北 -9.242・東 10.408）",
      "  平成28年熊本地震（2016年補正・jgd2024b:0）: 水平 2.016 m・北西向き（北 1.540・東 -1.301）",
      "  令和7年（2025年）青森県東方沖地震（2026年補正・jgd2024b:4）: 水平 0.994 m・南東向き（北 "
      "-0.616・東 0.781）",
      "jgd2024c セミ・ダイナミック補正: 水平 0.605 m（北 0.308・東 -0.520）",
      "jgd2024d 定常時地殻変動補正: 水平 0.081 m（北 0.062・東 -0.052）",
      "出典: 国土地理院の地震時地殻変動補正パラメータ（PatchJGD）を加工して作成",
  };
  EXPECT_EQ(s.Lines, want);
}

TEST_F(SampleAdapterTest, ReportWithoutCorrectionData) {
  const auto s = SpotReport::Build(Datum::Jgd2011, 30, 155);
  const std::string g24 = SpotReport::G(engine::GeoidCorrection::CalculateGeoid2024(30, 155));
  // A place without events keeps both correction lines with zeros instead of dropping them, and
  // each geoid model reports its range on its own: 2011 is out of range here while 2024 still has
  // a height.
  const std::vector<std::string> want{
      "JGD2011 30.00000000, 155.00000000",
      "平面直角 第19系（jp:auto）X 443655.494  Y 96479.099（JGD2024）",
      "UTM 56 帯",
      "ジオイド高 2011 範囲外・2024 " + g24,
      "この地点の地震時の補正: ありません",
      "jgd2024c セミ・ダイナミック補正: 水平 0.000 m（北 0.000・東 0.000）",
      "jgd2024d 定常時地殻変動補正: 水平 0.000 m（北 0.000・東 0.000）",
      "出典: 国土地理院の地震時地殻変動補正パラメータ（PatchJGD）を加工して作成",
  };
  EXPECT_EQ(s.Lines, want);
  EXPECT_TRUE(s.Quakes.empty());
  EXPECT_TRUE(s.Excluded.empty());
}

TEST_F(SampleAdapterTest, ReportOfAnExcludedCell) {
  const Position p = Centre(49372255);
  const auto s = SpotReport::Build(Datum::Jgd2000, p.Lat, p.Lon);
  // Stops the test here if the list is empty, as the next lines read its first element.
  ASSERT_EQ(s.Excluded.size(), 1u);
  EXPECT_EQ(s.Excluded[0].Event.Id, "jgd2011:7");
  EXPECT_EQ(s.Excluded[0].Reason, "試験用の対象外区域");
  // The two spaces are the indent that QuakeLines puts before each entry. Searching for this one
  // line leaves the rest of the report unchecked.
  const std::string hole =
      "  " + SpotReport::Excluded(s.Excluded[0]);
  EXPECT_NE(std::find(s.Lines.begin(), s.Lines.end(), hole), s.Lines.end());
}

}  // namespace
