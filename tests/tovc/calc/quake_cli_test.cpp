// tovc quake run as a program over the sample pack beside it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tovc/JsonOut.h"
#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

// The exact last line of the text answer to "at". Tests add the line break themselves, so this
// constant holds none.
const std::string kQuakeAttribution = "出典: 国土地理院の地震時地殻変動補正パラメータ（PatchJGD）を加工して作成";
// The complete stderr text for an ambiguous name, with the "tovc: " prefix and the final line
// break. It is compared unchanged for both "map" and "at", so the two operations must list
// candidates alike.
const std::string kNotoCandidates =
    "tovc: 「能登半島地震」に当たる地震が 2 件あります。ID で指定してください\n"
    "  jgd2011:3  能登半島地震（2007年補正）\n"
    "  jgd2024b:1  令和6年能登半島地震（2024年補正）\n";

class QuakeCliTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running, so the program is not started
  // when its data is absent.
  void SetUp() override {
    if (!testing::HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  }
  // Takes the arguments by value because "quake" is inserted at the front. The caller's list stays
  // as it was, which lets the case tables be declared const.
  testing::RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "quake");
    return env_.Run(args);
  }
  testing::CliEnvironment env_;
};

// A usage error means exit 2, nothing on stdout and one prefixed line on stderr. The EXPECT checks
// let the loop go on after a mismatch, and the expected message tells which case failed.
TEST_F(QuakeCliTest, UsageErrors) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "tovc quake list|at|max|map（tovc quake --help）"},
      {{"foo"}, "tovc quake の操作は list・at・max・map です（foo）"},
      {{"list", "x"}, "tovc quake list に引数はありません"},
      {{"max"}, "--event がありません（地震の ID か名前。一覧は tovc quake list）"},
      {{"map"}, "--event がありません（地震の ID か名前。一覧は tovc quake list）"},
      {{"max", "x", "--event", "jgd2011:7"}, "tovc quake max --event <地震>（今期座標の補正なら jgd2024c・jgd2024d）"},
      {{"map", "x", "--event", "jgd2011:7"}, "tovc quake map --event <地震> [--out <file.png>]"},
      {{"at", "1", "--from", "jgd2011"},
       "tovc quake at <値1> <値2> --from <座標系> [--event <地震>]（tovc quake --help）"},
      {{"map", "--event", "xyz"}, "知らない地震です: xyz（一覧は tovc quake list）"},
  };
  for (const auto& [args, message] : cases) {
    const auto r = Run(args);
    EXPECT_EQ(r.Exit, 2) << message;
    EXPECT_EQ(r.Out, "") << message;
    EXPECT_EQ(r.Err, "tovc: " + message + "\n");
  }
}

// Text and JSON list the same 13 events, and the text adds a closing remark, hence 14 lines. IDs
// are padded to a column of 12: "jgd2011:0" has 9 characters and gets 3 blanks, "jgd2024b:1" has
// 10 and gets 2.
TEST_F(QuakeCliTest, List) {
  const auto r = Run({"list"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const auto lines = testing::Lines(r.Out);
  // Must be an ASSERT, since the checks below index up to lines[13].
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "jgd2011:0   十勝沖地震（2003年補正）");
  EXPECT_EQ(lines[9], "jgd2024b:1  令和6年能登半島地震（2024年補正）");
  EXPECT_EQ(lines[11], "jgd2024b:4  令和7年（2025年）青森県東方沖地震（2026年補正・2025-12-08）");
  EXPECT_EQ(lines[13],
            "jgd2011:… は JGD2011 の地震時補正（PatchJGD）、jgd2024b:… は JGD2024 以後の地震時補正。--event には ID "
            "を使ってください");

  const auto j = Run({"list", "--json"});
  ASSERT_EQ(j.Exit, 0) << j.Err;
  const Json json = Json::parse(j.Out);
  EXPECT_EQ(json["operation"], "list");
  EXPECT_EQ(json["status"], "ok");
  ASSERT_EQ(json["events"].size(), 13u);
  // The JSON note names the earthquakes that share a name. It is worded differently from the
  // closing text line, so changing one does not change the other.
  EXPECT_EQ(json["note"],
            "同じ名前の地震があります（能登半島地震 2007・2024、熊本地震 2016・2026）。--event には ID を使ってください");
}

// Spellings that must lead to one event: outer blanks, upper case, a hyphen or spaced colon in the
// ID, full-width characters, and part of a name. "令和８年熊本地震" is precise enough for jgd2024b:5,
// while plain "熊本" matches two events and is refused in the next test.
TEST_F(QuakeCliTest, EventChoice) {
  const std::pair<const char*, const char*> cases[] = {
      {" JGD2011-7 ", "jgd2011:7"},
      {"ｊｇｄ２０１１：７", "jgd2011:7"},
      {"jgd2011 : 7", "jgd2011:7"},
      {"東北", "jgd2011:7"},
      {"令和８年熊本地震", "jgd2024b:5"},
  };
  for (const auto& [text, id] : cases) {
    const auto r = Run({"map", "--event", text, "--json"});
    ASSERT_EQ(r.Exit, 0) << text << r.Err;
    EXPECT_EQ(Json::parse(r.Out)["result"]["id"], id) << text;
  }
}

// An ambiguous name exits with 3, not the 2 of a usage error. "能登半島地震" is the whole name of
// jgd2011:3 and also a part of the name of jgd2024b:1, and both are offered: an exact match gets
// no preference.
TEST_F(QuakeCliTest, AmbiguousEventAnswersWithItsCandidates) {
  const auto r = Run({"map", "--event", "能登半島地震"});
  EXPECT_EQ(r.Exit, 3);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, kNotoCandidates);

  const auto j = Run({"map", "--event", "能登半島地震", "--json"});
  EXPECT_EQ(j.Exit, 3);
  // With --json the refusal moves to stdout as an object and stderr stays empty, so a caller has
  // one stream to parse.
  EXPECT_EQ(j.Err, "");
  const Json json = Json::parse(j.Out);
  EXPECT_EQ(json, Json::parse(R"({"tovc": "1", "command": "quake", "exit": 3, "status": "missing_parameters",
      "missing": ["event"], "error": "「能登半島地震」に当たる地震が 2 件あります。ID で指定してください",
      "candidates": [{"id": "jgd2011:3", "name": "能登半島地震", "period": "2007年補正"},
                     {"id": "jgd2024b:1", "name": "令和6年能登半島地震", "period": "2024年補正"}]})"));

  const auto k = Run({"max", "--event", "熊本", "--json"});
  EXPECT_EQ(k.Exit, 3);
  const Json kumamoto = Json::parse(k.Out);
  ASSERT_EQ(kumamoto["candidates"].size(), 2u);
  EXPECT_EQ(kumamoto["candidates"][0]["id"], "jgd2024b:0");
  EXPECT_EQ(kumamoto["candidates"][1]["id"], "jgd2024b:5");

  // Answered before the file is looked at.
  const auto f = Run({"at", "--event", "能登半島地震", "--file", "nope.csv"});
  EXPECT_EQ(f.Exit, 3);
  EXPECT_EQ(f.Err, kNotoCandidates);
}

// One event at a point, in three situations: all four corners have values, the point is out of
// range, and some corners lie in an excluded area.
TEST_F(QuakeCliTest, OneEventAtAPoint) {
  const auto r = Run({"at", "32.795833", "137.19375", "--from", "jgd2011", "--event", "jgd2011:7"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "地点 jgd2011:geographic: 32.795833000 137.193750000（JGD2011 32.79583300 137.19375000）\n"
            "jgd2011:7  東北地方太平洋沖地震（2011年補正）: 水平 13.919 m・南東向き（北 -9.242・東 10.408）\n" +
                kQuakeAttribution + "\n");
  const auto j = Run({"at", "32.795833", "137.19375", "--from", "jgd2011", "--event", "jgd2011:7", "--json"});
  ASSERT_EQ(j.Exit, 0) << j.Err;
  const Json json = Json::parse(j.Out);
  const Json& event = json["result"]["event"];
  // The shift is stored in arc seconds and reported in metres: -0.3 seconds of latitude at about
  // 30.8 m each gives -9.24 m north.
  EXPECT_EQ(event["dLatSec"], -0.3);
  EXPECT_EQ(event["dLonSec"], 0.4);
  EXPECT_EQ(event["north"], -9.2417);
  EXPECT_EQ(event["east"], 10.4075);
  // Length is taken before rounding. The rounded parts -9.2417 and 10.4075 would give 13.9185, not
  // 13.9186.
  EXPECT_EQ(event["horizontal"], 13.9186);
  // Degrees clockwise from north: south 9.24 and east 10.41 give 180 - 48.4 = 131.6, which falls
  // in the south-east sector.
  EXPECT_EQ(event["azimuth"], 131.6);
  EXPECT_EQ(event["direction"], "南東");
  EXPECT_EQ(event["corners"], 4);
  EXPECT_EQ(json["result"]["inRange"], true);
  EXPECT_EQ(json["result"]["coverage"], "in");
  EXPECT_EQ(json["hint"], "地図で見るなら tovc quake map --event jgd2011:7 -open");

  // Further east the event has no values. The answer keeps its three lines, with the out-of-range
  // sentence in place of the shift.
  const auto out = testing::Lines(Run({"at", "32.795833", "137.94375", "--from", "jgd2011", "--event", "jgd2011:7"}).Out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], "この地点は「東北地方太平洋沖地震」の補正の範囲外です（補正量 0）");

  // Two of the four corners are excluded, so the shift is still given but marked as a reference
  // value. The explanation adds a fourth line between the shift and the attribution.
  const auto edge = testing::Lines(Run({"at", "32.879167", "137.56875", "--from", "jgd2000", "--event", "jgd2011:7"}).Out);
  ASSERT_EQ(edge.size(), 4u);
  EXPECT_TRUE(edge[1].ends_with(" ※4 隅のうち 2 隅が対象外の区域（参考値）")) << edge[1];
  EXPECT_EQ(edge[2],
            "  ※4 隅のうち 2 隅が「補正パラメータが作られていない区域。理由は未確認」にかかり、その隅を 0 "
            "として補間しました。参考の値です");
}

// Pins just the first two help lines, so text further down can change freely.
TEST_F(QuakeCliTest, HelpBeginsWithTheGeneralLines) {
  const auto r = Run({"--help"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const auto lines = testing::Lines(r.Out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "tovc quake list ／ quake at <値1> <値2> --from <座標系> [--event <地震>]");
  EXPECT_EQ(lines[1], "tovc quake max --event <地震> ／ quake map --event <地震> [--out <file.png>]");
}

}  // namespace
}  // namespace tovc
