// tovc quake in-process: "map" with a replaced image table (the image is
// written whole by exclusive create and never replaces or follows anything),
// "max" over the calc test pack, and "at" of every event over the sample pack.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/scratch_folder.h"
#include "tovc/JsonOut.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/support/CalcPacks.h"

namespace tovc {
namespace {

namespace fs = std::filesystem;

// Not a real picture: quake map writes the bytes unchanged, whatever they are.
const std::vector<std::uint8_t> kImage = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 1, 2};

// Puts a one-image table in place of the program's own for the length of a test. The table entry
// is a view of kImage and the commands get a pointer to table_, so both must stay alive until
// TearDown has taken the pointer back.
class QuakeMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key carries the dataset and YearNo of jgd2011:7. Answers show the name without the
    // "heatmaps/" part.
    table_["heatmaps/datum_jgd2011_yn7.png"] = support::BytesView(kImage);
    SpotCommands::testing::SetHeatmapTable(&table_);
  }
  // Runs before the members are destroyed, so no later test can reach a table that is gone.
  void TearDown() override { SpotCommands::testing::SetHeatmapTable(nullptr); }
  // Runs "quake map" for the one event that has an image in table_; extra holds the options under
  // test.
  static testing::RunResult Map(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"quake", "map", "--event", "jgd2011:7"};
    args.insert(args.end(), extra.begin(), extra.end());
    return testing::DispatchInProcess(args);
  }
  // The transparent std::less<> is part of the map's type, so a table handed to SetHeatmapTable
  // has to be declared with it too.
  std::map<std::string, support::BytesView, std::less<>> table_;
  support::testing::ScratchFolder folder_;
};

// Also shows that the ending is compared without regard to case, as "m.PNG" is accepted. The 11
// bytes in the message are the size of kImage.
TEST_F(QuakeMapTest, WritesTheBytesOnceAndRefusesATakenName) {
  const std::string path = folder_ / "m.PNG";
  const auto r = Map({"--out", path});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "東北地方太平洋沖地震（jgd2011:7）のヒートマップ: datum_jgd2011_yn7.png（11 バイト）\n"
                   "保存しました: " + path + "\n");
  EXPECT_EQ(support::testing::ReadBytes(path), std::string(kImage.begin(), kImage.end()));

  // Different content goes in before the second run. With the same bytes left in place, a silent
  // rewrite could not be told from a refusal.
  support::testing::WriteBytes(path, "mine");
  const auto again = Map({"--out", path});
  EXPECT_EQ(again.Exit, 2);
  EXPECT_EQ(again.Err, "tovc: 出力のファイルが既にあります（上書きしません）: " + path + "\n");
  EXPECT_EQ(support::testing::ReadBytes(path), "mine");
}

// A link to a missing target looks absent to a check that follows links, such as fs::exists.
// Creating the file exclusively fails on the link itself, so the name counts as taken and nothing
// appears at the far end.
TEST_F(QuakeMapTest, ADanglingLinkIsRefusedAndItsTargetNotMade) {
  const std::string link = folder_ / "l.png";
  fs::create_symlink(folder_ / "target.png", link);
  const auto r = Map({"--out", link});
  EXPECT_EQ(r.Exit, 2);
  EXPECT_EQ(r.Err, "tovc: 出力のファイルが既にあります（上書きしません）: " + link + "\n");
  EXPECT_FALSE(fs::exists(folder_ / "target.png"));
}

// The wrong ending is a usage error, and no file may be left behind under the refused name.
TEST_F(QuakeMapTest, OutMustEndInPng) {
  const auto r = Map({"--out", folder_ / "m.jpg"});
  EXPECT_EQ(r.Exit, 2);
  EXPECT_EQ(r.Err, "tovc: --out は .png のファイルです\n");
  EXPECT_FALSE(fs::exists(folder_ / "m.jpg"));
}

// Without --out the answer just describes the image. The keys are gathered in the order they are
// stored, so the comparison fixes the order of the output as well as its content.
TEST_F(QuakeMapTest, JsonWithoutOut) {
  const auto r = Map({"--json"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const Json json = Json::parse(r.Out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // Here "result" comes before "status", while "quake max" has them the other way round. Each
  // order is pinned separately.
  EXPECT_EQ(keys, (std::vector<std::string>{"tovc", "command", "exit", "operation", "result", "status", "hint",
                                            "attribution"}));
  EXPECT_EQ(json["result"]["image"], "datum_jgd2011_yn7.png");
  EXPECT_EQ(json["result"]["bytes"], 11);
  EXPECT_EQ(json["hint"], "画面で見るなら -open、画像を保存するなら --out <file.png>");
}

// A plain TEST, because the fixture would install a table that has the image. An event without an
// image is a normal answer with exit 0, not an error.
TEST(QuakeMapWithoutImages, AnswersNoImageAndIgnoresOut) {
  const std::map<std::string, support::BytesView, std::less<>> none;
  SpotCommands::testing::SetHeatmapTable(&none);
  support::testing::ScratchFolder folder;
  // The .jpg ending is deliberate: with an image it would be refused with exit 2, so exit 0 here
  // shows that --out is not examined when there is nothing to write.
  const std::string jpg = folder / "m.jpg";
  const auto r = testing::DispatchInProcess({"quake", "map", "--event", "jgd2011:7", "--out", jpg});
  const auto j = testing::DispatchInProcess({"quake", "map", "--event", "jgd2011:7", "--json"});
  // Reset before the first ASSERT. A failing ASSERT returns at once and would leave the commands
  // pointing at a local table.
  SpotCommands::testing::SetHeatmapTable(nullptr);
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "この地震のヒートマップの画像はありません\n");
  EXPECT_FALSE(fs::exists(jpg));

  ASSERT_EQ(j.Exit, 0) << j.Err;
  const Json json = Json::parse(j.Out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // With no image there is no "hint" and no "attribution"; "message" closes the object instead.
  EXPECT_EQ(keys, (std::vector<std::string>{"tovc", "command", "exit", "operation", "result", "status", "message"}));
  // The last entry of "result" is null, and the next check shows that it is there as "image"
  // rather than left out.
  EXPECT_EQ(json["result"].back(), nullptr);
  EXPECT_TRUE(json["result"].contains("image"));
  EXPECT_EQ(json["message"], "この地震のヒートマップの画像はありません");
}

// --- maxima over the calc pack ------------------------------------------------

const char kQuakeAttribution[] = "出典: 国土地理院の地震時地殻変動補正パラメータ（PatchJGD）を加工して作成";

// Tests for "quake max" over a small pack. Each test installs its pack before calling Max, which
// lets one of them install a damaged variant.
class QuakeMaxTest : public testing::CalcPackTest {
 protected:
  // Passes the event text on untouched, so aliases and stray blanks reach the command as typed.
  static testing::RunResult Max(const std::string& event, bool json = false) {
    std::vector<std::string> args = {"quake", "max", "--event", event};
    if (json) args.push_back("--json");
    return testing::DispatchInProcess(args);
  }
};

// The position is the south-west corner of the mesh. For 53394611 the latitude is 53 / 1.5 + 4 ×
// 5' + 1 × 30" = 35.675, and the longitude is 139 + 6 × 7.5' + 1 × 45" = 139.7625.
TEST_F(QuakeMaxTest, EventMaximumFromThePack) {
  InstallPack(testing::CalcPack());
  const auto j = Max("jgd2011:7", true);
  ASSERT_EQ(j.Exit, 0) << j.Err;
  const Json json = Json::parse(j.Out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"tovc", "command", "exit", "operation", "status", "result", "note",
                                            "attribution", "hint"}));
  const Json& result = json["result"];
  EXPECT_EQ(result["id"], "jgd2011:7");
  // The length of 30.8 and -25.1 is 39.7322, so an answer that worked out "horizontal" from these
  // two numbers would fail against 39.7316. Azimuth 320.8 is 360 - 39.2, in the north-west sector.
  EXPECT_EQ(result["max"], Json::parse(R"({"mesh": "53394611", "lat": 35.675, "lon": 139.7625, "north": 30.8,
      "east": -25.1, "horizontal": 39.7316, "azimuth": 320.8, "direction": "北西", "gridPoints": 4})"));
  EXPECT_EQ(result["vertical"], "上下の補正量はこのパラメータにありません（水平だけ）");
  // Coordinates in the hint have four fixed decimals, 35.6750, where the JSON number is 35.675.
  // The --from value follows the event's dataset.
  EXPECT_EQ(json["hint"], "その地点を詳しく調べるなら tovc inspect 35.6750 139.7625 --from jgd2011");

  const auto r = Max("jgd2011:7");
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, std::string("東北地方太平洋沖地震（jgd2011:7）の最大変動地点\n"
                               "  位置 JGD2011 35.6750 139.7625（メッシュ 53394611）\n"
                               "  水平 39.732 m（北 30.800・東 -25.100・北西向き）・格子点 4 点の中で\n"
                               "  補正パラメータの格子点（3 次メッシュの南西の角）の中での最大です。"
                               "同梱データを作るときに計算した値です。\n") +
                       kQuakeAttribution + "\n");
}

// The event is known but the pack holds no maximum for it. That is a failure of the data, so the
// exit is 1 and not the 2 of a usage error. Text mode reports on stderr, JSON on stdout.
TEST_F(QuakeMaxTest, AnOlderPackWithoutTheMaximumFails) {
  InstallPack(testing::CalcPack());
  const std::string error = "同梱データに最大変動地点の値がありません（古い同梱データ）";
  const auto r = Max("jgd2024b:4");
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "tovc: " + error + "\n");

  const auto j = Max("jgd2024b:4", true);
  EXPECT_EQ(j.Exit, 1);
  EXPECT_EQ(j.Err, "");
  // The raw string is closed and reopened around error, so both modes are held to the same
  // sentence.
  EXPECT_EQ(Json::parse(j.Out), Json::parse(R"({"tovc": "1", "command": "quake", "exit": 1, "operation": "max",
      "status": "failed", "error": ")" + error + R"("})"));
}

// Damages one tag of an otherwise normal pack: event_max becomes an object where a list is
// expected. The command has to end with exit 1 and a prefixed message. The rest of the wording is
// left open.
TEST_F(QuakeMaxTest, AMaximumTableThatIsNoArrayEndsTheCommand) {
  auto sections = testing::CalcSections();
  for (auto& section : sections) {
    // Other sections stay as they are, so the failure can come from nothing but the replaced
    // table.
    if (section.Name != "jgdMerge2011") continue;
    for (auto& [name, text] : section.Tags) {
      if (name == "event_max") text = R"({"yearNo": 7})";
    }
  }
  InstallPack(engine_test::PackBytes(sections));
  const auto r = Max("jgd2011:7");
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_TRUE(r.Err.starts_with("tovc: ")) << r.Err;
}

// The yearly correction is reached through aliases in place of an event ID. Unlike an earthquake
// it has vertical values, so a second maximum with its own mesh is reported.
TEST_F(QuakeMaxTest, CurrentSemiDynamicMaximum) {
  InstallPack(testing::CalcPack());
  const auto j = Max(" SemiDyna ", true);
  ASSERT_EQ(j.Exit, 0) << j.Err;
  const Json json = Json::parse(j.Out);
  // A copy, because dataVersion is checked for its type and then erased, which leaves the rest to
  // be compared as a whole.
  Json result = json["result"];
  ASSERT_TRUE(result.contains("dataVersion"));
  EXPECT_TRUE(result["dataVersion"].is_object());
  result.erase("dataVersion");
  // The vertical maximum goes by absolute value: -0.08 at mesh 53394621 beats the -0.05 found at
  // the horizontal maximum. Horizontal is the length of 9.2461 and 10.0591, 13.6629.
  EXPECT_EQ(result, Json::parse(R"({"id": "jgd2024c", "name": "セミ・ダイナミック補正（JGD2011→JGD2024・毎年更新）",
      "dataset": "jgd2024c", "kind": "今期座標の補正（地震時の補正ではない）", "earthquake": false,
      "max": {"mesh": "53394612", "lat": 35.675, "lon": 139.775, "north": 9.2461, "east": 10.0591,
              "horizontal": 13.6629, "azimuth": 47.4, "direction": "北東", "up": -0.05, "gridPoints": 3},
      "verticalMax": {"mesh": "53394621", "lat": 35.6833, "lon": 139.7625, "up": -0.08,
                      "note": "上下の補正量（dh）の絶対値が最大の格子点"}})"));
  // Looks at the untouched json, as result no longer has the key. dataVersion must be the last
  // entry.
  EXPECT_EQ(json["result"].back(), json["result"]["dataVersion"]);
  EXPECT_FALSE(json.contains("notice"));
  // This position is on JGD2024, so the suggested --from differs from the jgd2011 given for
  // jgd2011:7.
  EXPECT_EQ(json["hint"], "その地点を詳しく調べるなら tovc inspect 35.6750 139.7750 --from jgd2024");

  // The ID and the Japanese name with or without its middle dot must choose the same correction.
  for (const char* alias : {"jgd2024c", "セミ・ダイナミック", "セミダイナミック"}) {
    const auto r = Max(alias);
    ASSERT_EQ(r.Exit, 0) << alias << r.Err;
    const auto lines = testing::Lines(r.Out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with("セミ・ダイナミック補正（JGD2011→JGD2024・毎年更新）（jgd2024c）の全国最大・データ "
                                     "セミ・ダイナミック補正パラメータ（jgd2024c）"))
        << lines[0];
    EXPECT_EQ(lines[1], "  水平の最大: 位置 JGD2024 35.6750 139.7750（メッシュ 53394612）");
    EXPECT_EQ(lines[2], "    水平 13.663 m（北 9.246・東 10.059・北東向き）・上下 -0.050 m・格子点 3 点の中で");
    EXPECT_EQ(lines[3], "  上下の最大: 位置 JGD2024 35.6833 139.7625（メッシュ 53394621）・上下 -0.080 m");
  }
}

// The version follows today's date. The same pack therefore fails on the first date and answers on
// the second, and the order of the calls matters: the date is changed after the first one.
TEST_F(QuakeMaxTest, CurrentPos2JgdMaximumFollowsToday) {
  InstallPack(testing::CalcPack());
  const std::string notice = "本ソフトウェアの変換結果は公共測量には使用できません。 変換結果の精度は保証されません。";
  // 2026-05-01: today's version 202604 is not in the pack.
  const auto none = Max("定常時");
  EXPECT_EQ(none.Exit, 1);
  EXPECT_EQ(none.Err, "tovc: 同梱データに jgd2024d の補正パラメータがありません\n");

  // A date whose version the pack does contain.
  engine::testing::FixJapanToday(testing::Day(2026, 10, 15));
  const auto j = Max("pos2jgd", true);
  ASSERT_EQ(j.Exit, 0) << j.Err;
  const Json json = Json::parse(j.Out);
  EXPECT_EQ(json["result"]["id"], "jgd2024d");
  // The notice has its own key in JSON and is the last line in text mode. The semi-dynamic answer
  // has no such key.
  EXPECT_EQ(json["notice"], notice);
  const auto r = Max("pos2jgd");
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const auto lines = testing::Lines(r.Out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), notice);
}

// --- every event at a point of the sample pack --------------------------------

using QuakeSampleTest = testing::SamplePackTest;

// Totals are vector sums within one dataset. For jgd2011, north is 3.081 - 9.242 = -6.161 and the
// length is 16.783, not 6.047 + 13.919. East shows 15.611 although the rounded parts add up to
// 15.612, so the sum is taken before rounding. The two current corrections are listed apart and
// enter neither total.
TEST_F(QuakeSampleTest, EveryEventAtATestCell) {
  const auto r = testing::DispatchInProcess({"quake", "at", "32.795833", "137.19375", "--from", "jgd2011"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out,
            std::string("地点 jgd2011:geographic: 32.795833000 137.193750000（JGD2011 32.79583300 137.19375000）\n"
                        "  地震時の補正: 4 件\n"
                        "    jgd2011:5  岩手・宮城内陸地震（2008年補正）: 水平 6.047 m・東北東向き（北 3.081・東 5.204）\n"
                        "    jgd2011:7  東北地方太平洋沖地震（2011年補正）: 水平 13.919 m・南東向き（北 -9.242・東 "
                        "10.408）\n"
                        "    jgd2024b:0  平成28年熊本地震（2016年補正）: 水平 2.016 m・北西向き（北 1.540・東 -1.301）\n"
                        "    jgd2024b:4  令和7年（2025年）青森県東方沖地震（2026年補正）: 水平 0.994 m・南東向き（北 "
                        "-0.616・東 0.781）\n"
                        "    JGD2011 の合計: 水平 16.783 m（北 -6.161・東 15.611）\n"
                        "    jgd2024b の合計: 水平 1.061 m（北 0.924・東 -0.520）\n"
                        "  jgd2024c セミ・ダイナミック補正（毎年更新）: 水平 0.605 m・西北西向き（北 0.308・東 "
                        "-0.520）・データ セミ・ダイナミック補正パラメータ（jgd2024c）\n"
                        "  jgd2024d 定常時地殻変動補正（2 か月ごと更新）: 水平 0.081 m・北西向き（北 0.062・東 "
                        "-0.052）・データ 定常時地殻変動補正パラメータ（POS2JGD・jgd2024d）・Ver.1.0.0・適用 "
                        "2026-04-21〜2026-06-30\n"
                        "  ※この地点は陸のメッシュ（TKY2JGD の 3 次メッシュ）の外（海上など）で、補正パラメータの範囲の端"
                        "です。値は誤りではありませんが、近くの陸の点と同じ大きさになることがあります\n") +
                kQuakeAttribution + "\n");
}

}  // namespace
}  // namespace tovc
