// Tool calls of the MCP server in-process: the command line each tool's
// arguments make, refusals before anything runs, what a run's captured output
// becomes, and the readable summaries of synthetic envelopes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "geodata/FormatSettings.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/mcp/McpServer.h"
#include "tovc/program/Program.h"
#include "tovc/support/McpToolCalls.h"
#include "tovc/support/SampleProgramRun.h"

namespace tovc {
namespace {
// Nested, so that helper names stay apart from other tests of a unity source.
namespace mcp_call {

using McpServer::ArgList;
using tovc::testing::DecodeBase64;
using tovc::testing::UrlBase64Of;

ArgList BuildFor(const std::string& tool, const std::string& arguments) {
  for (const auto& entry : McpServer::CommandTools()) {
    if (entry.Name == tool) return McpServer::Build(Json::parse(arguments), entry.Allowed, entry.Build);
  }
  ADD_FAILURE() << "no tool " << tool;
  return {};
}

std::string Spaced(const ArgList& list) {
  std::string out;
  for (const auto& word : list) out += (out.empty() ? "" : " ") + word;
  return out;
}

using tovc::testing::Call;
using tovc::testing::CountingCommands;
using tovc::testing::Read;
using tovc::testing::Reply;

TEST(McpCallTest, ArgumentsBecomeTheCommandLine) {
  const struct {
    std::string tool;
    std::string arguments;
    std::string line;
  } cases[] = {
      {"tovc_point", R"({"value1":-35.5,"value2":139.7,"from":"jgd2011","to":["jgd2011:jp:9","wgs84"]})",
       "point --from jgd2011 --to jgd2011:jp:9,wgs84 --json -- -35.5 139.7"},
      {"tovc_measure",
       R"({"operation":"distance","crs":"jgd2011","point1":[35,139],"point2":[36,140.5,10],"dms":true,"grid":false})",
       "measure distance --crs jgd2011 --dms --json -- 35,139 36,140.5,10"},
      {"tovc_convert", R"({"inputs":["a.csv","b.csv"],"merge":"m.kml","write_out_acrs":false,"dry_run":true})",
       "convert --merge m.kml --no-out-acrs --dry-run --json -- a.csv b.csv"},
      {"tovc_convert", R"({"inputs":"a.csv","to":"kml","write_out_acrs":true,"crs":["wgs84","jgd2011"]})",
       "convert --to kml --crs wgs84,jgd2011 --json -- a.csv"},
      {"tovc_geometry", R"({"operation":"area","file":"a.shp","per_feature":true,"offset":20})",
       "geometry area --limit 1000000 --per-feature --json -- a.shp"},
      {"tovc_quake", R"({"operation":"list","event":"jgd2011:7"})", "quake list --event jgd2011:7 --json"},
      {"tovc_quake", R"({"operation":"at","event":"jgd2011:7","from":"wgs84","value1":38,"value2":141})",
       "quake at --event jgd2011:7 --from wgs84 --json -- 38 141"},
      {"tovc_geoid", R"({"operation":"max","out":"x.csv"})", "geoid max --json"},
      {"tovc_geoid", R"({"from":"jgd2011","value1":35,"value2":-139.25})",
       "geoid --from jgd2011 --json -- 35 -139.25"},
      {"tovc_inspect", R"({"from":"jgd2011","file":"p.csv","out":"o.csv"})",
       "inspect --from jgd2011 --file p.csv --out o.csv --json"},
      {"tovc_point", R"({"value1":1e20,"value2":1.5e-7,"from":"jgd2011","to":["jgd2011:jp:9","wgs84"]})",
       "point --from jgd2011 --to jgd2011:jp:9,wgs84 --json -- 1E+20 1.5E-07"},
      {"tovc_point", R"({"to":"wgs84","value1":1,"height":null,"value2":2,"from":"tokyo","height_kind":"TP","date":"2026-01-02","pos2jgd":"202607"})",
       "point --from tokyo --to wgs84 --pos2jgd 202607 --date 2026-01-02 --height TP --json -- 1 2"},
      {"tovc_info", "{}", "info --json"},
      {"tovc_list", R"({"what":"crs","format":"sima"})", "list crs --format sima --json"},
      {"tovc_check", R"({"inputs":"*.csv","in_acrs":"c.acrs","from":"jgd2011"})",
       "check --from jgd2011 --in-acrs c.acrs --json -- *.csv"},
      {"tovc_acrs_show", R"({"file":"-a.csv"})", "acrs show --json -- -a.csv"},
      {"tovc_acrs_set", R"({"file":"a.csv","crs":"jgd2011:jp:9","overwrite":true,"axis":"north,east"})",
       "acrs set --crs jgd2011:jp:9 --axis north,east --overwrite --json -- a.csv"},
      {"tovc_acrs_audit", R"({"inputs":["a","b"],"suggest":true,"limit":5})",
       "acrs audit --limit 1000000 --suggest --json -- a b"},
      {"tovc_acrs_apply", R"({"audit":"r.json","answers":"a.json","dry_run":false})",
       "acrs apply --answers a.json --json -- r.json"},
      {"tovc_diff", R"({"old":"o.sim","new":"n.sim","key":"name","as_is":true,"threshold":0.05})",
       "diff --limit 1000000 --key name --as-is --threshold 0.05 --json -- o.sim n.sim"},
  };
  for (const auto& c : cases) EXPECT_EQ(Spaced(BuildFor(c.tool, c.arguments)), c.line) << c.arguments;
}

TEST(McpCallTest, NumbersAreWrittenShortestAndInvariant) {
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {1e20, "1E+20"},        {1.5e-7, "1.5E-07"}, {0.00001, "1E-05"}, {1e15, "1E+15"},
      {0.0001, "0.0001"},     {123456789012345.0, "123456789012345"},   {-0.0, "-0"},
      {35.681236, "35.681236"}, {-139.5, "-139.5"}, {0.1, "0.1"},       {1e100, "1E+100"},
      {-2.5e-300, "-2.5E-300"}, {100, "100"},      {0, "0"},
  };
  for (const auto& c : cases) {
    const std::string text = McpServer::NumberText(c.value);
    EXPECT_EQ(text, c.text) << c.text;
    EXPECT_TRUE(TovcArgs::IsNumber(text)) << text;
    EXPECT_EQ(std::stod(text), c.value) << text;
  }
}

TEST(McpCallTest, RefusalsAreToolResultsAndNothingRuns) {
  const std::string kNumberTail =
      " は数値 1 つです（複数の点は points に [[値1, 値2], …] で 1 回 64 点まで。もっと多い点はファイルにして tovc_convert で）";
  const std::string point = R"("from":"jgd2011","to":"wgs84")";
  const std::string kOffset = "offset は 0 以上の整数です（前の応答の nextOffset）";
  const std::string kLimit = "limit は 1〜10000 の整数です（1 回に返す件数）";
  const std::string kSuggestions =
      "候補（suggestions）は推測です。座標系は利用者に確かめてから tovc_acrs_set か tovc_acrs_apply で書いてください。";
  const struct {
    std::string tool;
    std::string arguments;
    std::string error;
  } cases[] = {
      {"tovc_info", R"({"x":1})", "知らない引数です: x（使える引数: なし）"},
      {"tovc_list", R"({"what":"crs","bogus":1})", "知らない引数です: bogus（使える引数: what・format）"},
      {"tovc_point", R"({"bogus":1,"other":2})",
       "知らない引数です: bogus（使える引数: value1・value2・height・height_kind・from・to・pos2jgd・date）"},
      {"tovc_point", "{" + point + R"(,"value1":"35.5","value2":1})", "value1" + kNumberTail},
      {"tovc_point", "{" + point + R"(,"value1":null,"value2":1})", "value1 がありません"},
      {"tovc_point", R"({"from":"jgd2011","to":[],"value1":1,"value2":1})", "to は文字列か文字列の配列です"},
      {"tovc_point", R"({"from":"jgd2011","to":["a",1],"value1":1,"value2":1})", "to は文字列か文字列の配列です"},
      {"tovc_point", R"({"from":5,"to":"wgs84","value1":1,"value2":1})", "from は文字列です"},
      {"tovc_point", "{" + point + R"(,"value1":true,"value2":1})", "value1" + kNumberTail},
      {"tovc_measure", R"({"operation":"distance","crs":"jgd2011","point1":[1,2,3,4]})",
       "point1 は [値1, 値2] か [値1, 値2, 高さ] の数値の配列です（複数の組は pairs に）"},
      {"tovc_measure", R"({"operation":"distance","crs":"jgd2011","point1":[1,2],"grid":"true"})",
       "grid は true か false です"},
      {"tovc_convert", R"({"inputs":"a.csv"})", "to がありません"},
      {"tovc_geometry", R"({"operation":"area","file":"RA/*.shp"})",
       "tovc_geometry は 1 回 1 ファイルです（パターンは使えません）"},
      {"tovc_geoid", R"({"operation":"max","value1":1})", "operation=max に地点・file・from は要りません"},
      {"tovc_geoid", R"({"operation":"x"})", "operation は at か max です"},
      {"tovc_quake", R"({"operation":"list","value1":1})", "operation=list に地点・file は要りません（event だけ）"},
      {"tovc_quake", R"({"event":"jgd2011:7"})", "operation がありません"},
      {"tovc_inspect", R"({"from":"jgd2011","file":"p.csv","value1":1})", "value1／value2 と file は一緒に使えません"},
      {"tovc_inspect", R"({"from":"jgd2011","out":"o.csv","value1":1,"value2":2})", "out は file と一緒に使います"},
      {"tovc_inspect", R"({"value1":1,"value2":2})", "from（地点の座標系）がありません"},
      {"tovc_geoid", R"({"from":"jgd2011","value1":1})", "value2 がありません"},
      {"tovc_acrs_audit", R"({"inputs":"a","offset":-1})", kOffset},
      {"tovc_acrs_audit", R"({"inputs":"a","offset":1.5})", kOffset},
      {"tovc_acrs_audit", R"({"inputs":"a","offset":"5"})", kOffset},
      {"tovc_diff", R"({"old":"o","new":"n","key":"name","offset":2147483648})", kOffset},
      {"tovc_geometry", R"({"operation":"area","file":"f","limit":0})", kLimit},
      {"tovc_geometry", R"({"operation":"area","file":"f","limit":10001})", kLimit},
      {"tovc_acrs_audit", R"({"inputs":"a","limit":1.0})", kLimit},
      {"tovc_acrs_audit", R"({"limit":0})", "inputs がありません"},
  };
  const CountingCommands commands;
  for (const auto& c : cases) {
    const Reply reply = Read(Call(c.tool, c.arguments));
    Json expected = JsonOut::Envelope(c.tool, 2);
    expected["error"] = c.error;
    EXPECT_EQ(reply.Envelope, expected) << c.arguments;
    EXPECT_TRUE(reply.IsError);
    // tovc_info always names the allowed folders, none here; an audit
    // always warns that suggestions are guesses.
    EXPECT_EQ(reply.Summary, "エラー: " + c.error + (c.tool == "tovc_info"         ? "\n許可フォルダ:"
                                                     : c.tool == "tovc_acrs_audit" ? "\n" + kSuggestions
                                                                                   : ""));
  }
  EXPECT_EQ(commands.Calls(), 0);
}

TEST(McpCallTest, ArgumentsThatAreNoObjectCountAsNone) {
  const CountingCommands commands;
  for (const char* arguments : {"5", "null", "[1]", "\"x\""}) {
    const Reply reply = Read(Call("tovc_info", arguments));
    EXPECT_EQ(reply.Envelope["exit"], 0) << arguments;
  }
  EXPECT_EQ(commands.Calls(), 4);
}

TEST(McpCallTest, UnknownAndMissingToolNamesAreProtocolErrors) {
  for (const char* params : {R"({"name":"tovc_nope"})", R"({"name":"TOVC_INFO"})", R"({"arguments":{}})",
                             R"({"name":5})", "null"}) {
    EXPECT_THROW(McpServer::CallTool(Json::parse(params)), McpServer::RpcException) << params;
  }
}

// A replaced "list" entry prints this and returns its code.
struct Printed {
  std::string text;
  int code;
  bool raise;
};

TEST(McpCallTest, CapturedOutputBecomesTheEnvelope) {
  const Printed cases[] = {
      {"", 0, false}, {"[1]\n", 5, false}, {"  abc \n", 1, false}, {"{\"a\":1}\n{\"b\":2}\n", 3, false},
      {"", 0, true},
  };
  const auto saved = Program::Commands();
  std::ostream* const before = &TovcConsole::Out();
  const bool dxfBefore = geodata::FormatSettings::DxfXAxisNorth;
  for (const auto& c : cases) {
    Program::Commands()["list"] = [c, dxfBefore](const TovcArgs&, const std::vector<std::string>&) -> int {
      TovcConsole::Out() << c.text;
      geodata::FormatSettings::DxfXAxisNorth = !dxfBefore;
      if (c.raise) throw std::runtime_error("boom");
      return c.code;
    };
    const Reply reply = Read(Call("tovc_list", R"({"what":"crs"})"));
    Json expected;
    if (c.raise) {
      expected = JsonOut::Envelope("list", 1);
      expected["error"] = "Exception: boom";
    } else {
      expected = JsonOut::Envelope("tovc_list", c.code);
      expected["error"] = c.text.empty() || c.text == "[1]\n" ? "結果がありませんでした"
                          : c.code == 1                      ? "abc"
                                                             : "{\"a\":1}\n{\"b\":2}";
    }
    EXPECT_EQ(reply.Envelope, expected) << c.text;
    EXPECT_EQ(reply.IsError, expected["exit"] == 1 || expected["exit"] == 2);
    // The output writer and the gate are back for the next call.
    EXPECT_EQ(&TovcConsole::Out(), before);
    EXPECT_EQ(geodata::FormatSettings::DxfXAxisNorth, dxfBefore);
    ASSERT_TRUE(McpServer::Gate.try_lock());
    McpServer::Gate.unlock();
  }
  Program::Commands() = saved;
}

TEST(McpCallTest, AUsageErrorWhileParsingNamesTheTool) {
  const Reply reply = Read(Call("tovc_list", R"({"what":"--bogus"})"));
  Json expected = JsonOut::Envelope("tovc_list", 2);
  expected["error"] = "知らないオプションです: --bogus（tovc --help）";
  EXPECT_EQ(reply.Envelope, expected);
  EXPECT_TRUE(reply.IsError);
}

TEST(McpCallTest, ExitCodesOfTheResult) {
  for (const int exit : {0, 1, 2, 3, 5}) {
    const Json result = McpServer::ToolResult("tovc_x", JsonOut::Envelope("x", exit), exit);
    EXPECT_EQ(result["isError"], exit == 1 || exit == 2) << exit;
    EXPECT_EQ(result["content"][0]["text"], "終了コード " + std::to_string(exit));
  }
}

TEST(McpCallTest, ExpiryWarningsGoInFrontOnce) {
  Json envelope = JsonOut::Envelope("point", 0);
  envelope["a"] = {{"expiryWarning", "W"}};
  envelope["b"] = Json::array({Json{{"expiryWarning", "W"}}, Json{{"expiryWarning", "V"}}});
  EXPECT_EQ(McpServer::WithExpiry("S", envelope), "警告: W\n警告: V\nS");
  envelope["items"] = Json::array();
  EXPECT_EQ(McpServer::WithExpiry("S", envelope), "S");
  envelope["items"] = nullptr;
  EXPECT_EQ(McpServer::WithExpiry("S", envelope), "警告: W\n警告: V\nS");
}

Json Env(const std::string& members) {
  Json envelope = JsonOut::Envelope("x", 0);
  const Json parsed = Json::parse(members);
  for (auto it = parsed.begin(); it != parsed.end(); ++it) envelope[it.key()] = *it;
  return envelope;
}

TEST(McpCallTest, SummariesOfSyntheticEnvelopes) {
  const std::string kAskUser = "足りない情報は推測せず、利用者に確認してから from（または in_acrs）で渡し直してください。";
  const std::string kSuggestions =
      "候補（suggestions）は推測です。座標系は利用者に確かめてから tovc_acrs_set か tovc_acrs_apply で書いてください。";
  const struct {
    std::string tool;
    std::string members;
    std::string summary;
  } cases[] = {
      {"tovc_convert", R"({"summary":{"ok":0,"missing":0,"failed":1},"files":[{"file":"a.csv","status":"failed"}]})",
       "成功 0・不足 0・失敗 1\n✕ a.csv"},
      {"tovc_check",
       R"({"dryRun":true,"summary":{"ok":1,"missing":1,"failed":0},"files":[
          {"file":"a.csv","status":"ok","plannedOutput":"a.kml","inputCrs":"jgd2011:jp:9"},
          {"file":"b.csv","status":"missing_parameters","missing":[{"label":"座標系"},{"id":"x"},{"label":"座標系"}]},
          5]})",
       "判定のみ（書き出していません）: 成功 1・不足 1・失敗 0\n✓ a.csv → a.kml（入力 jgd2011:jp:9）\n△ b.csv 足りない情報: 座標系\n" +
           kAskUser},
      {"tovc_convert",
       R"({"error":"E","summary":{"ok":1,"missing":0,"failed":1},"files":[{"file":"a","status":"ok","output":"o","plannedOutput":"p"},{"file":"b","status":"failed","error":"bad"}]})",
       "成功 1・不足 0・失敗 1\n✓ a → o\n✕ b bad"},
      {"tovc_point",
       R"({"results":[{"crs":"jgd2024d","lat":35,"lon":135,"height":10.25,"ellipsoidalHeight":47.5,"movement":{"horizontal":0.0625,"direction":"北東"},"dataVersion":{"short":"P"}}]})",
       "jgd2024d: 緯度 35.000000000 経度 135.000000000 標高 10.2500 楕円体高 47.5000 移動 0.063 m（北東向き） データ P"},
      {"tovc_point",
       R"({"results":[{"crs":"c:","x":-1.00006,"y":2,"lat":35.681236,"lon":-0.5,"movement":{"horizontal":0},"edgeNote":"端",
          "pos2jgd":{"name":"pos2jgd 202607","validPeriod":"P","source":"今日","note":"N"},"quakeGaps":[{"message":"穴"}]},
          {"crs":"u","northing":1,"easting":2.5,"lat":1,"lon":2}],"note":"注"})",
       "c:: X -1.0001 Y 2.0000 緯度 35.681236000 経度 -0.500000000 移動 0.000 m\n  注意: 端\n"
       "  定常時補正の版: pos2jgd 202607（適用 P・今日から）\n  ⚠️ N\n  ⚠️ 穴\n"
       "u: N 1.0000 E 2.5000 緯度 1.000000000 経度 2.000000000\n注意: 注"},
      {"tovc_measure", R"({"result":{"destination":{"lat":35,"lon":139},"azimuth21":10}})",
       "終点: 緯度 35.000000000 経度 139.000000000"},
      {"tovc_measure", R"({"result":{"geodesicDistance":1000.25,"azimuth12":45}})",
       "楕円体面上の距離 1000.250 m\n方位角 45.000000°（逆 —）"},
      {"tovc_measure",
       R"({"status":"missing_parameters","result":{"gridDistance":2,"slopeDistance":3,"azimuth12":1,"azimuth21":181,"directionAngle12":0.5,"scaleFactor1":0.9999,"scaleFactor2":1}})",
       "平面距離 2.000 m\n3 次元の距離 3.000 m\n方位角 1.000000°（逆 181.000000°）\n"
       "方向角 0.500000°（逆 —）・縮尺係数 0.999900000／1.000000000\n"
       "高さの基準が分かりません。推測せず、利用者に楕円体高か標高（TP）かを聞いてください。"},
      {"tovc_geometry",
       R"({"operation":"length","files":[{"file":"f","status":"ok","method":"plane","zone":9,"count":2,"length":12.5}]})",
       "長さ 12.500 m・2 図形・座標面積（9系）"},
      {"tovc_geometry",
       R"({"files":[{"status":"ok","method":"geodesic","count":1,"area":1234.5,"areaHa":0.12345,
          "invalid":[{"index":3,"feature":"A","reason":"自己交差"}],"missing":[{"label":"座標系"}],"warnings":["w"]},
          {"status":"failed","area":1}]})",
       "面積 1234.500 m²（0.1235 ha）・1 図形・楕円体面上\n✕ 図形 3「A」: 自己交差\n△ 座標系\n注意: w"},
      {"tovc_diff",
       R"({"result":{"crs":"jgd2011:jp:9","matched":3,"added":1,"removed":0,"maxHorizontal":0.01234,"threshold":0.01,"exceeded":2,"warnings":["元期"]}})",
       "比べた座標系 jgd2011:jp:9: 対応 3・新だけ 1・旧だけ 0・最大の水平変位 0.0123 m・0.01 m 超え 2\n注意: 元期"},
      {"tovc_acrs_set", R"({"path":"a.csv.acrs","crs":"jgd2011:jp:9"})", "a.csv.acrs（jgd2011:jp:9）"},
      {"tovc_acrs_audit",
       R"({"summary":{"files":2,"ok":1,"missing":1,"invalid":0,"failed":0},"files":[{"file":"a","status":"ok"},{"file":"b","status":"missing_parameters","missing":[{"id":"crs"},{"id":"crs"}]}],"truncated":3})",
       "files 2・ok 1・missing 1・invalid 0・failed 0\n△ b 足りない: crs\n"
       "ほか 3 件（続きは nextCursor を tovc_next に。全件をファイルにするなら report）\n" + kSuggestions},
      {"tovc_acrs_apply",
       R"({"files":[{"file":"a","status":"written","acrsPath":"a.acrs"},{"file":"b","status":"planned"},
          {"file":"c","status":"invalid_input","conflicts":[{"id":"crs","file":"x","acrs":"y"}],"invalid":[{"id":"zone","value":20}]},
          {"file":"d","status":"failed"}]})",
       "✓ a.acrs（written）\n✓ b（planned）\n✕ c 食い違い crs（ファイル x／.acrs y）・値の誤り zone=20\n✕ d failed"},
      {"tovc_geoid", R"({"result":{"geoid2011":null,"geoid2024":36.1234}})", "ジオイド高 2011: 範囲外・2024: 36.1234 m"},
      {"tovc_geoid",
       R"({"operation":"max","result":{"max":{"diff":1.5,"lat":35,"lon":139},"min":{"diff":-0.25,"lat":40,"lon":141}},"note":"N","attribution":"出典A"})",
       "ジオイドの新旧差（2024 − 2011）の全国の最大 1.5000 m（35.0000, 139.0000）・最小 -0.2500 m（40.0000, 141.0000）。N\n出典A"},
      {"tovc_quake", R"({"summary":{"points":25,"withQuake":0},"attribution":"出典"})",
       "点 25・地震補正のある点 0。全件の値は out（CSV）に書けます"},
      {"tovc_geoid", R"({"summary":{"points":2,"inRange":1},"output":"o.csv"})", "点 2・範囲内 1。全件: o.csv"},
      {"tovc_quake",
       R"({"error":"E","status":"missing_parameters","candidates":[{"id":"jgd2011:3","name":"能登","period":"2007年補正"},{"id":"jgd2024b:1","name":"令和6年能登","period":"2024年補正"}],"attribution":"出典"})",
       "エラー: E\n地震が 1 つに決まりません。利用者にどれか聞いてください: jgd2011:3 能登（2007年補正）・jgd2024b:1 令和6年能登（2024年補正）"},
      {"tovc_quake", R"({"operation":"list","events":[1,2,3]})",
       "地震 3 件。event には ID を使ってください（同じ名前の地震があります）。"},
      {"tovc_quake",
       R"({"operation":"at","result":{"inRange":true,"event":{"id":"i","name":"n","horizontal":1.2346,"north":-1,"east":0.5,"direction":"南","note":"端"}}})",
       "i n: 水平 1.235 m（北 -1.000・東 0.500・南向き）。注意: 端"},
      {"tovc_quake", R"({"operation":"at","result":{"inRange":false,"message":"範囲外です","event":{}}})", "範囲外です"},
      {"tovc_quake",
       R"({"operation":"at","result":{"events":[{"id":"a","name":"A","horizontal":1,"north":1,"east":0,"direction":"北","hole":{},"holeCorners":2,"edge":true,"note":"x"},
          {"id":"b","name":"B","horizontal":0,"north":0,"east":0,"direction":"北","edge":true,"note":"端"}],
          "excluded":[{"message":"対象外"}],
          "current":{"jgd2024c":{"available":true,"label":"L","horizontal":0.1,"direction":"西","dataVersion":{"short":"S"}},
                     "jgd2024d":{"available":true,"label":"D","horizontal":0.2,"edgeNote":"海"}}},"attribution":"出典"})",
       "地震時の補正 2 件:\n  a A: 水平 1.000 m（北 1.000・東 0.000・北向き）（4 隅のうち 2 隅が対象外の区域にかかる参考値）\n"
       "  b B: 水平 0.000 m（北 0.000・東 0.000・北向き）（注意: 端）\n  対象外\n"
       "  jgd2024c L: 水平 0.100 m（西向き）・データ S\n  jgd2024d D: 水平 0.200 m\n  注意: 海\n出典"},
      {"tovc_inspect",
       R"({"result":{"planeRectangular":{"zone":9},"utm":{"zone":54},"geoid":{"geoid2011":36.5,"geoid2024":null},
          "quake":{"events":[],"current":{"jgd2024c":{"available":false}}}}})",
       "平面直角 第9系（jp:auto）・UTM 54 帯\nジオイド高 2011: 36.5000 m・2024: 範囲外\nこの地点にかかる地震時の補正はありません。"},
      {"tovc_quake", R"({"operation":"map","result":{"name":"N","id":"i","image":"p.png"}})",
       "N（i）のヒートマップ（同梱の画像）を添えます。"},
      {"tovc_quake", R"({"operation":"map","result":{"name":"N","id":"i","image":null}})",
       "N のヒートマップの画像はありません。"},
      {"tovc_quake",
       R"({"operation":"max","result":{"name":"N","id":"jgd2024d","max":{"lat":35,"lon":139,"horizontal":0.5,"direction":"東"},
          "verticalMax":{"up":0.25},"dataVersion":{"short":"S"}},"note":"注","notice":"お知らせ","attribution":"出典"})",
       "N（jgd2024d）の全国最大: JGD2024 35.0000, 139.0000・水平 0.500 m（東向き）・上下の最大 0.250 m・データ S。注\nお知らせ\n出典"},
      {"tovc_quake",
       R"({"operation":"max","result":{"name":"N","id":"jgd2011:7","max":{"lat":38,"lon":142,"horizontal":5.1,"direction":"東南東"}},"note":"注"})",
       "N（jgd2011:7）の最大変動地点: JGD2011 38.0000, 142.0000・水平 5.100 m（東南東向き）。注"},
      {"tovc_open", R"({"opened":false,"error":"E"})", "エラー: E\n画面は開きませんでした: E"},
      {"tovc_open", R"({"opened":true,"message":"M"})", "M（利用者の画面に表示しました）"},
      {"tovc_list", "{}", "終了コード 0"},
      {"tovc_list", R"({"formats":[1,2]})", "形式 2 件。一覧は次の JSON の formats"},
      {"tovc_list", R"({"crs":[1],"format":"sima"})", "座標系 1 件（sima で書けるもの）。一覧は次の JSON の crs"},
      {"tovc_next", R"({"error":"カーソルが使えません"})", "エラー: カーソルが使えません"},
      // Members of another kind count as not given; a number form of a
      // member that is no number is the empty text.
      {"tovc_check", R"({"dryRun":"yes","summary":{"ok":1,"missing":0,"failed":0}})", "成功 1・不足 0・失敗 0"},
      {"tovc_point", R"({"results":[{"crs":"c","lat":"35","lon":1,"movement":"x"}]})",
       "c: 緯度  経度 1.000000000"},
      {"tovc_open", R"({"opened":"true","error":5})", "エラー: 5\n画面は開きませんでした: 5"},
      {"tovc_geometry", R"({"files":{"a":1}})", "終了コード 0"},
      {"tovc_quake", R"({"operation":"at","result":{"events":"x","current":[1]}})",
       "この地点にかかる地震時の補正はありません。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(McpServer::Summary(c.tool, Env(c.members)), c.summary) << c.tool << " " << c.members;
  }
}

TEST(McpCallTest, FixedNumberForm) {
  EXPECT_EQ(McpServer::F(Json(0.0625), 3), "0.063");
  EXPECT_EQ(McpServer::F(Json(-0.0625), 3), "-0.063");
  EXPECT_EQ(McpServer::F(Json(12), 4), "12.0000");
  EXPECT_EQ(McpServer::F(Json("1"), 4), "");
  EXPECT_EQ(McpServer::Gm(Json(nullptr)), "範囲外");
  EXPECT_EQ(McpServer::Gm(Json(36.12346)), "36.1235 m");
}

TEST(McpCallTest, CursorTexts) {
  // Expected texts by Python's base64.urlsafe_b64encode of the ASCII JSON.
  const struct {
    std::string tool;
    std::string arguments;
    std::string cursor;
  } cases[] = {
      {"tovc_acrs_audit", R"({"inputs":"RA/*.csv","offset":20})",
       "eyJ0IjoidG92Y19hY3JzX2F1ZGl0IiwiYSI6eyJpbnB1dHMiOiJSQS8qLmNzdiIsIm9mZnNldCI6MjB9fQ"},
      // {"t":"tovc_diff","a":{"old":"\u6E2C\u91CF.csv","x":"\uD83D\uDE00"}}
      {"tovc_diff", R"({"old":"測量.csv","x":"😀"})",
       "eyJ0IjoidG92Y19kaWZmIiwiYSI6eyJvbGQiOiJcdTZFMkNcdTkxQ0YuY3N2IiwieCI6Ilx1RDgzRFx1REUwMCJ9fQ"},
      {"x", R"({"k":">>>"})", "eyJ0IjoieCIsImEiOnsiayI6Ij4-PiJ9fQ"},
      {"x", R"({"k":"???"})", "eyJ0IjoieCIsImEiOnsiayI6Ij8_PyJ9fQ"},
  };
  for (const auto& c : cases) {
    const Json arguments = Json::parse(c.arguments);
    EXPECT_EQ(McpServer::EncodeCursor(c.tool, arguments), c.cursor) << c.arguments;
    const auto decoded = McpServer::DecodeCursor(c.cursor);
    ASSERT_TRUE(decoded) << c.cursor;
    EXPECT_EQ(decoded->Tool, c.tool);
    EXPECT_EQ(JsonOut::SerializeCompact(decoded->Arguments), JsonOut::SerializeCompact(arguments));
  }
}

TEST(McpCallTest, CursorsReadBackOrRefused) {
  const std::string x = "eyJ0IjoieCIsImEiOnt9fQ";  // {"t":"x","a":{}}
  const std::string nested = [] {
    std::string inner;
    for (int i = 0; i < 62; ++i) inner = "[" + inner + "]";
    return inner;
  }();
  // Up to the character cap: a cursor of exactly 4,194,304 characters (JSON
  // of 3,145,728 bytes ending in blanks) is read, one more group is not.
  const std::string head = R"({"t":"x","a":{}})";
  const std::string longest = UrlBase64Of(head + std::string(3145728 - head.size(), ' '));
  ASSERT_EQ(longest.size(), 4194304u);
  const std::string tooLong = UrlBase64Of(head + std::string(3145728 + 3 - head.size(), ' '));

  const struct {
    std::string cursor;
    bool ok;
    std::string tool;
  } cases[] = {
      {x, true, "x"},
      {x + "==", true, "x"},
      {"eyJ0IjoiYf8iLCJhIjp7fX0", true, "a\xEF\xBF\xBD"},  // a bad byte in "t" is read as U+FFFD
      {UrlBase64Of(R"({"t":"x","a":{"k":)" + nested + "}}"), true, "x"},  // 64 levels
      {longest, true, "x"},
      {UrlBase64Of(R"({"t":"x","a":{"k":[)" + nested + "]}}"), false, ""},  // 65 levels
      {tooLong, false, ""},
      {"", false, ""},
      {"abc%", false, ""},
      {x + "=", false, ""},
      {x + "===", false, ""},
      {x.substr(0, 8) + "=" + x.substr(8), false, ""},
      {x + " ", false, ""},
      {" " + x, false, ""},
      {x + "AAA", false, ""},  // a length of 1 modulo 4
      {"eyJ0IjoieCIsImEiOnsiayI6Ij4+PiJ9fQ", false, ""},
      {"eyJ0IjoieCIsImEiOnsiayI6Ij8/PyJ9fQ", false, ""},
      {std::string("eyJ0IjoidG92Y19hY3JzX2F1ZGl0IiwiYSI6eyJpbnB1dHMiOiJSQS8qLmNzdiIsIm9mZnNldCI6MjB9fQ").substr(0, 10), false,
       ""},
      {"WzFd", false, ""},                    // [1]
      {"eyJ0IjoxLCJhIjp7fX0", false, ""},     // {"t":1,"a":{}}
      {"eyJ0IjoieCIsImEiOltdfQ", false, ""},  // {"t":"x","a":[]}
      {"eyJ0IjoieCJ9", false, ""},            // {"t":"x"}
  };
  for (const auto& c : cases) {
    const auto decoded = McpServer::DecodeCursor(c.cursor);
    ASSERT_EQ(decoded.has_value(), c.ok) << c.cursor.substr(0, 80);
    if (c.ok) {
      EXPECT_EQ(decoded->Tool, c.tool);
    }
  }
}

TEST(McpCallTest, CursorRefusalsRunNothing) {
  const std::string kCursorError = "cursor が読めません。前の応答の nextCursor をそのまま渡してください";
  const auto cursor = [](const std::string& tool, const std::string& arguments) {
    return R"({"cursor":")" + UrlBase64Of(R"({"t":")" + tool + R"(","a":)" + arguments + "}") + R"("})";
  };
  const struct {
    std::string arguments;
    std::string command;
    std::string error;
  } cases[] = {
      {R"({"cursor":"abc%"})", "tovc_next", kCursorError},
      {R"({"cursor":5})", "tovc_next", kCursorError},
      {R"({"cursor":null,"offset":0})", "tovc_next", kCursorError},
      {"{}", "tovc_next", kCursorError},
      {cursor("tovc_point", R"({"value1":1,"value2":2,"from":"jgd2011","to":"wgs84"})"), "tovc_next", kCursorError},
      {cursor("tovc_next", "{}"), "tovc_next", kCursorError},
      // A cursor's call is judged as a direct call.
      {cursor("tovc_acrs_audit", R"({"inputs":"a","bogus":1})"), "tovc_acrs_audit",
       "知らない引数です: bogus（使える引数: inputs・report・suggest・offset・limit）"},
      {cursor("tovc_diff", R"({"old":"o","new":"n","key":"k","offset":-1})"), "tovc_diff",
       "offset は 0 以上の整数です（前の応答の nextOffset）"},
  };
  const CountingCommands commands;
  for (const auto& c : cases) {
    const Reply reply = Read(Call("tovc_next", c.arguments));
    Json expected = JsonOut::Envelope(c.command, 2);
    expected["error"] = c.error;
    EXPECT_EQ(reply.Envelope, expected) << c.arguments;
    EXPECT_TRUE(reply.IsError);
    EXPECT_EQ(tovc::testing::Lines(reply.Summary)[0], "エラー: " + c.error);
    if (c.command == "tovc_next") {
      EXPECT_EQ(reply.Summary, "エラー: " + c.error);
    }
  }
  EXPECT_EQ(commands.Calls(), 0);
}

TEST(McpCallTest, IntegersOfThePagingMembers) {
  EXPECT_EQ(McpServer::Long(Json(5)), 5);
  EXPECT_EQ(McpServer::Long(Json(std::int64_t{-9223372036854775807 - 1})), std::int64_t{-9223372036854775807 - 1});
  EXPECT_EQ(McpServer::Long(Json(std::uint64_t{9223372036854775807u})), std::int64_t{9223372036854775807});
  EXPECT_EQ(McpServer::Long(Json(std::uint64_t{9223372036854775808u})), std::nullopt);
  for (const char* other : {"5.0", "1.5", "\"5\"", "null", "[5]", "true"}) {
    EXPECT_EQ(McpServer::Long(Json::parse(other)), std::nullopt) << other;
  }
}

TEST(McpCallTest, KeysLeaveOutThePageAndTheFiles) {
  EXPECT_EQ(McpServer::ResultKey("tovc_acrs_audit", Json::parse(R"({"inputs":"a","report":"r","offset":5,"limit":3,"suggest":true})")),
            "tovc_acrs_audit\n{\"inputs\":\"a\",\"suggest\":true}");
  EXPECT_EQ(McpServer::ResultKey("tovc_acrs_audit", Json::parse(R"({"suggest":true,"inputs":"a"})")),
            "tovc_acrs_audit\n{\"suggest\":true,\"inputs\":\"a\"}");
  EXPECT_EQ(McpServer::ResultKey("tovc_diff", Json::parse(R"({"old":"測量.csv","out":"d.csv"})")),
            "tovc_diff\n{\"old\":\"測量.csv\"}");
  EXPECT_EQ(McpServer::FileMembers(Json::parse(R"({"out":"o","x":1,"report":null})")), Json::parse(R"({"out":"o"})"));
}

// The remembered results, emptied around each test.
class RememberedResults : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    const std::lock_guard<std::mutex> hold(McpServer::RecentResultsLock);
    McpServer::RecentResults.clear();
  }
  static std::vector<std::string> Keys() {
    const std::lock_guard<std::mutex> hold(McpServer::RecentResultsLock);
    std::vector<std::string> keys;
    for (const auto& entry : McpServer::RecentResults) keys.push_back(entry.Key);
    return keys;
  }
  static std::shared_ptr<const Json> Result(int n) { return std::make_shared<const Json>(JsonOut::Envelope("x", n)); }
};

TEST_F(RememberedResults, TwoAreKeptAndAFileOfTheCallMustMatch) {
  const Json none = Json::object();
  const Json r = Json::parse(R"({"report":"r.json"})");
  McpServer::Remember("k1", 3, Result(1), none);
  EXPECT_FALSE(McpServer::Remembered("k1", r).Hit);  // the report was never written
  const McpServer::Recall hit = McpServer::Remembered("k1", none);
  ASSERT_TRUE(hit.Hit);
  EXPECT_EQ(hit.Exit, 3);
  EXPECT_EQ((*hit.Envelope)["exit"], 1);

  McpServer::Remember("k1", 0, Result(2), r);  // the run that wrote it replaces the entry
  EXPECT_EQ(Keys(), std::vector<std::string>{"k1"});
  EXPECT_TRUE(McpServer::Remembered("k1", r).Hit);
  EXPECT_TRUE(McpServer::Remembered("k1", none).Hit);
  EXPECT_FALSE(McpServer::Remembered("k1", Json::parse(R"({"report":"s.json"})")).Hit);
  EXPECT_FALSE(McpServer::Remembered("k1", Json::parse(R"({"out":"r.json"})")).Hit);

  McpServer::Remember("k2", 0, Result(3), none);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"k2", "k1"}));
  EXPECT_TRUE(McpServer::Remembered("k1", none).Hit);  // moved to the front
  EXPECT_EQ(Keys(), (std::vector<std::string>{"k1", "k2"}));
  McpServer::Remember("k3", 0, Result(4), none);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"k3", "k1"}));
  EXPECT_FALSE(McpServer::Remembered("k2", none).Hit);
  EXPECT_FALSE(McpServer::Remembered("k1\n", none).Hit);
}

Json Points(int count) {
  Json points = Json::array();
  for (int i = 0; i < count; ++i) points.push_back(Json{{"name", "P" + std::to_string(i)}, {"d", i}});
  return points;
}

// The command held back 1,500 of 2,500 points (its cap was 1,000).
Json HeldDiff() {
  Json envelope = JsonOut::Envelope("diff", 0);
  envelope["status"] = "ok";
  Json result = Json::object();
  result["crs"] = "jgd2011:jp:9";
  result["matched"] = 2500;
  result["added"] = 0;
  result["points"] = Points(1000);
  result["pointsShown"] = 1000;
  result["pointsTotal"] = 2500;
  result["pointsOffset"] = 0;
  result["nextOffset"] = 1000;
  result["maxHorizontal"] = 0.5;
  envelope["result"] = std::move(result);
  return envelope;
}

TEST(McpCallTest, PagesOfADiffHeldBackByTheCap) {
  const std::int32_t savedMax = McpServer::MaxItems;
  McpServer::MaxItems = 1000;
  const Json whole = HeldDiff();
  const Json before = whole;
  const Json arguments = Json::parse(R"({"old":"o","new":"n","key":"name","out":"d.csv","limit":20})");

  Json page = McpServer::Page("tovc_diff", whole, {0, 20}, arguments, false);
  Json expected = JsonOut::Envelope("diff", 0);
  expected["status"] = "ok";
  expected["result"] = Json::parse(R"({"crs":"jgd2011:jp:9","matched":2500,"added":0})");
  expected["result"]["points"] = Points(20);
  expected["result"]["maxHorizontal"] = 0.5;
  expected["result"]["pointsShown"] = 20;
  expected["result"]["pointsTotal"] = 2500;
  expected["result"]["pointsOffset"] = 0;
  expected["result"]["nextOffset"] = 20;
  expected["nextCursor"] =
      UrlBase64Of(R"({"t":"tovc_diff","a":{"old":"o","new":"n","key":"name","limit":20,"offset":20}})");
  EXPECT_EQ(JsonOut::SerializeCompact(page), JsonOut::SerializeCompact(expected));

  // The last page the cap leaves: no cursor, and the notice of what is lost.
  page = McpServer::Page("tovc_diff", whole, {990, 20}, arguments, true);
  expected["result"]["points"] = Json::array();
  for (int i = 990; i < 1000; ++i) expected["result"]["points"].push_back(Points(1000)[static_cast<std::size_t>(i)]);
  expected["result"]["pointsShown"] = 10;
  expected["result"]["pointsOffset"] = 990;
  expected["result"].erase("nextOffset");
  expected.erase("nextCursor");
  expected["itemsLimitReached"] = true;
  expected["notice"] =
      "覚えておく件数の上限（1,000 件。tovc mcp --max-items）に達したので、ここから先の 1,500 件は返せません。"
      "件数・合計・集計は全件の値です。全件は report・out のファイルで取れます";
  expected["cached"] = true;
  EXPECT_EQ(JsonOut::SerializeCompact(page), JsonOut::SerializeCompact(expected));

  // Beyond the end: an empty slice without a cursor.
  page = McpServer::Page("tovc_diff", whole, {5000, 20}, arguments, false);
  EXPECT_EQ(page["result"]["points"], Json::array());
  EXPECT_EQ(page["result"]["pointsShown"], 0);
  EXPECT_EQ(page["result"]["pointsOffset"], 5000);
  EXPECT_FALSE(page.contains("nextCursor"));
  EXPECT_FALSE(page["result"].contains("nextOffset"));

  EXPECT_EQ(whole, before);  // pages are cut from copies
  McpServer::MaxItems = savedMax;
}

TEST(McpCallTest, CountsOfTheNoticeAreGroupedByThrees) {
  ASSERT_EQ(McpServer::MaxItems, 1000000);
  Json whole = JsonOut::Envelope("acrs audit", 3);
  whole["files"] = Points(3);
  whole["truncated"] = 1234567;
  const Json page = McpServer::Page("tovc_acrs_audit", whole, {0, 20}, Json::object(), false);
  EXPECT_EQ(page["truncated"], 1234567);
  EXPECT_FALSE(page.contains("nextOffset"));
  EXPECT_EQ(page["notice"],
            "覚えておく件数の上限（1,000,000 件。tovc mcp --max-items）に達したので、ここから先の 1,234,567 件は返せません。"
            "件数・合計・集計は全件の値です。全件は report・out のファイルで取れます");
}

TEST(McpCallTest, GeometryPagesUseTheFirstFileWithFeatures) {
  Json whole = JsonOut::Envelope("geometry", 0);
  whole["files"] = Json::array({Json{{"file", "a"}, {"features", "x"}},
                                Json{{"file", "b"}, {"features", Points(5)}, {"count", 5}},
                                Json{{"file", "c"}, {"features", Points(3)}}});
  const Json arguments = Json::parse(R"({"operation":"area","file":"b","per_feature":true})");
  // It fits one page: the envelope as it was.
  EXPECT_EQ(McpServer::Page("tovc_geometry", whole, {0, 20}, arguments, false), whole);
  const Json page = McpServer::Page("tovc_geometry", whole, {3, 20}, arguments, false);
  Json expected = whole;
  expected["files"][1]["features"] = Json::array({Points(5)[3], Points(5)[4]});
  expected["files"][1]["featuresTotal"] = 5;
  expected["files"][1]["featuresOffset"] = 3;
  EXPECT_EQ(JsonOut::SerializeCompact(page), JsonOut::SerializeCompact(expected));
  // Without a file whose features are an array there is nothing to page.
  Json flat = JsonOut::Envelope("geometry", 0);
  flat["files"] = Json::array({Json{{"file", "a"}, {"area", 1}}});
  EXPECT_FALSE(McpServer::Items("tovc_geometry", flat).Found);
  EXPECT_EQ(McpServer::Page("tovc_geometry", flat, {3, 20}, arguments, true), flat);
}

class McpCallRunTest : public tovc::testing::SampleProgramRun {};

TEST_F(McpCallRunTest, PointInProcess) {
  const Reply one = Read(
      Call("tovc_point", R"({"value1":35.681236,"value2":139.767125,"from":"jgd2011","to":"jgd2011:jp:9"})"));
  EXPECT_FALSE(one.IsError);
  EXPECT_TRUE(JsonOut::Serialize(one.Envelope).starts_with("{\n  \"tovc\": \"1\",\n  \"command\": \"point\",\n  \"exit\": 0,"));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(one.Summary, m,
                               std::regex("jgd2011:jp:9: X (-?[0-9]+\\.[0-9]{4}) Y (-?[0-9]+\\.[0-9]{4}) "
                                          "緯度 35\\.681236000 経度 139\\.767125000 移動 0\\.000 m")))
      << one.Summary;
  // cs2cs EPSG:6668 EPSG:6677
  EXPECT_NEAR(std::stod(m[1]), -35363.237745, 0.0002);
  EXPECT_NEAR(std::stod(m[2]), -5992.919570, 0.0002);

  const Reply two = Read(Call(
      "tovc_point", R"({"value1":35.681236,"value2":139.767125,"from":"jgd2011","to":["jgd2011:jp:9","wgs84"]})"));
  EXPECT_EQ(tovc::testing::Lines(two.Summary).size(), 2u) << two.Summary;

  const Reply bad = Read(Call("tovc_point", R"({"value1":35,"value2":139,"from":"nonsense","to":"wgs84"})"));
  EXPECT_TRUE(bad.IsError);
  EXPECT_EQ(bad.Envelope["exit"], 2);
  EXPECT_EQ(bad.Envelope["command"], "point");
  EXPECT_TRUE(bad.Envelope["error"].is_string());
  EXPECT_EQ(bad.Summary, "エラー: " + bad.Envelope["error"].get<std::string>());
}

TEST_F(McpCallRunTest, InfoShowsTheAllowedFolders) {
  const Reply info = Read(Call("tovc_info", "{}"));
  EXPECT_FALSE(info.IsError);
  EXPECT_EQ(info.Envelope["allowedFolders"], Json::array());
  const auto lines = tovc::testing::Lines(info.Summary);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "許可フォルダ: ");
  std::string datasets;
  for (const auto& d : info.Envelope["data"]["datasets"]) {
    datasets += (datasets.empty() ? "" : "・") + d["id"].get<std::string>() + " " + d["short"].get<std::string>();
  }
  EXPECT_EQ(lines[1], "同梱データ: " + datasets);
}

TEST_F(McpCallRunTest, InspectSummaryOfAPoint) {
  const Reply reply = Read(Call("tovc_inspect", R"({"from":"jgd2011","value1":35.681236,"value2":139.767125})"));
  EXPECT_FALSE(reply.IsError);
  EXPECT_EQ(reply.Envelope["command"], "inspect");
  const auto lines = tovc::testing::Lines(reply.Summary);
  ASSERT_GE(lines.size(), 4u) << reply.Summary;
  // Tokyo station: plane zone 9, UTM zone 54.
  EXPECT_EQ(lines[0], "平面直角 第9系（jp:auto）・UTM 54 帯");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("ジオイド高 2011: 3[67]\\.[0-9]{4} m・2024: 3[67]\\.[0-9]{4} m")))
      << lines[1];
  EXPECT_TRUE(lines[2] == "この地点にかかる地震時の補正はありません。" || lines[2].starts_with("地震時の補正 ")) << lines[2];
  EXPECT_TRUE(lines.back().starts_with("出典")) << lines.back();
}

TEST_F(McpCallRunTest, QuakeMapCarriesTheImage) {
  const std::vector<std::uint8_t> image = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 1};
  std::map<std::string, support::BytesView, std::less<>> table;
  table["heatmaps/datum_jgd2011_yn7.png"] = support::BytesView(image);
  SpotCommands::testing::SetHeatmapTable(&table);
  const Json with = Call("tovc_quake", R"({"operation":"map","event":"jgd2011:7"})");
  SpotCommands::testing::SetHeatmapTable(nullptr);
  ASSERT_EQ(with["content"].size(), 3u) << with.dump();
  EXPECT_EQ(with["content"][2]["type"], "image");
  EXPECT_EQ(with["content"][2]["mimeType"], "image/png");
  EXPECT_EQ(with["content"][2]["data"], "iVBORw0KGgoAAQ==");  // by hand: 89504E47 0D0A1A0A 0001
  EXPECT_EQ(DecodeBase64(with["content"][2]["data"].get<std::string>()), std::string(image.begin(), image.end()));
  EXPECT_TRUE(Read(with).Summary.starts_with(
      "東北地方太平洋沖地震（jgd2011:7）のヒートマップ（同梱の画像）を添えます。"));

  const std::map<std::string, support::BytesView, std::less<>> empty;
  SpotCommands::testing::SetHeatmapTable(&empty);
  const Json without = Call("tovc_quake", R"({"operation":"map","event":"jgd2011:7"})");
  SpotCommands::testing::SetHeatmapTable(nullptr);
  EXPECT_EQ(without["content"].size(), 2u);
  EXPECT_TRUE(Read(without).Summary.starts_with("東北地方太平洋沖地震 のヒートマップの画像はありません。"));
}

}  // namespace mcp_call
}  // namespace
}  // namespace tovc
