// Batches of the MCP server: refusals of a malformed batch before anything
// runs, how each element becomes the arguments of an ordinary call, the
// batch's exit code, status, counts, items and text, and real runs of points
// against the sample pack.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tovc/TovcConsole.h"
#include "tovc/mcp/McpServer.h"
#include "tovc/program/Program.h"
#include "tovc/support/McpToolCalls.h"
#include "tovc/support/SampleProgramRun.h"

namespace tovc {
namespace {
// Nested, so that helper names stay apart from other tests of a unity source.
namespace mcp_batch {

using tovc::testing::Call;
using tovc::testing::CountingCommands;
using tovc::testing::Read;
using tovc::testing::Reply;
using Recording = tovc::testing::RecordingCommand;

Json Refused(const std::string& tool, const std::string& message) {
  Json envelope = JsonOut::Envelope(tool, 2);
  envelope["error"] = message;
  return envelope;
}

std::string Repeated(const std::string& element, int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += (i == 0 ? "" : ",") + element;
  return out + "]";
}

TEST(McpBatchTest, MalformedBatchesAreRefusedAndNothingRuns) {
  const std::string more = "）。分けて呼んでください。もっと多い点はファイルにして tovc_convert で";
  const std::string point = R"("from":"jgd2011","to":"wgs84")";
  const struct {
    std::string tool;
    std::string arguments;
    std::string error;
  } cases[] = {
      {"tovc_point", "{" + point + R"(,"points":)" + Repeated("[35,135]", 65) + "}",
       "points は 1 回 64 点までです（65" + more},
      {"tovc_measure",
       R"({"operation":"distance","crs":"jgd2011","pairs":)" + Repeated("[[35,135],[36,136]]", 65) +
           "}",
       "pairs は 1 回 64 組までです（65" + more},
      {"tovc_quake", R"({"operation":"max","events":)" + Repeated(R"("jgd2011:7")", 65) + "}",
       "events は 1 回 64 件までです（65" + more},
      {"tovc_point", "{" + point + R"(,"points":[]})", "points が空です"},
      {"tovc_point", "{" + point + R"(,"points":null})", "points は配列です"},
      {"tovc_point", "{" + point + R"(,"points":"x"})", "points は配列です"},
      {"tovc_quake", R"({"events":null})", "events は配列です"},
      {"tovc_point", "{" + point + R"(,"points":[[35,135]],"value1":null})",
       "points と value1 は一緒に使えません（点は points の中に書く）"},
      {"tovc_point", "{" + point + R"(,"height":1,"value2":2,"points":[[35,135]]})",
       "points と value2 は一緒に使えません（点は points の中に書く）"},
      {"tovc_measure",
       R"({"operation":"distance","crs":"jgd2011","point2":null,"pairs":[[[35,135],[36,136]]]})",
       "pairs と point2 は一緒に使えません（点は pairs の中に書く）"},
      {"tovc_quake", R"({"operation":"max","events":["jgd2011:7"],"value1":null})",
       "events と value1 は一緒に使えません（点は events の中に書く）"},
      {"tovc_geoid", R"({"from":"jgd2011","file":"x","points":[[35,135]]})",
       "points と file は一緒に使えません"},
      {"tovc_quake", R"({"from":"jgd2011","points":[[35,135]]})",
       "points は operation=at のときだけ使えます"},
      {"tovc_quake", R"({"operation":"max","from":"jgd2011","points":[[35,135]]})",
       "points は operation=at のときだけ使えます"},
      {"tovc_geoid", R"({"operation":"max","points":[[35,135]]})",
       "points は operation=at のときだけ使えます"},
      {"tovc_quake", R"({"operation":"max","event":null,"events":["jgd2011:7"]})",
       "events と event は一緒に使えません"},
      {"tovc_quake", R"({"operation":"at","events":["jgd2011:7"]})",
       "events は operation=max のときだけ使えます（at で複数の地点は points）"},
      {"tovc_quake", R"({"events":["jgd2011:7"]})",
       "events は operation=max のときだけ使えます（at で複数の地点は points）"},
      {"tovc_measure",
       R"({"operation":"destination","crs":"jgd2011","pairs":[[[35,135],[36,136]]]})",
       "pairs は operation=distance・bearing のときだけ使えます（destination は 1 回ずつ）"},
      {"tovc_point", "{" + point + R"(,"points":[{"points":[[35,135]]}]})",
       "points の中に points は書けません"},
      {"tovc_quake",
       R"({"operation":"at","from":"wgs84","points":[{"value1":35,"value2":135,"events":["x"]}]})",
       "points の中に events は書けません"},
      {"tovc_point", "{" + point + R"(,"points":[[35]]})",
       "点は [値1, 値2] か [値1, 値2, 高さ] です"},
      {"tovc_point", "{" + point + R"(,"points":[[1,2,3,4]]})",
       "点は [値1, 値2] か [値1, 値2, 高さ] です"},
      {"tovc_point", "{" + point + R"(,"points":[5]})",
       "点は [値1, 値2]（高さを付けるなら [値1, 値2, 高さ]）か、引数のオブジェクトです"},
      {"tovc_measure", R"({"operation":"distance","crs":"jgd2011","pairs":[[[35,135]]]})",
       "組は [点1, 点2] です（点は [値1, 値2] か [値1, 値2, 高さ]）"},
      {"tovc_measure", R"({"operation":"distance","crs":"jgd2011","pairs":[null]})",
       "組は [点1, 点2] か、引数のオブジェクト（point1・point2 など）です"},
      {"tovc_quake", R"({"operation":"max","events":[7]})",
       R"(events は地震の ID の文字列の配列です（例 ["jgd2011:7", "jgd2024d"]）)"},
  };
  const CountingCommands commands;
  for (const auto& c : cases) {
    const Reply reply = Read(Call(c.tool, c.arguments));
    EXPECT_EQ(reply.Envelope, Refused(c.tool, c.error)) << c.arguments.substr(0, 200);
    EXPECT_TRUE(reply.IsError);
    EXPECT_EQ(reply.Summary, "エラー: " + c.error);
  }
  EXPECT_EQ(commands.Calls(), 0);
  // 64 is the limit, not beyond it; "file": null is no file.
  const Reply full = Read(Call(
      "tovc_geoid", R"({"from":"jgd2011","file":null,"points":)" + Repeated("[35,135]", 64) + "}"));
  EXPECT_EQ(full.Envelope["batch"], Json::parse(R"({"count":64,"ok":64,"failed":0,"limit":64})"));
  EXPECT_EQ(commands.Calls(), 64);
}

TEST(McpBatchTest, ANonStringOperationIsNoToolResult) {
  const CountingCommands commands;
  for (const std::string tool : {"tovc_measure", "tovc_geoid", "tovc_quake"}) {
    const std::string batch =
        tool == "tovc_measure" ? R"("pairs":[[[1,2],[3,4]]])" : R"("points":[[1,2]])";
    try {
      Call(tool, R"({"operation":5,)" + batch + "}");
      ADD_FAILURE() << tool;
    } catch (const McpServer::ToolArgumentException& e) {
      EXPECT_EQ(std::string(e.what()), "operation は文字列です");
      EXPECT_EQ(Program::KindName(std::current_exception()), "ToolArgumentException");
    }
  }
  EXPECT_EQ(commands.Calls(), 0);
  // tovc_point has no operation: each element refuses it as it refuses any
  // argument it does not take.
  const Reply point = Read(Call("tovc_point", R"({"operation":5,"points":[[1,2]]})"));
  EXPECT_EQ(point.Envelope["exit"], 2);
  EXPECT_TRUE(point.Envelope["items"][0]["result"]["error"].get<std::string>().starts_with(
      "知らない引数です: operation（"));
}

TEST(McpBatchTest, ExitCodeAndStatusFollowTheElements) {
  const struct {
    std::deque<int> codes;
    int exit;
    std::string status;
  } cases[] = {
      {{2, 2}, 2, "failed"},  {{1, 2}, 1, "failed"}, {{0, 3}, 0, "ok"},
      {{0, 1}, 5, "partial"}, {{1, 1}, 1, "failed"}, {{3, 2}, 5, "partial"},
  };
  for (const auto& c : cases) {
    const Recording point("point", c.codes);
    const Reply reply =
        Read(Call("tovc_point", R"({"from":"jgd2011","to":"wgs84","points":[[1,2],[3,4]]})"));
    EXPECT_EQ(reply.Envelope["exit"], c.exit) << c.codes[0] << c.codes[1];
    EXPECT_EQ(reply.Envelope["status"], c.status);
    EXPECT_EQ(reply.IsError, c.exit == 1 || c.exit == 2);
    const int failed = (c.codes[0] == 1 || c.codes[0] == 2) + (c.codes[1] == 1 || c.codes[1] == 2);
    EXPECT_EQ(reply.Envelope["batch"]["failed"], failed);
    EXPECT_EQ(reply.Envelope["batch"]["ok"], 2 - failed);
    EXPECT_EQ(point.Seen().size(), 2u);
  }
}

TEST(McpBatchTest, AMalformedElementStopsTheBatchThere) {
  const Recording point("point", {});
  const Reply reply = Read(Call(
      "tovc_point", R"({"from":"jgd2011","to":"wgs84","points":[[35.6,139.7],[35.6],[1,2]]})"));
  EXPECT_EQ(reply.Envelope, Refused("tovc_point", "点は [値1, 値2] か [値1, 値2, 高さ] です"));
  EXPECT_EQ(point.Seen(), std::vector<std::string>{"35.6 139.7 --from=jgd2011 --to=wgs84 --json"});
}

TEST(McpBatchTest, ElementsBecomeOrdinaryCalls) {
  {
    // Arrays give the values and a height; an object's members replace the
    // common ones for that element only, or are added.
    const Recording point("point", {});
    const Reply reply = Read(Call(
        "tovc_point",
        R"({"from":"jgd2011","to":"wgs84","points":[[35.6,139.7,10],{"value2":2,"from":"tokyo","value1":-1,"date":"2026-01-02"},[3,4]]})"));
    EXPECT_EQ(reply.Envelope["exit"], 0);
    EXPECT_EQ(point.Seen(), (std::vector<std::string>{
                                "35.6 139.7 10 --from=jgd2011 --to=wgs84 --json",
                                "-1 2 --from=tokyo --to=wgs84 --date=2026-01-02 --json",
                                "3 4 --from=jgd2011 --to=wgs84 --json",
                            }));
  }
  {
    const Recording measure("measure", {});
    Read(Call(
        "tovc_measure",
        R"({"operation":"bearing","crs":"jgd2011","pairs":[[[35,139],[36,140.5,10]],{"point1":[1,2],"point2":[3,4],"crs":"wgs84"}]})"));
    EXPECT_EQ(measure.Seen(),
              (std::vector<std::string>{"bearing 35,139 36,140.5,10 --crs=jgd2011 --json",
                                        "bearing 1,2 3,4 --crs=wgs84 --json"}));
  }
  {
    const Recording quake("quake", {});
    Read(Call("tovc_quake", R"({"operation":"max","events":["jgd2011:7","jgd2024b:1"]})"));
    EXPECT_EQ(quake.Seen(), (std::vector<std::string>{"max --event=jgd2011:7 --json",
                                                      "max --event=jgd2024b:1 --json"}));
  }
  {
    const Recording geoid("geoid", {});
    Read(Call("tovc_geoid", R"({"from":"jgd2011","points":[[35,135]]})"));
    EXPECT_EQ(geoid.Seen(), std::vector<std::string>{"35 135 --from=jgd2011 --json"});
  }
}

TEST(McpBatchTest, ItemsAndTextOfAPartialBatch) {
  // The second element's own call refuses a value; the others run.
  const Recording point("point", {0, 3}, R"({"expiryWarning":"W","note":"N"})");
  const Json result =
      Call("tovc_point", R"({"from":"jgd2011","to":"wgs84","points":[[1,2],["x",2],[3,4]]})");
  const Reply reply = Read(result);
  EXPECT_EQ(reply.Envelope["exit"], 5);
  EXPECT_FALSE(reply.IsError);
  Json head = reply.Envelope;
  head.erase("items");
  EXPECT_EQ(head, Json::parse(R"({"tovc":"1","command":"tovc_point","exit":5,"status":"partial",)"
                              R"("batch":{"count":3,"ok":2,"failed":1,"limit":64}})"));
  const Json& items = reply.Envelope["items"];
  ASSERT_EQ(items.size(), 3u);
  const std::string numberRefusal =
      "value1 は数値 1 つです（複数の点は points に [[値1, 値2], …] で 1 回 64 "
      "点まで。もっと多い点はファイルにして tovc_convert で）";
  Json second = Json::object();
  second["index"] = 1;
  second["isError"] = true;
  second["input"] = Json::parse(R"(["x",2])");
  second["result"] = Refused("tovc_point", numberRefusal);
  EXPECT_EQ(items[1], second);
  EXPECT_EQ(items[0]["index"], 0);
  EXPECT_EQ(items[0]["isError"], false);
  EXPECT_EQ(items[0]["input"], Json::parse("[1,2]"));
  EXPECT_EQ(
      items[0]["result"],
      Json::parse(R"({"tovc":"1","command":"point","exit":0,"expiryWarning":"W","note":"N"})"));
  EXPECT_EQ(items[2]["result"]["exit"], 3);
  // The warning once in front; each element's lines under its index.
  EXPECT_EQ(reply.Summary,
            "警告: W\n3 点をまとめて計算（成功 2・誤り 1。結果は items の順＝points の順）\n"
            "[0] 注意: N\n[1] ✕ エラー: " +
                numberRefusal + "\n[2] 注意: N");
}

TEST(McpBatchTest, ElementLinesAndCredits) {
  // Several lines of one element stay together; credits go last, once.
  const Recording quake(
      "quake", {},
      R"({"operation":"at","result":{"inRange":true,"event":{"id":"i","name":"n","horizontal":1,"north":1,"east":0,"direction":"北","note":"端"}},"attribution":"出典X"})");
  const Reply reply =
      Read(Call("tovc_quake", R"({"operation":"at","from":"wgs84","points":[[1,2],[3,4]]})"));
  EXPECT_EQ(reply.Summary,
            "2 点をまとめて計算（成功 2・誤り 0。結果は items の順＝points の順）\n"
            "[0] i n: 水平 1.000 m（北 1.000・東 0.000・北向き）。注意: 端\n"
            "[1] i n: 水平 1.000 m（北 1.000・東 0.000・北向き）。注意: 端\n出典X");
}

class McpBatchRunTest : public tovc::testing::SampleProgramRun {};

TEST_F(McpBatchRunTest, PointsAgainstTheSamplePack) {
  const Reply reply = Read(Call(
      "tovc_point",
      R"({"from":"jgd2011","to":"jgd2011:jp:9","points":[[35.6,139.7],{"value1":35.6,"value2":139.7,"from":"nonsense"},[35,135]]})"));
  EXPECT_EQ(reply.Envelope["exit"], 5);
  EXPECT_FALSE(reply.IsError);
  EXPECT_EQ(reply.Envelope["command"], "tovc_point");
  EXPECT_EQ(reply.Envelope["status"], "partial");
  EXPECT_EQ(reply.Envelope["batch"], Json::parse(R"({"count":3,"ok":2,"failed":1,"limit":64})"));
  const Json& items = reply.Envelope["items"];
  ASSERT_EQ(items.size(), 3u);
  for (const auto& item : items) {
    std::vector<std::string> names;
    for (const auto& member : item.items()) names.push_back(member.key());
    EXPECT_EQ(names, (std::vector<std::string>{"index", "isError", "input", "result"}));
  }
  EXPECT_EQ(items[1]["isError"], true);
  EXPECT_EQ(items[1]["result"]["command"], "point");
  // Each element is the same call as made alone.
  const Reply alone = Read(
      Call("tovc_point", R"({"from":"jgd2011","to":"jgd2011:jp:9","value1":35.6,"value2":139.7})"));
  EXPECT_EQ(items[0]["result"], alone.Envelope);
  const auto lines = tovc::testing::Lines(reply.Summary);
  ASSERT_EQ(lines.size(), 4u) << reply.Summary;
  EXPECT_EQ(lines[0], "3 点をまとめて計算（成功 2・誤り 1。結果は items の順＝points の順）");
  EXPECT_EQ(lines[1], "[0] " + alone.Summary);
  EXPECT_TRUE(lines[1].starts_with("[0] jgd2011:jp:9: X ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("[1] ✕ エラー: ")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("[2] jgd2011:jp:9: X ")) << lines[3];

  // Two references: each element's second result line follows after a line
  // feed and four blanks.
  const Reply two = Read(
      Call("tovc_point",
           R"({"from":"jgd2011","to":["jgd2011:jp:9","wgs84"],"points":[[35.6,139.7],[35,135]]})"));
  const auto twoLines = tovc::testing::Lines(two.Summary);
  ASSERT_EQ(twoLines.size(), 5u) << two.Summary;
  const std::string values[] = {R"("value1":35.6,"value2":139.7)", R"("value1":35,"value2":135)"};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto single = tovc::testing::Lines(
        Read(Call("tovc_point",
                  R"({"from":"jgd2011","to":["jgd2011:jp:9","wgs84"],)" + values[i] + "}"))
            .Summary);
    ASSERT_EQ(single.size(), 2u);
    EXPECT_EQ(twoLines[1 + 2 * i], "[" + std::to_string(i) + "] " + single[0]);
    EXPECT_EQ(twoLines[2 + 2 * i], "    " + single[1]);
    EXPECT_TRUE(single[1].starts_with("wgs84")) << single[1];
  }
}

TEST_F(McpBatchRunTest, GeoidPointsCarryTheCreditOnceAtTheEnd) {
  const Reply reply =
      Read(Call("tovc_geoid", R"({"from":"jgd2011","points":[[35,135],[36,136]]})"));
  EXPECT_EQ(reply.Envelope["exit"], 0);
  const Json& items = reply.Envelope["items"];
  ASSERT_EQ(items.size(), 2u);
  for (const auto& item : items) {
    EXPECT_EQ(item["result"]["command"], "geoid");
    EXPECT_TRUE(item["result"]["result"].contains("geoid2011")) << item.dump();
  }
  const auto lines = tovc::testing::Lines(reply.Summary);
  ASSERT_EQ(lines.size(), 4u) << reply.Summary;
  EXPECT_TRUE(lines[1].starts_with("[0] ジオイド高 2011: ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("[1] ジオイド高 2011: ")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("出典")) << lines[3];
}

}  // namespace mcp_batch
}  // namespace
}  // namespace tovc
