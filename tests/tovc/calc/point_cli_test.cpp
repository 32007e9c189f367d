/*
 * Tests the point command, which converts one position, with an optional height, into one or more
 * coordinate systems. Most cases run the command through a shared environment and compare both
 * forms of the answer: text lines, where remarks follow the row they belong to, and JSON, where
 * the same remarks are fields of that row. Inputs sit at mesh centres whose shifts are known, so
 * expected values can be worked out by hand. Cases are skipped when the sample pack is absent. The
 * last case runs in-process instead, because it depends on what day it is.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tovc/JsonOut.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/support/CalcPacks.h"

namespace tovc {
namespace {

using testing::CliEnvironment;
using testing::Lines;

// The long messages are shared by the text and JSON checks. Text output puts its own indent and
// mark in front of them, so those are added where the lines are compared.
const std::string kEdgeNote =
    "この地点は陸のメッシュ（TKY2JGD の 3 次メッシュ）の外（海上など）で、補正パラメータの範囲の端です。値は誤りでは"
    "ありませんが、近くの陸の点と同じ大きさになることがあります";
const std::string kMovementNote =
    "入力の点から、この結果の緯度経度までの水平の差（GRS80 の測地線）。向きは真北から右回り。up "
    "は標高の差（高さを入れたときだけ）";
const std::string kGapMessage =
    "「東北地方太平洋沖地震」（2011年補正・jgd2011:7）の補正は入っていません（補正の対象外の区域: "
    "試験用の対象外区域）。補正量 0 ではなく、補正パラメータが無いため計算できません。地震後の座標は、改定された基準点"
    "からの測量で求めます";

class PointCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running.
    if (!testing::HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  }
  testing::RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "point");
    return env_.Run(args);
  }
  // For successful runs only. The exit check does not stop the test, so on a failure the error
  // text is reported before the parse is tried.
  Json RunJson(std::vector<std::string> args) {
    args.push_back("--json");
    const auto r = Run(args);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    return Json::parse(r.Out);
  }
  CliEnvironment env_;
};

// Gives the keys in the order in which the object holds them. The checks that use it are about
// field order as well as presence, so Json has to keep insertion order.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST_F(PointCliTest, PlaneAndUtmRowsOfOnePoint) {
  const auto r = Run({"35.681236", "139.767125", "--from", "jgd2011", "--to", "jgd2011:jp:9,jgd2011:utm:54"});
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out,
            "入力 jgd2011:geographic: 35.681236000 139.767125000\n"
            "jgd2011:jp:9:  X -35363.2377  Y -5992.9196（9系）  緯度 35.681236000  経度 139.767125000  移動 0.000 m\n"
            "jgd2011:utm:54:  N 3949293.9780  E 388435.6871（UTM 54N）  緯度 35.681236000  経度 139.767125000  移動 "
            "0.000 m\n");

  const Json json = RunJson({"35.681236", "139.767125", "--from", "jgd2011", "--to", "jgd2011:jp:9,jgd2011:utm:54"});
  // A height that was not given appears as null, and its kind is still reported as ellipsoidal,
  // the default.
  EXPECT_EQ(json["input"], Json::parse(R"({"crs": "jgd2011:geographic", "values": [35.681236, 139.767125], )"
                                       R"("height": null, "heightKind": "ellipsoidal"})"));
  EXPECT_EQ(json["wgs84"], Json::parse(R"({"lat": 35.681236, "lon": 139.767125, "ellipsoidalHeight": null})"));
  EXPECT_FALSE(json.contains("note"));
  const Json& row = json["results"][0];
  EXPECT_EQ(Keys(row), (std::vector<std::string>{"crs", "name", "lat", "lon", "zone", "x", "y", "movement"}));
  EXPECT_EQ(row["crs"], "jgd2011:jp:9");
  EXPECT_EQ(row["name"], "JGD2011 / 9系");
  EXPECT_EQ(row["zone"], 9);
  EXPECT_NEAR(row["x"].get<double>(), -35363.237749, 1e-6);
  EXPECT_NEAR(row["y"].get<double>(), -5992.919570, 1e-6);
  Json movement = Json::parse(R"({"horizontal": 0, "north": 0, "east": 0, "dLatSec": 0, "dLonSec": 0})");
  movement["note"] = kMovementNote;
  EXPECT_EQ(row["movement"], movement);
  // No negative zero anywhere.
  EXPECT_EQ(row["movement"].dump().find("-0"), std::string::npos);
  EXPECT_EQ(json["results"][1]["zone"], 54);
  EXPECT_TRUE(json["results"][1].contains("northing"));

  // A short spelling and an EPSG code are reported under the one canonical name, whereas auto
  // below keeps its own name and shows the chosen zone in separate fields.
  for (const std::string to : {"jgd2011:jp9", "epsg:6677"}) {
    EXPECT_EQ(RunJson({"35.681236", "139.767125", "--from", "jgd2011", "--to", to})["results"][0]["crs"],
              "jgd2011:jp:9")
        << to;
  }
  const Json automatic = RunJson({"35.681236", "139.767125", "--from", "jgd2011", "--to", "jgd2011:jp:auto"});
  EXPECT_EQ(automatic["results"][0]["crs"], "jgd2011:jp:auto");
  EXPECT_EQ(automatic["results"][0]["zone"], 9);
  EXPECT_EQ(automatic["results"][0]["name"], "JGD2011 / 9系(auto)");
}

TEST_F(PointCliTest, TokyoToJgd2000MovesByTheGridShift) {
  // Centre of 49370055: TKY2JGD (+1″, −2″) at all four corners.
  const Json json = RunJson({"32.7125", "137.06875", "--from", "tokyo", "--to", "jgd2000"});
  const Json& row = json["results"][0];
  EXPECT_NEAR(row["lat"].get<double>(), 32.7125 + 1.0 / 3600, 1e-12);
  EXPECT_NEAR(row["lon"].get<double>(), 137.06875 - 2.0 / 3600, 1e-12);
  const Json& m = row["movement"];
  EXPECT_DOUBLE_EQ(m["horizontal"].get<double>(), 60.5139);
  EXPECT_DOUBLE_EQ(m["north"].get<double>(), 30.8054);
  EXPECT_DOUBLE_EQ(m["east"].get<double>(), -52.0861);
  EXPECT_DOUBLE_EQ(m["dLatSec"].get<double>(), 1);
  EXPECT_DOUBLE_EQ(m["dLonSec"].get<double>(), -2);
  EXPECT_DOUBLE_EQ(m["azimuth"].get<double>(), 300.6);
  EXPECT_EQ(m["direction"], "西北西");
  // No height was entered, so there is no vertical movement to report; the field is left out, not
  // set to 0.
  EXPECT_FALSE(m.contains("up"));

  const auto r = Run({"32.7125", "137.06875", "--from", "tokyo", "--to", "jgd2000"});
  EXPECT_EQ(Lines(r.Out).at(1), "jgd2000:geographic:  緯度 32.712777778  経度 137.068194444  移動 60.514 m・西北西向き");
}

// The survey date, not the current day, picks the periodic version: 5 July 2026 falls in the
// period from 1 July to 30 September, which belongs to 202605. Slashes and a month without a
// leading zero are accepted.
TEST_F(PointCliTest, CurrentEpochRowsWithASurveyDate) {
  const std::vector<std::string> args = {"33.175",  "137.7625", "--from", "jgd2011", "--to",
                                         "jgd2011,jgd2024c,jgd2024d", "--date", "2026/7/5"};
  const auto r = Run(args);
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const auto lines = Lines(r.Out);
  // The jgd2024c row moves by +0.01″ and -0.02″: 0.01 / 3600 = 0.000002778 degrees of latitude.
  // The jgd2024d row moves by +0.003″ and -0.003″. The first row applies no correction, so it
  // carries neither a data name nor an edge note.
  const std::vector<std::string> expected = {
      "入力 jgd2011:geographic: 33.175000000 137.762500000",
      "jgd2011:geographic:  緯度 33.175000000  経度 137.762500000  移動 0.000 m",
      "jgd2024c:geographic:  緯度 33.175002778  経度 137.762494444  移動 0.603 m・西北西向き  データ "
      "セミ・ダイナミック補正パラメータ（jgd2024c）",
      "    ※" + kEdgeNote,
      "jgd2024d:geographic:  緯度 33.175000833  経度 137.762499167  移動 0.121 m・北西向き  データ "
      "定常時地殻変動補正パラメータ（POS2JGD・jgd2024d）・Ver.1.0.1・適用 2026-07-01〜2026-09-30",
      "    定常時補正の版: pos2jgd 202605（適用 2026-07-01〜2026-09-30・観測日 2026-07-05）",
      "    ※" + kEdgeNote,
  };
  EXPECT_EQ(lines, expected);

  const Json json = RunJson(args);
  const Json& rows = json["results"];
  for (const char* key : {"dataVersion", "pos2jgd", "edgeNote"}) EXPECT_FALSE(rows[0].contains(key)) << key;
  EXPECT_TRUE(rows[1].contains("dataVersion"));
  EXPECT_FALSE(rows[1].contains("pos2jgd"));
  EXPECT_EQ(rows[1]["edgeNote"], kEdgeNote);
  EXPECT_EQ(Keys(rows[2]).back(), "edgeNote");
  EXPECT_EQ(rows[2]["pos2jgd"]["version"], "202605");
  EXPECT_EQ(rows[2]["dataVersion"]["pos2jgdVersion"], "202605");
}

// Only the step from jgd2000 to jgd2011 needs the missing correction, so the other two rows must
// stay free of the warning. The run still succeeds, and the jgd2011 row is still printed.
TEST_F(PointCliTest, GapsOfAnExcludedAreaFollowTheirRow) {
  // Centre of 49372255: jgd2011:7's excluded area.
  const Json json = RunJson({"32.879167", "137.31875", "--from", "jgd2000", "--to", "jgd2000,jgd2011,tokyo"});
  const Json& rows = json["results"];
  EXPECT_FALSE(rows[0].contains("quakeGaps"));
  EXPECT_FALSE(rows[2].contains("quakeGaps"));
  Json gap = Json::parse(R"({"id": "jgd2011:7", "name": "東北地方太平洋沖地震", "period": "2011年補正", )"
                         R"("excluded": true, "holeCorners": 4, "reason": "試験用の対象外区域", "confirmed": true})");
  gap["message"] = kGapMessage;
  EXPECT_EQ(rows[1]["quakeGaps"], Json::array({gap}));

  const auto r = Run({"32.879167", "137.31875", "--from", "jgd2000", "--to", "jgd2000,jgd2011,tokyo"});
  const auto lines = Lines(r.Out);
  // The input line, three result rows and one warning. The warning comes directly after the
  // jgd2011 row, which pushes the tokyo row to index 4.
  ASSERT_EQ(lines.size(), 5u) << r.Out;
  EXPECT_TRUE(lines[2].starts_with("jgd2011:geographic:"));
  EXPECT_EQ(lines[3], "    ⚠️ " + kGapMessage);
  EXPECT_TRUE(lines[4].starts_with("tokyo:geographic:"));
}

// Without a geoid height the orthometric value cannot be turned into an ellipsoidal one. The
// position is still converted, the height fields disappear from the row, and the note is given
// once for the whole answer. Upper and lower case TP are both accepted and reported as TP.
TEST_F(PointCliTest, HeightOutsideTheGeoidModelIsLeftOutWithOneNote) {
  const std::string note = "この地点はジオイド・モデルの範囲外のため、高さは換算しません。";
  const auto r = Run({"30", "100", "10", "--from", "jgd2011", "--to", "jgd2011", "--height", "TP"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const auto lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 3u) << r.Out;
  EXPECT_EQ(lines[0], "入力 jgd2011:geographic: 30.000000000 100.000000000（標高 10.0000 m）");
  EXPECT_EQ(lines[1].find("標高"), std::string::npos);
  EXPECT_EQ(lines[2], "注意: " + note);

  const Json json = RunJson({"30", "100", "10", "--from", "jgd2011", "--to", "jgd2011", "--height", "tp"});
  EXPECT_EQ(json["note"], note);
  EXPECT_EQ(json["input"]["heightKind"], "TP");
  for (const char* key : {"height", "ellipsoidalHeight", "geoidHeight"}) {
    EXPECT_FALSE(json["results"][0].contains(key)) << key;
  }
  EXPECT_FALSE(json["results"][0]["movement"].contains("up"));
}

// An orthometric height is measured from the geoid, so changing the datum leaves it at 10 and the
// vertical movement at 0. Only the ellipsoidal height is derived: 10 plus the geoid height at the
// point.
TEST_F(PointCliTest, OrthometricHeightGoesThroughUnchanged) {
  const Json json =
      RunJson({"35.681236", "139.767125", "10", "--from", "jgd2011", "--to", "jgd2011,tokyo", "--height", "TP"});
  const Json& same = json["results"][0];
  EXPECT_DOUBLE_EQ(same["height"].get<double>(), 10);
  EXPECT_DOUBLE_EQ(same["ellipsoidalHeight"].get<double>(), 10 + same["geoidHeight"].get<double>());
  EXPECT_DOUBLE_EQ(same["movement"]["up"].get<double>(), 0);
  // Tokyo: the engine's height is over Bessel; the orthometric height stays.
  const Json& tokyo = json["results"][1];
  // A small tolerance here, where the jgd2011 row is compared as an exact double: this value has
  // been through the conversion to the other ellipsoid and back.
  EXPECT_NEAR(tokyo["height"].get<double>(), 10, 1e-9);
  EXPECT_DOUBLE_EQ(tokyo["movement"]["up"].get<double>(), 0);

  const auto r = Run({"35.681236", "139.767125", "10", "--from", "jgd2011", "--to", "jgd2011", "--height", "TP"});
  const auto lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 2u) << r.Out;
  EXPECT_EQ(lines[0], "入力 jgd2011:geographic: 35.681236000 139.767125000（標高 10.0000 m）");
  EXPECT_NE(lines[1].find("  標高 10.0000  楕円体高 "), std::string::npos) << lines[1];
}

TEST_F(PointCliTest, UsageErrors) {
  const std::string examples =
      "（例 jgd2011:jp:9・jgd2011:jp9・jgd2024:geographic・tokyo:jp:auto・jgd2011:utm:54・epsg:6677）";
  const std::vector<std::string> r = {"--from", "jgd2011", "--to", "jgd2011"};
  // Appends the valid system options to a copy of the arguments, so these cases differ from a good
  // call only in the part under test. Cases that need an option missing or different spell out
  // their whole list.
  const auto with = [&r](std::vector<std::string> args) {
    args.insert(args.end(), r.begin(), r.end());
    return args;
  };
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {with({"1", "2", "3", "4"}), "tovc point <値1> <値2> [<高さ>] --from <座標系> --to <座標系>[,<座標系>…]（tovc point --help）"},
      {{"1", "2", "--to", "jgd2011"}, "入力の座標系 --from がありません" + examples},
      {{"1", "2", "--from", "jgd2011"}, "出力の座標系 --to がありません" + examples},
      {with({"35", "abc"}), "値2 が数値ではありません: abc"},
      {with({"35", "139", "abc"}), "高さ が数値ではありません: abc"},
      {{"35.6", "139.7", "10", "--from", "tokyo", "--to", "jgd2011"}, "東京測地系の高さは --height TP（標高）で指定してください"},
      {with({"91", "139"}), "地理座標は「緯度 経度」（十進の度）で指定してください"},
      {with({"35", "139", "--date", "2025.01.01"}), "--date は観測日（YYYY-MM-DD）です"},
      {with({"35", "139", "--pos2jgd", "209912"}),
       "pos2jgd の版が読めないか、同梱されていません: --pos2jgd 209912（同梱: 202610・202607・202605・202604・202601・auto）"},
      {{"0", "800000", "--from", "jgd2011:jp:9", "--to", "jgd2011"}, "平面直角座標から緯度経度に直せませんでした"},
      {with({"35", "139", "--height", "geoid"}), "--height は ellipsoidal（楕円体高）か TP（標高）です"},
  };
  for (const auto& c : cases) {
    const auto result = Run(c.args);
    // Usage errors exit with 2, leave standard output empty and print exactly one prefixed line.
    EXPECT_EQ(result.Exit, 2) << c.message;
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err, "tovc: " + c.message + "\n");
  }
}

TEST_F(PointCliTest, Help) {
  const auto r = Run({"--help"});
  EXPECT_EQ(r.Exit, 0);
  const auto lines = Lines(r.Out);
  // A fatal check, because the lines are indexed up to 4 below.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            "tovc point <値1> <値2> [<高さ>] --from <座標系> --to <座標系>[,<座標系>…] [--pos2jgd <版>] [--date <観測日>]");
  EXPECT_TRUE(lines[2].starts_with("  --height"));
  EXPECT_TRUE(lines[3].starts_with("  --pos2jgd"));
  EXPECT_TRUE(lines[4].starts_with("  --date"));
}

// Today decides the default POS2JGD version: run in-process with today fixed.
using PointTodayTest = testing::SamplePackTest;

// With neither a date nor a version given, the version in force today is used. The answer has to
// say so: the source field names today, and the default flag is true.
TEST_F(PointTodayTest, TodaysVersionWithoutASurveyDate) {
  const auto r = testing::DispatchInProcess(
      {"point", "33.175", "137.7625", "--from", "jgd2011", "--to", "jgd2024d", "--json"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const Json json = Json::parse(r.Out);
  EXPECT_EQ(json["results"][0]["pos2jgd"], Json::parse(R"({"version": "202604", "name": "pos2jgd 202604", )"
                                                       R"("validPeriod": "2026-04-21〜2026-06-30", "source": "今日"})"));
  EXPECT_EQ(json["results"][0]["dataVersion"]["default"], true);
}

}  // namespace
}  // namespace tovc
