/*
 * Checks how the acrs audit command sorts data files into passing, lacking information, invalid
 * and unreadable, and how it prints, pages and reports the rows. The command-line tests start from
 * a work folder with one file of each of the first three kinds, and exit codes follow from the mix
 * of rows. One test hands the report on to acrs apply, which relies on the paths and hashes in it.
 * The last tests run in this process because they set static variables that the command reads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "geodata/CrsWkt.h"
#include "support/IOException.h"
#include "tovc/JsonOut.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcOpen.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/files/AcrsAudit.h"
#include "tovc/program/Program.h"

namespace tovc {
namespace {

using testing::CliEnvironment;
using testing::ReadBytes;
using testing::RunResult;
using testing::ScratchFolder;
using testing::Sha256Hex;
using testing::StderrCatcher;
using testing::WriteBytes;

const std::string kCsv = testing::kPlaneCsv;
const std::string kMissing =
    "測地系・座標の種類（geographic・plane_rectangular・utm）・系番号（平面直角 1〜19・UTM 51〜56）";

// Json keeps keys in the order they were added, so comparing this list checks their order as well
// as their presence.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// a.csv with a zone-9 sidecar, b.csv without one, c.csv with a sidecar whose
// zone is out of range.
class AcrsAuditCli : public ::testing::Test {
 protected:
  // The sidecar of a.csv comes from the acrs set command, so it has the tool's own layout. If that
  // run fails, the assertion ends SetUp and the test body does not run.
  void SetUp() override {
    for (const char* name : {"a.csv", "b.csv", "c.csv"}) WriteBytes(W(name), kCsv);
    ASSERT_EQ(Run({"acrs", "set", "a.csv", "--crs", "jgd2011:jp:9"}).Exit, 0);
    WriteBytes(W("c.csv.acrs"), R"({"crs":{"datum":"JGD2011","system":"Plane_Rectangular","zone":20}})");
  }
  std::string W(const std::string& name) const { return env_.Work() + "/" + name; }
  RunResult Run(const std::vector<std::string>& args) const { return env_.Run(args); }

  CliEnvironment env_;
};

TEST_F(AcrsAuditCli, ListsEveryFile) {
  const auto r = Run({"acrs", "audit", "*.csv"});
  EXPECT_EQ(r.Exit, 5) << r.Err;
  EXPECT_EQ(r.Out, "✓ " + W("a.csv") + "（csv・入力 jgd2011:jp:9・.acrs あり）\n" +
                       "△ " + W("b.csv") + " 足りない情報: " + kMissing + "\n" +
                       "✕ " + W("c.csv") + " 値の誤り crs.zone=20: 平面直角座標の系番号は 1〜19 です\n" +
                       "点検 3 件: 合格 1・不足 1・食い違い／値の誤り 1・読めない 0\n");
  EXPECT_EQ(r.Err, "");
}

TEST_F(AcrsAuditCli, Json) {
  const auto r = Run({"acrs", "audit", "*.csv", "--json"});
  EXPECT_EQ(r.Exit, 5) << r.Err;
  const Json result = Json::parse(r.Out);
  EXPECT_EQ(Keys(result), (std::vector<std::string>{"tovc", "command", "exit", "operation", "summary", "files"}));
  EXPECT_EQ(result["command"], "acrs");
  EXPECT_EQ(result["exit"], 5);
  EXPECT_EQ(result["operation"], "audit");
  EXPECT_EQ(result["summary"].dump(), R"({"files":3,"ok":1,"missing":1,"invalid":1,"failed":0})");
  const Json& files = result["files"];
  ASSERT_EQ(files.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string name = std::string(1, static_cast<char>('a' + i)) + ".csv";
    EXPECT_EQ(files[i]["file"], W(name));
    EXPECT_EQ(files[i]["fileSha256"], Sha256Hex(kCsv));
  }
  EXPECT_EQ(files[0]["acrsPath"], W("a.csv.acrs"));
  EXPECT_EQ(files[0]["acrsSha256"], Sha256Hex(ReadBytes(W("a.csv.acrs"))));
  EXPECT_EQ(files[0]["acrsCrs"], "jgd2011:jp:9");
  // Without a sidecar the path is there as null while the hash key is left out; apply takes this
  // to mean that none existed.
  EXPECT_TRUE(files[1]["acrsPath"].is_null());
  EXPECT_FALSE(files[1].contains("acrsSha256"));
  // "status" keeps its place after "file".
  EXPECT_EQ(Keys(files[2])[1], "status");
  EXPECT_EQ(files[2]["status"], "invalid_input");
  EXPECT_EQ(files[2]["invalid"].dump(),
            Json::parse(R"([{"id":"crs.zone","value":"20","reason":"平面直角座標の系番号は 1〜19 です"}])").dump());

  // An array is valid JSON but no sidecar object. The row then has a null acrsPath although the
  // file exists, and "invalid" sits between fileSha256 and acrsPath.
  WriteBytes(W("c.csv.acrs"), "[]");
  const Json again = Json::parse(Run({"acrs", "audit", "c.csv", "--json"}).Out);
  const Json& c = again["files"][0];
  const auto keys = Keys(c);
  const auto at = std::find(keys.begin(), keys.end(), "fileSha256");
  ASSERT_NE(at, keys.end());
  ASSERT_LT(at + 2, keys.end());
  EXPECT_EQ(*(at + 1), "invalid");
  EXPECT_EQ(*(at + 2), "acrsPath");
  EXPECT_TRUE(c["acrsPath"].is_null());
  EXPECT_EQ(c["invalid"].dump(),
            Json::parse(R"([{"id":"acrs","reason":".acrs を読めません（ファイルの解析に失敗しました: 補足ファイル .acrs を読めません（補足ファイルの先頭はオブジェクトではありません））"}])")
                .dump());
  EXPECT_EQ(again["exit"], 1);
}

// The code is 0 when all files pass and 3 when the worst finding is missing information. With an
// invalid or unreadable file it is 5 if another file passes and 1 if none does. A pattern that
// matches nothing gives 2.
TEST_F(AcrsAuditCli, ExitCodes) {
  EXPECT_EQ(Run({"acrs", "audit", "a.csv"}).Exit, 0);
  EXPECT_EQ(Run({"acrs", "audit", "a.csv", "b.csv"}).Exit, 3);
  EXPECT_EQ(Run({"acrs", "audit", "c.csv"}).Exit, 1);
  // A file no reader takes fails.
  WriteBytes(W("d.unknown"), "nothing here\n");
  EXPECT_EQ(Run({"acrs", "audit", "d.unknown", "c.csv"}).Exit, 1);
  EXPECT_EQ(Run({"acrs", "audit", "d.unknown", "a.csv"}).Exit, 5);
  EXPECT_EQ(Run({"acrs", "audit", "nosuch*.csv"}).Exit, 2);
}

// r.csv exists beforehand, and its bytes are compared at the end to show that a report does not
// replace a file. Empty standard output shows that the refusal comes before rows are printed.
TEST_F(AcrsAuditCli, Refusals) {
  WriteBytes(W("r.csv"), "mine");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"acrs", "audit"}, "tovc acrs audit \"<パターン>\"… [--report <file.json|csv>] [--suggest]"},
      {{"acrs", "audit", "*.csv", "--report", "r.txt"}, "--report は .json か .csv のファイルです"},
      {{"acrs", "audit", "*.csv", "--report", "r.csv"}, "レポートのファイルが既にあります（上書きしません）: r.csv"},
      {{"acrs", "audit", "*.csv", "--limit", "0"}, "--limit は 1 以上の整数です（1 回に出す件数）"},
  };
  for (const auto& [args, message] : cases) {
    const auto r = Run(args);
    EXPECT_EQ(r.Exit, 2) << message;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "tovc: " + message + "\n");
  }
  EXPECT_EQ(ReadBytes(W("r.csv")), "mine");
  EXPECT_FALSE(std::filesystem::exists(W("r.txt")));
}

// The report suffix matches in either case. The limit of 1 applies to the printed rows, while the
// report holds all three and so has no paging keys.
TEST_F(AcrsAuditCli, Reports) {
  const auto json = Run({"acrs", "audit", "*.csv", "--report", "r.JSON", "--limit", "1"});
  EXPECT_EQ(json.Exit, 5);
  EXPECT_TRUE(json.Out.ends_with("レポート: " + W("r.JSON") + "\n")) << json.Out;
  const Json report = Json::parse(ReadBytes(W("r.JSON")));
  EXPECT_EQ(report["files"].size(), 3u);
  EXPECT_FALSE(report.contains("report"));
  EXPECT_FALSE(report.contains("offset"));
  EXPECT_EQ(ReadBytes(W("r.JSON")).substr(0, 1), "{");

  // The folder sub does not exist yet, so the command has to create it. The file equals the
  // printed JSON without its "report" key.
  const auto printed = Run({"acrs", "audit", "*.csv", "--report", "sub/r2.json", "--json"});
  const Json result = Json::parse(printed.Out);
  EXPECT_EQ(result["report"], W("sub/r2.json"));
  Json withoutReport = result;
  withoutReport.erase("report");
  EXPECT_EQ(ReadBytes(W("sub/r2.json")), JsonOut::Serialize(withoutReport));

  // The comma in the new name forces the path to be quoted in the CSV. Several item names share
  // one column, separated by blanks, as in crs.datum crs.system crs.zone.
  std::filesystem::rename(W("b.csv"), W("x,y.csv"));
  const auto csv = Run({"acrs", "audit", "*.csv", "--report", "r.csv"});
  EXPECT_EQ(csv.Exit, 5);
  EXPECT_EQ(ReadBytes(W("r.csv")),
            "\xEF\xBB\xBF"
            "ファイル,結果,形式,入力座標系,本体の宣言,.acrs,.acrs の座標系,足りない項目,食い違い,値の誤り,メッセージ\n" +
                W("a.csv") + ",ok,csv,jgd2011:jp:9,," + W("a.csv.acrs") + ",jgd2011:jp:9,,,,\n" + W("c.csv") +
                ",invalid_input,csv,,," + W("c.csv.acrs") + ",,crs.datum crs.system crs.zone,,crs.zone,\n\"" +
                W("x,y.csv") + "\",missing_parameters,csv,,,,,crs.datum crs.system crs.zone,,,\n");
}

// A page holds 20 rows by default, so the first leaves 25 and the next starts at 20. Offset 40
// gives the last 5 rows and no nextOffset. The summary counts all 45 files, not the page.
TEST_F(AcrsAuditCli, PagesOfFortyFiveFiles) {
  std::filesystem::remove(W("a.csv"));
  std::filesystem::remove(W("a.csv.acrs"));
  std::filesystem::remove(W("b.csv"));
  std::filesystem::remove(W("c.csv"));
  std::filesystem::remove(W("c.csv.acrs"));
  // Zero padding makes name order equal number order, so the row at offset 40 is f40.csv.
  for (int i = 0; i < 45; ++i) WriteBytes(W("f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".csv"), kCsv);

  const Json first = Json::parse(Run({"acrs", "audit", "*.csv", "--json"}).Out);
  EXPECT_EQ(first["files"].size(), 20u);
  EXPECT_EQ(first["offset"], 0);
  EXPECT_EQ(first["truncated"], 25);
  EXPECT_EQ(first["nextOffset"], 20);
  EXPECT_EQ(first["summary"]["files"], 45);
  EXPECT_EQ(first["files"][0]["file"], W("f00.csv"));

  const Json last = Json::parse(Run({"acrs", "audit", "*.csv", "--json", "--offset", "40"}).Out);
  EXPECT_EQ(last["files"].size(), 5u);
  EXPECT_EQ(last["offset"], 40);
  EXPECT_FALSE(last.contains("truncated"));
  EXPECT_FALSE(last.contains("nextOffset"));
  EXPECT_EQ(last["files"][0]["file"], W("f40.csv"));

  const auto human = Run({"acrs", "audit", "*.csv"});
  EXPECT_EQ(human.Exit, 3);
  // 20 rows, the line about the other 25 and the summary line make 22.
  EXPECT_EQ(testing::CountLines(human.Out), 22);
  EXPECT_TRUE(human.Out.ends_with("…ほか 25 件（全件は --report <file>）\n"
                                  "点検 45 件: 合格 0・不足 45・食い違い／値の誤り 0・読めない 0\n"))
      << human.Out;
}

// The same system is offered by two sources and both are listed. A candidate does not fill the gap
// in a.csv, so the exit code stays 3.
TEST_F(AcrsAuditCli, Suggestions) {
  std::filesystem::remove(W("a.csv.acrs"));
  std::filesystem::remove(W("c.csv"));
  std::filesystem::remove(W("c.csv.acrs"));
  WriteBytes(W("b.csv.acrs"), R"({"crs":{"datum":"JGD2011","system":"plane_rectangular","zone":9}})");
  const auto wkt = geodata::CrsWkt::Wkt(geodata::CoordRef(geodata::Datum::Jgd2011, geodata::Zone::Jp(9)));
  ASSERT_TRUE(wkt);
  WriteBytes(W("c.prj"), *wkt);
  const auto json = Run({"acrs", "audit", "a.csv", "--suggest", "--json"});
  EXPECT_EQ(json.Exit, 3) << json.Err;
  EXPECT_EQ(Json::parse(json.Out)["files"][0]["suggestions"].dump(),
            Json::parse(R"([{"crs":"jgd2011:jp:9","source":"acrs","from":")" + W("b.csv.acrs") +
                        R"("},{"crs":"jgd2011:jp:9","source":"prj","from":")" + W("c.prj") + R"("}])")
                .dump());
  const auto human = Run({"acrs", "audit", "a.csv", "--suggest"});
  EXPECT_NE(human.Out.find("\n    候補: jgd2011:jp:9（acrs: " + W("b.csv.acrs") + "）\n"), std::string::npos)
      << human.Out;
}

TEST_F(AcrsAuditCli, ApplyTakesTheAuditReport) {
  ASSERT_EQ(Run({"acrs", "audit", "*.csv", "--report", "r.json"}).Exit, 5);
  WriteBytes(W("ans.json"), R"({"default":{"crs":"jgd2011:jp:9"}})");
  const auto r = Run({"acrs", "apply", "r.json", "--answers", "ans.json"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "✓ " + W("b.csv.acrs") + " \n    crs: — → jgd2011:jp:9\n書いた 1・飛ばした 0\n");
  // The new sidecar must equal that of a.csv apart from the file name inside, which is 7
  // characters long with its quotes.
  std::string expected = ReadBytes(W("a.csv.acrs"));
  expected.replace(expected.find("\"a.csv\""), 7, "\"b.csv\"");
  EXPECT_EQ(ReadBytes(W("b.csv.acrs")), expected);
  const auto again = Run({"acrs", "apply", "r.json", "--answers", "ans.json"});
  EXPECT_EQ(again.Exit, 1);
  EXPECT_EQ(again.Out, "✕ " + W("b.csv") + " audit のあとで .acrs が変わりました（audit をやり直してください）\n"
                       "書いた 0・飛ばした 1\n");

  // A change of an existing sidecar keeps the old one; after a new audit
  // the next change keeps its own, beside the first.
  const std::string original = ReadBytes(W("a.csv.acrs"));
  WriteBytes(W("ans.json"), R"({"files":[{"file":"a.csv","height.datum":"TP"}]})");
  // r.json still holds for a.csv: a row is checked against its own hashes, so the sidecar written
  // for b.csv does not matter.
  const auto first = Run({"acrs", "apply", "r.json", "--answers", "ans.json"});
  EXPECT_EQ(first.Exit, 0);
  EXPECT_NE(first.Out.find("\n    控え: " + W("a.csv.acrs.bak") + "\n"), std::string::npos) << first.Out;
  // The sidecar has changed, so a new audit is needed, under a new name because an existing report
  // is refused. c.csv is still invalid, hence exit 5.
  ASSERT_EQ(Run({"acrs", "audit", "*.csv", "--report", "r2.json"}).Exit, 5);
  const std::string changed = ReadBytes(W("a.csv.acrs"));
  WriteBytes(W("ans.json"), R"({"files":[{"file":"a.csv","height.datum":"none"}]})");
  EXPECT_EQ(Run({"acrs", "apply", "r2.json", "--answers", "ans.json"}).Exit, 0);
  EXPECT_EQ(ReadBytes(W("a.csv.acrs.bak")), original);
  EXPECT_EQ(ReadBytes(W("a.csv.acrs.bak2")), changed);
  // The data files were never touched.
  EXPECT_EQ(ReadBytes(W("a.csv")), kCsv);
  EXPECT_EQ(ReadBytes(W("b.csv")), kCsv);
}

// In-process runs, for what a child process cannot show.
class AcrsAuditInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 45; ++i) WriteBytes(folder_ / ("f" + std::to_string(100 + i) + ".csv"), kCsv);
  }
  // Both variables are static and would affect later tests in this process if left set. TearDown
  // also runs after a failed assertion, which a reset at the end of the test body would not.
  void TearDown() override {
    TovcOpen::Running = false;
    AcrsAudit::testing::BeforeReportWrite = nullptr;
  }
  ScratchFolder folder_;
};

// With Running set, 45 files come back in full and without paging keys, where the command line
// gives pages of 20.
TEST_F(AcrsAuditInProcess, HandOverGetsEveryRow) {
  TovcOpen::Running = true;
  const auto r = testing::DispatchInProcess({"acrs", "audit", folder_ / "*.csv", "--json"});
  EXPECT_EQ(r.Exit, 3) << r.Err;
  const Json result = Json::parse(r.Out);
  EXPECT_EQ(result["files"].size(), 45u);
  EXPECT_FALSE(result.contains("offset"));
  EXPECT_FALSE(result.contains("truncated"));
}

TEST_F(AcrsAuditInProcess, AReportThatAppearsMeanwhileIsLeftAlone) {
  const std::string report = folder_ / "r.json";
  // The hook creates the report after the early check has passed, so the write itself must notice
  // the file. That ends in an IOException with exit 1, where the early check gives exit 2.
  AcrsAudit::testing::BeforeReportWrite = [](const std::string& path) { WriteBytes(path, "theirs"); };
  const auto r = testing::DispatchInProcess({"acrs", "audit", folder_ / "*.csv", "--report", report});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Err, "tovc: IOException: レポートのファイルが既にあります（上書きしません）: " + report + "\n");
  EXPECT_EQ(ReadBytes(report), "theirs");
}

}  // namespace
}  // namespace tovc
