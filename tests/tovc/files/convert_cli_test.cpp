// convert and check through the built program: refusals before anything is
// read, the judgement of a file without a reference, naming, per-file
// outcomes, a real conversion over the sample pack and the "--log" record.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/CommitJournal.h"
#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::CliEnvironment;
using testing::HasSamplePack;
using testing::Lines;
using testing::ReadBytes;
using testing::RunResult;
using testing::WriteBytes;

// Runs the built program against a temporary working folder and compares its exit code, printed
// text, JSON and the files it leaves. A test starts from the a.csv that SetUp writes, adds its own
// inputs with Write, calls Run, and inspects the result through Parse, Lines, ReadBytes, Exists or
// Tree. The exit codes tell the outcomes apart: 0 when the files succeeded, 1 when nothing
// succeeded or an exception ended the run, 2 for a refused command line, 3 for missing parameters
// and 5 for a mix of success and failure. Tests that write real conversions skip without the
// sample pack; the rest use check, dry runs or runs that stop before writing.
constexpr const char* kInput = testing::kPlaneCsv;

// GoogleTest builds a new fixture object for each test, so env_ and the a.csv from SetUp are set
// up again each time. Patterns such as "*" and the lists compared with Tree() must therefore count
// a.csv in.
class ConvertCliTest : public ::testing::Test {
 protected:
  void SetUp() override { Write("a.csv", kInput); }

  std::string W() const { return env_.Work(); }
  std::string Path(const std::string& name) const { return W() + "/" + name; }
  // The parent folders are created first, so a name such as "x/a.csv" needs no separate setup. For
  // a plain "a.csv" the parent is the working folder itself and the call changes nothing.
  void Write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    WriteBytes(Path(name), text);
  }
  bool Exists(const std::string& name) const {
    // lstat does not follow links, so a dangling symbolic link still counts as existing. A test
    // that expects a name to be absent would then fail instead of overlooking the link.
    struct stat st {};
    return ::lstat(Path(name).c_str(), &st) == 0;
  }
  // File arguments are given relative to the working folder, while per-file results name them by
  // full path. That is why expectations compare against Path(name) although the arguments hold the
  // bare name.
  RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const {
    return env_.Run(args, env);
  }
  // ordered_json keeps keys in the order they were printed. The tests rely on this when they
  // compare key lists or dump() strings; a plain json object would sort the keys and hide a
  // changed order.
  static nlohmann::ordered_json Parse(const std::string& text) { return nlohmann::ordered_json::parse(text); }
  // Every entry under the working folder, sorted.
  std::vector<std::string> Tree() const {
    // Folders are listed as well as files, at any depth and with names that start with a dot, so a
    // leftover temporary file or an empty output folder breaks an expectation built on this list.
    // Directory iteration has no defined order, hence the sort.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(W())) {
      names.push_back(std::filesystem::relative(entry.path(), W()).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  CliEnvironment env_;
};

// ---- check without conversion ----

TEST_F(ConvertCliTest, CheckReportsTheMissingReferenceWithAHint) {
  // Neither a sidecar nor --from gives the reference, so the file is judged incomplete rather than
  // failed. The verdict belongs to stdout; stderr stays empty even though the exit code is not 0.
  const auto r = Run({"check", "a.csv"});
  EXPECT_EQ(r.Exit, 3) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out, "△ " + W() +
                       "/a.csv 足りない情報: 測地系・座標の種類（geographic・plane_rectangular・utm）・系番号（平面直角 1〜19・UTM 51〜56）\n"
                       "    → tovc acrs set " +
                       W() +
                       "/a.csv --crs jgd2011:jp:9（値は例） または --from jgd2011:jp:9\n"
                       "判定のみ（書き出していません）: 成功 0・不足 1・失敗 0\n");

  const auto j = Run({"check", "a.csv", "--json"});
  EXPECT_EQ(j.Exit, 3);
  const auto doc = Parse(j.Out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  // Comparing the whole list pins the key order and also rules out extra keys, so adding a field
  // to the document has to be reflected here.
  EXPECT_EQ(keys, (std::vector<std::string>{"tovc", "command", "exit", "dryRun", "summary", "files"}));
  EXPECT_EQ(doc["command"], "check");
  EXPECT_EQ(doc["exit"], 3);
  EXPECT_EQ(doc["dryRun"], true);
  EXPECT_EQ(doc["summary"].dump(), R"({"ok":0,"missing":1,"failed":0})");
  ASSERT_EQ(doc["files"].size(), 1u);
  const auto& file = doc["files"][0];
  keys.clear();
  for (const auto& [key, value] : file.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "status", "format", "acrs", "missing", "hint"}));
  EXPECT_EQ(file["file"], Path("a.csv"));
  EXPECT_EQ(file["status"], "missing_parameters");
  EXPECT_EQ(file["format"], "csv");
  EXPECT_EQ(file["acrs"], "なし");
  // The zone is not required because a geographic system has none. Its min and max span both
  // ranges in the label, so 30 lies within 1 to 56 yet is neither a plane rectangular zone (1 to
  // 19) nor a UTM zone (51 to 56).
  EXPECT_EQ(file["missing"].dump(),
            R"([{"id":"crs.datum","label":"測地系","type":"enum","values":["Tokyo","JGD2000","JGD2011","JGD2024","WGS84"],"required":true},)"
            R"({"id":"crs.system","label":"座標の種類（geographic・plane_rectangular・utm）","type":"enum","values":["geographic","plane_rectangular","utm"],"required":true},)"
            R"({"id":"crs.zone","label":"系番号（平面直角 1〜19・UTM 51〜56）","type":"integer","min":1,"max":56,"required":false}])");
}

// The hint is a command to paste into a shell, where an unquoted blank would split the path into
// two arguments. In the earlier test the path is expected without quotes.
TEST_F(ConvertCliTest, HintQuotesAPathWithABlank) {
  Write("my dir/a.csv", kInput);
  const auto r = Run({"check", "my dir/a.csv", "--json"});
  EXPECT_EQ(r.Exit, 3);
  EXPECT_EQ(Parse(r.Out)["files"][0]["hint"],
            "tovc acrs set \"" + W() + "/my dir/a.csv\" --crs jgd2011:jp:9（値は例） または --from jgd2011:jp:9");
}

TEST_F(ConvertCliTest, CheckWithAReference) {
  const auto r = Run({"check", "a.csv", "--from", "jgd2011:jp:9"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "✓ " + W() +
                       "/a.csv（csv・入力 jgd2011:jp:9）\n"
                       "    未設定（形式の既定で読みました）: 軸の順序・単位・高さの基準\n"
                       "判定のみ（書き出していません）: 成功 1・不足 0・失敗 0\n");
  const auto j = Run({"check", "a.csv", "--from", "jgd2011:jp:9", "--json"});
  const auto file = Parse(j.Out)["files"][0];
  EXPECT_EQ(file["status"], "ok");
  EXPECT_EQ(file["acrs"], "なし");
  EXPECT_EQ(file["inputCrs"], "jgd2011:jp:9");
  // Values that the reference given by --from does not settle are listed by label, so a reader can
  // see which ones fell back to the format's defaults. They do not lower the status from ok.
  EXPECT_EQ(file["defaults"].dump(), R"(["軸の順序・単位","高さの基準"])");
  // check has no output, so neither the written nor the planned path may appear, and the tree must
  // still hold a.csv alone.
  EXPECT_FALSE(file.contains("output"));
  EXPECT_FALSE(file.contains("plannedOutput"));
  EXPECT_EQ(Tree(), (std::vector<std::string>{"a.csv"}));
}

// ---- naming ----

TEST_F(ConvertCliTest, SameStemsKeepTheirSourceExtension) {
  // a.csv and a.txt would both become a.dxf. The source extension joins the stem to separate them,
  // giving a_csv.dxf and a_txt.dxf, and without --out they are planned beside their inputs.
  Write("a.txt", kInput);
  const auto r = Run({"convert", "a.csv", "a.txt", "--to", "dxf", "--crs", "jgd2011:jp:9", "--from", "jgd2011:jp:9",
                      "--dry-run", "--json"});
  EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
  const auto doc = Parse(r.Out);
  ASSERT_EQ(doc["files"].size(), 2u);
  EXPECT_EQ(doc["files"][0]["plannedOutput"], Path("a_csv.dxf"));
  EXPECT_EQ(doc["files"][1]["plannedOutput"], Path("a_txt.dxf"));
  for (const auto& file : doc["files"]) {
    EXPECT_EQ(file["outputCrs"], "jgd2011:jp:9");
    // The input holds three points with one vertex each, so both counts are 3. A dry run still
    // reports them, which means the file is read and not merely named.
    EXPECT_EQ(file["features"], 3);
    EXPECT_EQ(file["vertices"], 3);
  }
  const auto human =
      Run({"convert", "a.csv", "a.txt", "--to", "dxf", "--crs", "jgd2011:jp:9", "--from", "jgd2011:jp:9", "--dry-run"});
  EXPECT_EQ(Lines(human.Out).at(0), "✓ " + Path("a.csv") + " → " + Path("a_csv.dxf") + "（地物 3・頂点 3）（書き出す予定）");
  EXPECT_EQ(Tree(), (std::vector<std::string>{"a.csv", "a.txt"}));
}

TEST_F(ConvertCliTest, SameNamesInTwoFoldersGetTheirFolderTag) {
  // Here stem and extension are both equal, so a_csv.csv would still collide. The folder name goes
  // in front as a second tag: x/a.csv becomes x_a_csv.csv and y/a.csv becomes y_a_csv.csv.
  Write("x/a.csv", kInput);
  Write("y/a.csv", kInput);
  const auto c = Run({"convert", "x/*.csv", "y/*.csv", "--to", "csv", "--crs", "jgd2011", "--from", "jgd2011:jp:9",
                      "--out", "o", "--dry-run", "--json"});
  EXPECT_EQ(c.Exit, 0) << c.Out << c.Err;
  const auto doc = Parse(c.Out);
  EXPECT_EQ(doc["files"][0]["plannedOutput"], Path("o/x_a_csv.csv"));
  EXPECT_EQ(doc["files"][1]["plannedOutput"], Path("o/y_a_csv.csv"));
  // A dry run must not even create the output folder it plans to use.
  EXPECT_FALSE(Exists("o"));
}

// ---- refusals of planning ----

TEST_F(ConvertCliTest, PlanningRefusals) {
  // The folder has to exist for the case that passes "d" to check: a folder gets its own
  // explanation with suggested patterns, unlike a pattern that matches nothing.
  std::filesystem::create_directories(Path("d"));
  const std::string formats = "csv・sima・kml・kmz・geojson・gpx・gpkg・gfs・shapefile・landxml・dxf・worldfile・las";
  // The expected command is stored per case because the short form carries no command word, yet
  // its JSON error must still report "convert".
  const struct {
    std::vector<std::string> args;
    std::string text;
    std::string command;
  } cases[] = {
      {{"convert", "nomatch/*.csv", "--to", "csv", "--crs", "jgd2011"}, "当たるファイルがありません: nomatch/*.csv", "convert"},
      {{"check", "d"},
       "当たるファイルがありません: d（フォルダです。中のファイルは \"d/*\"、下のフォルダも含めるなら \"d/**\"）",
       "check"},
      {{"a.csv", "csv"}, "短縮形は tovc \"<パターン>\"… <形式> <出力フォルダ> です（tovc --help）", "convert"},
      {{"a.csv", "csv", "o", "--to", "csv"}, "短縮形では --to・--out は使えません（最後の 2 つが形式と出力フォルダ）", "convert"},
      {{"a.csv", "xyz", "o", "--crs", "jgd2011"},
       "最後から 2 番目（xyz）が形式名ではありません。短縮形は tovc \"<パターン>\"… <形式> <出力フォルダ> です（形式は tovc list formats）",
       "convert"},
      {{"convert", "a.csv", "--crs", "jgd2011"}, "出力形式 --to がありません（形式は tovc list formats）", "convert"},
      {{"convert", "--to", "csv"}, "入力ファイル（パターン）がありません（tovc convert --help）", "convert"},
      {{"convert", "a.csv", "--to", "fgd", "--crs", "jgd2011"},
       "fgd（基盤地図情報 GML）は書き出せない形式です（tovc list formats）", "convert"},
      {{"convert", "a.csv", "--to", "csv"},
       "出力の座標系がありません（--crs <座標系> か、座標系の入った --out-acrs <ファイル>。例 "
       "jgd2011:jp:9・jgd2011:jp9・jgd2024:geographic・tokyo:jp:auto・jgd2011:utm:54・epsg:6677）",
       "convert"},
      {{"convert", "a.csv", "--to", "csv", "--crs", "jgd2011", "--jobs", "0"}, "--jobs は 1〜64 の整数です", "convert"},
      {{"convert", "a.csv", "--to", "csv", "--crs", "jgd2011", "--jobs", "65"}, "--jobs は 1〜64 の整数です", "convert"},
      {{"convert", "a.csv", "--to", "csv", "--crs", "jgd2011", "--jobs", "x"}, "--jobs は 1〜64 の整数です", "convert"},
      {{"convert", "a.csv", "--crs", "wgs84", "--merge", "m.csv"},
       "--merge で 1 つにまとめられるのは kml・kmz・geojson・gpx・dxf・sima です（csv はファイルごとに書いてください）",
       "convert"},
      {{"convert", "a.csv", "--crs", "wgs84", "--merge", "m.geojson", "--out", "o"},
       "--merge と --out（出力フォルダ）は一緒に使えません（--merge <まとめて書くファイル>）", "convert"},
      {{"convert", "a.csv", "--crs", "wgs84", "--to", "kml", "--merge", "m.xyz"},
       "--merge のファイルの拡張子から形式が分かりません: m.xyz", "convert"},
      {{"convert", "a.csv", "--crs", "wgs84", "--merge", "m.xyz"}, "形式名が読めません: xyz（書き出せる形式: " + formats + "）",
       "convert"},
      {{"convert", "a.csv", "--crs", "wgs84", "--merge", "m.geojson", "--to", "kml"},
       "--merge のファイルの形式（geojson）が --to（kml）と違います", "convert"},
      {{"check", "a.csv", "--log", "a.csv"}, "--log が入力と同じファイルです。別の名前にしてください: a.csv", "check"},
      {{"check", "a.csv", "--log", "a.csv.acrs"},
       "--log が入力の補足ファイルと同じファイルです。別の名前にしてください: a.csv.acrs", "check"},
      {{"convert", "a.csv", "--to", "csv", "--crs", "jgd2011", "--out", "o", "--log", "o/a.csv"},
       "--log が出力と同じファイルです。別の名前にしてください: o/a.csv", "convert"},
  };
  // Taken after the folder d is made and compared after both runs of each case, so a refusal that
  // created an output folder, a log or a temporary file shows up at the case that caused it.
  const std::vector<std::string> before = Tree();
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    const auto plain = Run(c.args);
    // A refusal is one "tovc: " line on stderr with nothing on stdout. With --json the two swap:
    // the document goes to stdout and stderr stays empty, so a script can parse stdout whatever
    // the outcome.
    EXPECT_EQ(plain.Exit, 2) << line;
    EXPECT_EQ(plain.Out, "") << line;
    EXPECT_EQ(plain.Err, "tovc: " + c.text + "\n") << line;
    std::vector<std::string> withJson = c.args;
    // The flag is appended even to short-form cases, whose last two words are the format and the
    // folder. They must give the same error text, so an option may not be counted among those
    // words.
    withJson.push_back("--json");
    const auto json = Run(withJson);
    EXPECT_EQ(json.Exit, 2) << line;
    EXPECT_EQ(json.Err, "") << line;
    nlohmann::ordered_json expected;
    expected["tovc"] = "1";
    expected["command"] = c.command;
    expected["exit"] = 2;
    expected["error"] = c.text;
    // The whole document is compared, so a refusal must not carry a summary or a files list beside
    // the error.
    EXPECT_EQ(Parse(json.Out), expected) << line;
    EXPECT_EQ(Tree(), before) << line;
  }
}

TEST_F(ConvertCliTest, UnreadableSidecarOptionIsAUsageError) {
  const auto r = Run({"convert", "a.csv", "--to", "csv", "--crs", "jgd2011", "--in-acrs", "nothing.acrs"});
  EXPECT_EQ(r.Exit, 2);
  // The text in the bracket is the reason for the failed read and is left open; the start of the
  // message is what counts.
  EXPECT_TRUE(r.Err.starts_with("tovc: --in-acrs の補足ファイルを読めません: nothing.acrs（")) << r.Err;
  std::filesystem::create_directories(Path("d"));
  // --crs is left out on purpose. The unreadable sidecar has to be reported in place of the
  // missing output system, because that sidecar could have supplied it.
  const auto folder = Run({"convert", "a.csv", "--to", "csv", "--out-acrs", "d"});
  EXPECT_EQ(folder.Exit, 2);
  EXPECT_TRUE(folder.Err.starts_with("tovc: --out-acrs の補足ファイルを読めません: d（")) << folder.Err;
}

TEST_F(ConvertCliTest, JobsAcceptsOneToSixtyFourWithBlanksAndASign) {
  for (const char* jobs : {"64", " +8 ", "1"}) {
    const auto r = Run({"convert", "a.csv", "--to", "csv", "--crs", "jgd2011", "--jobs", jobs});
    // Exit 3 proves the value was accepted: the run got past the option check, which would have
    // given 2, and stopped at a.csv, which has no reference. No real conversion is needed to test
    // the range.
    EXPECT_EQ(r.Exit, 3) << jobs << r.Err;
  }
}

TEST_F(ConvertCliTest, ExistingMergeFileNeedsOverwrite) {
  Write("m.geojson", "{}");
  const auto r = Run({"convert", "a.csv", "--crs", "wgs84", "--merge", "m.geojson"});
  // a.csv has no reference, so reading it would lead to exit 3. Getting 2 shows that the existing
  // merge file is refused before the inputs are judged.
  EXPECT_EQ(r.Exit, 2);
  EXPECT_EQ(r.Err, "tovc: 前からあるので書きません: m.geojson（上書きするときは --overwrite）\n");
  EXPECT_EQ(ReadBytes(Path("m.geojson")), "{}");
  // A dry run writes nothing, so it may name an existing file.
  const auto dry = Run({"convert", "a.csv", "--crs", "wgs84", "--merge", "m.geojson", "--dry-run"});
  // Exit 3 comes from the missing reference in a.csv, so the existing file did not stop the run.
  EXPECT_EQ(dry.Exit, 3) << dry.Err;
}

TEST_F(ConvertCliTest, UndecodableSidecarOptionIsAnUnexpectedError) {
  // The file can be read and is valid JSON, but its top level is an array. That surfaces as an
  // exception with exit 1, unlike the file that cannot be opened, which is a usage error with exit
  // 2.
  Write("bad.acrs", "[]");
  const auto r = Run({"check", "a.csv", "--in-acrs", "bad.acrs"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err,
            "tovc: GeoFileException: ファイルの解析に失敗しました: 補足ファイル .acrs を読めません（補足ファイルの先頭はオブジェクトではありません）\n");
}

// ---- inputs ----

TEST_F(ConvertCliTest, WildcardsSkipCompanionFiles) {
  // The pattern "*" meets these five names besides a.csv and must drop them all. x.ACRS.BAK shows
  // that letter case does not matter, and a.acrs.bak2 that a number may follow the backup ending.
  for (const char* name : {"a.csv.acrs", "a.acrs.bak2", "x.ACRS.BAK", "a.crs.json", "a_ccq.csv"}) Write(name, "{}");
  Write("a_ccq.csv", kInput);
  const auto r = Run({"check", "*", "--json"});
  const auto files = Parse(r.Out)["files"];
  ASSERT_EQ(files.size(), 1u) << r.Out;
  EXPECT_EQ(files[0]["file"], Path("a.csv"));

  // The filter applies to wildcards. A companion named outright is what the user asked for, so it
  // is checked like any other input.
  const auto named = Run({"check", "a_ccq.csv", "--json"});
  const auto namedFiles = Parse(named.Out)["files"];
  ASSERT_EQ(namedFiles.size(), 1u) << named.Out;
  EXPECT_EQ(namedFiles[0]["file"], Path("a_ccq.csv"));
  EXPECT_EQ(namedFiles[0]["format"], "csv");
}

TEST_F(ConvertCliTest, AFileFoundTwiceIsCheckedOnceButTwoFilesDifferingInCaseAreTwo) {
  const auto once = Run({"check", "*.csv", "*.CSV", "--json"});
  EXPECT_EQ(Parse(once.Out)["files"].size(), 1u) << once.Out;

  // This step needs a file system that tells A.csv from a.csv. Removing duplicates by a
  // lower-cased name would merge the two and silently leave one file out of the run.
  Write("A.csv", kInput);
  const auto both = Run({"check", "*.csv", "--json"});
  const auto files = Parse(both.Out)["files"];
  ASSERT_EQ(files.size(), 2u) << both.Out;
  std::vector<std::string> names{files[0]["file"], files[1]["file"]};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{Path("A.csv"), Path("a.csv")}));
}

// ---- per-file outcomes ----

TEST_F(ConvertCliTest, AnUnreadableFileFailsAloneWithItsLogLine) {
  Write("bad.xyz", "x");
  const std::vector<std::string> args{"convert", "a.csv", "bad.xyz", "--to", "csv", "--crs", "jgd2011",
                                      "--from",  "jgd2011:jp:9", "--out", "o", "--dry-run"};
  auto withJson = args;
  withJson.push_back("--json");
  const auto j = Run(withJson);
  // One file succeeds and one fails, which gives 5. The bad file must not stop a.csv from being
  // judged, and the summary counts both.
  EXPECT_EQ(j.Exit, 5) << j.Err;
  const auto doc = Parse(j.Out);
  EXPECT_EQ(doc["summary"].dump(), R"({"ok":1,"missing":0,"failed":1})");
  const std::string error = doc["files"][1]["error"];
  EXPECT_TRUE(error.starts_with(
      "未対応のファイル形式です（.xyz）。対応形式: CSV・SIMA・KML・KMZ・GeoJSON・GPX・GeoPackage・GeoFeatureSet・Shapefile・"
      "J-LandXML・DXF・ワールドファイル・LAS（読み書き）／基盤地図情報・地図XML・GeoTIFF・PLATEAU CityGML・DM（読みのみ）"))
      << error;

  const auto r = Run(args);
  const auto lines = Lines(r.Out);
  const auto failed = std::find(lines.begin(), lines.end(), "✕ " + Path("bad.xyz") + " " + error);
  // Both assertions come before the iterator is used: the first guards against a missing failure
  // line, the second against a failure line with nothing after it, where reading the next element
  // would be undefined.
  ASSERT_NE(failed, lines.end()) << r.Out;
  ASSERT_NE(failed + 1, lines.end()) << r.Out;
  const std::string log = *(failed + 1);
  // Four blanks and the bracket fill positions 0 to 4, eight characters left open fill 5 to 12,
  // and the fixed text starts at 13. The length check keeps substr(13) from throwing on a short
  // line.
  ASSERT_GE(log.size(), 15u) << log;
  EXPECT_EQ(log.substr(0, 5), "    [");
  EXPECT_EQ(log.substr(13), "] ❌ 未対応の拡張子: .xyz");
  EXPECT_EQ(lines.back(), "判定のみ（書き出していません）: 成功 1・不足 0・失敗 1");
}

TEST_F(ConvertCliTest, PerFileOutcomes) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string status;
    std::string error;
  };
  const Case cases[] = {
      {{"--to", "sima", "--crs", "jgd2011"},
       1,
       "failed",
       "sima に書ける座標系が --crs にありません（jgd2011:geographic）。平面直角か UTM を指定してください（例 "
       "jgd2011:jp:9。一覧は tovc list crs --format sima）"},
      {{"--to", "kml", "--crs", "jgd2011:jp:9"}, 0, "ok", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"convert", "a.csv", "--from", "jgd2011:jp:9", "--out", "o", "--dry-run", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = Run(args);
    EXPECT_EQ(r.Exit, c.exit) << r.Out << r.Err;
    const auto file = Parse(r.Out)["files"][0];
    EXPECT_EQ(file["status"], c.status);
    // An empty expected error means the field is not looked at; for such a case the status carries
    // the check.
    if (!c.error.empty()) {
      EXPECT_EQ(file["error"], c.error);
    }
  }
  const auto kml = Run({"convert", "a.csv", "--from", "jgd2011:jp:9", "--out", "o", "--dry-run", "--json", "--to",
                        "kml", "--crs", "jgd2011:jp:9"});
  const auto file = Parse(kml.Out)["files"][0];
  // KML replaces the requested system instead of failing. The result therefore has to name the
  // system really used and carry a warning, or the user would believe the output is in zone 9.
  EXPECT_EQ(file["outputCrs"], "wgs84:geographic");
  EXPECT_EQ(file["warnings"].dump(),
            R"(["KML は WGS84 の緯度経度でしか書けないので、--crs jgd2011:jp:9 ではなく WGS84 で書きます"])");

  // Without --out the result lands beside the input under the same name, so a.csv would overwrite
  // itself. This is caught per file, and already in a dry run.
  const auto same = Run({"convert", "a.csv", "--from", "jgd2011:jp:9", "--dry-run", "--json", "--to", "csv", "--crs",
                         "jgd2011"});
  EXPECT_EQ(same.Exit, 1);
  EXPECT_EQ(Parse(same.Out)["files"][0]["error"], "出力が入力と同じファイルになります。--out で別のフォルダを指定してください");
  EXPECT_EQ(Tree(), (std::vector<std::string>{"a.csv"}));
}

TEST_F(ConvertCliTest, ManyFilesOnEightWorkersStayInInputOrder) {
  std::vector<std::string> expected;
  for (int i = 1; i <= 50; ++i) {
    // The zero padding makes name order equal number order: without it f10.csv would sort before
    // f2.csv and the expected list would be wrong. The pattern f*.csv also keeps a.csv out.
    const std::string name = std::string("f") + (i < 10 ? "0" : "") + std::to_string(i) + ".csv";
    Write(name, kInput);
    expected.push_back(Path(name));
  }
  const auto r = Run({"convert", "f*.csv", "--to", "csv", "--crs", "jgd2011", "--from", "jgd2011:jp:9", "--out", "o",
                      "--jobs", "8", "--dry-run", "--json"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const auto doc = Parse(r.Out);
  std::vector<std::string> listed;
  for (const auto& file : doc["files"]) listed.push_back(file["file"]);
  // Eight workers may finish in any order, so results have to be put back in input order before
  // they are printed.
  EXPECT_EQ(listed, expected);
}

// ---- merge (dry run) ----

TEST_F(ConvertCliTest, MergePlan) {
  // --to is left out, so the format is taken from the extension of the merge file.
  const auto r = Run({"convert", "a.csv", "--merge", "m.geojson", "--crs", "wgs84", "--from", "jgd2011:jp:9",
                      "--dry-run", "--json"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const auto doc = Parse(r.Out);
  const auto file = doc["files"][0];
  EXPECT_EQ(file["mergedInto"], Path("m.geojson"));
  // With --merge a file has no output of its own; mergedInto takes the place of plannedOutput, and
  // the totals move to the "merged" object at the end of the document.
  EXPECT_FALSE(file.contains("plannedOutput"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"tovc", "command", "exit", "dryRun", "summary", "files", "merged"}));
  EXPECT_EQ(doc["merged"].dump(),
            R"({"plannedOutput":")" + Path("m.geojson") + R"(","format":"geojson","files":1,"features":3})");

  const auto human =
      Run({"convert", "a.csv", "--merge", "m.geojson", "--crs", "wgs84", "--from", "jgd2011:jp:9", "--dry-run"});
  const auto lines = Lines(human.Out);
  EXPECT_EQ(lines.at(0), "✓ " + Path("a.csv") + "（csv・入力 jgd2011:jp:9）");
  // size() is unsigned, so with fewer than two lines the subtraction below would wrap to a huge
  // index. The assertion stops the test first.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "判定のみ（書き出していません）: 成功 1・不足 0・失敗 0");
  EXPECT_EQ(lines.back(), "まとめて書く予定: " + Path("m.geojson") + "（1 ファイル・地物 3）");
  EXPECT_EQ(Tree(), (std::vector<std::string>{"a.csv"}));
}

TEST_F(ConvertCliTest, MergeWithNothingConverted) {
  Write("bad.xyz", "x");
  // The sole input fails, so there is nothing to merge. The reason stands in the "merged" object
  // as well as in the per-file result, and the run exits with 1.
  const auto r = Run({"convert", "bad.xyz", "--merge", "m.geojson", "--crs", "wgs84", "--dry-run", "--json"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(Parse(r.Out)["merged"]["error"], "まとめる地物がありません（変換できたファイルがありません）");
  const auto human = Run({"convert", "bad.xyz", "--merge", "m.geojson", "--crs", "wgs84", "--dry-run"});
  EXPECT_EQ(human.Exit, 1);
  EXPECT_EQ(Lines(human.Out).back(), "✕ まとめて書けませんでした: まとめる地物がありません（変換できたファイルがありません）");
  // A real run without a converted file leaves no temporary folder.
  const auto real = Run({"convert", "bad.xyz", "--merge", "m.geojson", "--crs", "wgs84"});
  EXPECT_EQ(real.Exit, 1);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"a.csv", "bad.xyz"}));
}

// ---- the log ----

TEST_F(ConvertCliTest, LogThatCannotBeWrittenLeavesTheExitCode) {
  // "file" is a regular file, so no folder file/sub can be created and writing the log must fail.
  // The exit code stays 3, the verdict on a.csv, and the log problem is one extra line on stderr.
  Write("file", "x");
  const auto r = Run({"check", "a.csv", "--log", "file/sub/run.csv"});
  EXPECT_EQ(r.Exit, 3);
  ASSERT_TRUE(r.Err.starts_with("tovc: 記録を書けませんでした: file/sub/run.csv（")) << r.Err;
  EXPECT_TRUE(r.Err.ends_with("）\n")) << r.Err;
  EXPECT_EQ(testing::CountLines(r.Err), 1);
}

TEST_F(ConvertCliTest, CheckLogRowOfAMissingFile) {
  const auto r = Run({"check", "a.csv", "--log", "logs/run.csv"});
  EXPECT_EQ(r.Exit, 3);
  // The file starts with a UTF-8 byte order mark. Of the twelve columns, those without a value
  // stay empty but keep their commas. The missing ids are joined by blanks so that they fit one
  // column, and crs.zone is listed although it is not strictly required.
  EXPECT_EQ(ReadBytes(Path("logs/run.csv")),
            "\xEF\xBB\xBF入力,形式,使った.acrs,入力座標系,出力座標系,地物数,頂点数,結果,不足項目,メッセージ,座標なし頂点数,高さ空欄数\n" + Path("a.csv") +
                ",csv,なし,,,,,missing_parameters,crs.datum crs.system crs.zone,,,\n");
}

// ---- a real conversion over the sample pack ----

TEST_F(ConvertCliTest, RealConversionSkipsExistingOutputsAndLogs) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  const std::vector<std::string> args{"convert", "a.csv", "--to", "csv", "--crs", "jgd2011:geographic",
                                      "--from", "jgd2011:jp:9", "--out", "o"};
  const auto first = Run(args);
  ASSERT_EQ(first.Exit, 0) << first.Out << first.Err;
  EXPECT_EQ(Lines(first.Out).at(0),
            "✓ " + Path("a.csv") + " → " + Path("o/a.csv") + "（地物 3・頂点 3・CCQ -/-（補正なし））");
  EXPECT_TRUE(Exists("o/a.csv"));
  EXPECT_TRUE(Exists("o/a.csv.acrs"));
  EXPECT_FALSE(Exists("o/a_ccq.csv"));
  // The origin of zone 9 is 36° N, 139° 50′ E.
  std::string p1;
  for (const auto& line : Lines(ReadBytes(Path("o/a.csv")))) {
    // P1 lies at the zone's origin, so its expected position follows from the definition: latitude
    // 36 and longitude 139 + 50/60 = 139.833333333.
    if (line.starts_with("P1,")) p1 = line;
  }
  EXPECT_NE(p1.find("36.000000000"), std::string::npos) << p1;
  EXPECT_NE(p1.find("139.833333333"), std::string::npos) << p1;

  // The same command again finds both the data file and its sidecar in place. Neither is replaced
  // without --overwrite, and the message names the two together.
  const auto again = Run(args);
  EXPECT_EQ(again.Exit, 1);
  const auto lines = Lines(again.Out);
  EXPECT_EQ(lines.at(0), "✕ " + Path("a.csv") + " 前からあるので書きませんでした: a.csv・a.csv.acrs（上書きするときは --overwrite）");
  EXPECT_EQ(lines.back(), "成功 0・不足 0・失敗 1");

  Write("b.csv", kInput);
  auto withB = args;
  // Position 2 is just after "convert" and "a.csv", so b.csv joins the inputs. a.csv is still
  // blocked by its existing output while b.csv is written, which gives the mixed exit code 5.
  withB.insert(withB.begin() + 2, "b.csv");
  EXPECT_EQ(Run(withB).Exit, 5);
  auto overwrite = withB;
  overwrite.push_back("--overwrite");
  EXPECT_EQ(Run(overwrite).Exit, 0);

  auto csvLog = args;
  // The extension chooses the log format whatever its case: run.CSV holds a table and run.JSON the
  // same document as stdout. For a converted file the message column holds the output path.
  csvLog.insert(csvLog.end(), {"--overwrite", "--log", "run.CSV"});
  ASSERT_EQ(Run(csvLog).Exit, 0);
  EXPECT_EQ(ReadBytes(Path("run.CSV")),
            "\xEF\xBB\xBF入力,形式,使った.acrs,入力座標系,出力座標系,地物数,頂点数,結果,不足項目,メッセージ,座標なし頂点数,高さ空欄数\n" + Path("a.csv") +
                ",csv,なし,jgd2011:jp:9,jgd2011:geographic,3,3,ok,," + Path("o/a.csv") + ",0,0\n");

  auto jsonLog = args;
  jsonLog.insert(jsonLog.end(), {"--overwrite", "--json", "--log", "run.JSON"});
  const auto logged = Run(jsonLog);
  ASSERT_EQ(logged.Exit, 0);
  // The log holds the document without a final line break, while stdout ends with one, hence the
  // added newline.
  EXPECT_EQ(logged.Out, ReadBytes(Path("run.JSON")) + "\n");
}

TEST_F(ConvertCliTest, ShortForm) {
  // The last two plain words are the format and the output folder and those before them are
  // inputs; options may follow. The result has to match what the long form with --to and --out
  // would plan.
  const auto r = Run({"a.csv", "csv", "o", "--crs", "jgd2011", "--from", "jgd2011:jp:9", "--dry-run", "--json"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const auto doc = Parse(r.Out);
  EXPECT_EQ(doc["command"], "convert");
  EXPECT_EQ(doc["files"][0]["plannedOutput"], Path("o/a.csv"));
  EXPECT_EQ(doc["files"][0]["outputCrs"], "jgd2011:geographic");
  EXPECT_FALSE(Exists("o"));
}

TEST_F(ConvertCliTest, OutputSidecarOptions) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  // The output reference and the encoding come from the "--out-acrs" sidecar.
  Write("out.acrs", R"({"crs":{"datum":"JGD2011","system":"geographic"},"encoding":"shift-jis"})");
  const auto r = Run({"convert", "a.csv", "--to", "csv", "--out-acrs", "out.acrs", "--from", "jgd2011:jp:9", "--out",
                      "o", "--json"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  const auto file = Parse(r.Out)["files"][0];
  EXPECT_EQ(file["outputCrs"], "jgd2011:geographic");
  EXPECT_EQ(file["acrsOutput"], Path("o/a.csv.acrs"));
  // The sidecar option spells the encoding "shift-jis", while the written sidecar carries the name
  // "Shift_JIS". Finding it there shows that the encoding was taken over along with the coordinate
  // system.
  EXPECT_NE(ReadBytes(Path("o/a.csv.acrs")).find("Shift_JIS"), std::string::npos) << ReadBytes(Path("o/a.csv.acrs"));

  // A second output folder is used because o/a.csv already exists and would block this run without
  // --overwrite.
  const auto bare = Run({"convert", "a.csv", "--to", "csv", "--crs", "jgd2011", "--from", "jgd2011:jp:9", "--out",
                         "p", "--no-out-acrs", "--json"});
  ASSERT_EQ(bare.Exit, 0) << bare.Out << bare.Err;
  EXPECT_FALSE(Parse(bare.Out)["files"][0].contains("acrsOutput"));
  EXPECT_TRUE(Exists("p/a.csv"));
  EXPECT_FALSE(Exists("p/a.csv.acrs"));
}

// A data file written without a sidecar takes the old sidecar of its name
// with the old file, saying so; the sidecar of its stem may be another
// file's and stays. The merge file does the same.
TEST_F(ConvertCliTest, AnOlderSidecarNeverStaysBesideAFileWrittenWithoutOne) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  const std::string said = "前からあった補足ファイル ";
  const std::string why =
      " を消しました（今回は補足ファイルを書いていないので、別の変換の座標系が新しいファイルに付いたままにならないように）";
  Write("p/a.csv", "old output");
  Write("p/a.csv.acrs", R"({"crs":{"datum":"Tokyo","system":"geographic"}})");
  // Two old sidecars stand beside the output: a.csv.acrs carries the full file name and must go,
  // while a.acrs carries just the stem and could equally describe a.txt, so it must survive.
  Write("p/a.acrs", R"({"crs":{"datum":"Tokyo","system":"geographic"}})");
  const auto r = Run({"convert", "a.csv", "--to", "csv", "--crs", "jgd2011", "--from", "jgd2011:jp:9", "--out", "p",
                      "--no-out-acrs", "--overwrite", "--json"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  EXPECT_NE(ReadBytes(Path("p/a.csv")), "old output");
  EXPECT_FALSE(Exists("p/a.csv.acrs"));
  EXPECT_TRUE(Exists("p/a.acrs"));
  const auto warnings = Parse(r.Out)["files"][0]["warnings"];
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), said + "a.csv.acrs" + why), warnings.end()) << r.Out;

  Write("m.geojson", "old merge file");
  Write("m.geojson.acrs", R"({"crs":{"datum":"Tokyo","system":"geographic"}})");
  const auto merged = Run({"convert", "a.csv", "--crs", "wgs84", "--from", "jgd2011:jp:9", "--merge", "m.geojson",
                           "--overwrite"});
  ASSERT_EQ(merged.Exit, 0) << merged.Out << merged.Err;
  EXPECT_NE(ReadBytes(Path("m.geojson")), "old merge file");
  EXPECT_FALSE(Exists("m.geojson.acrs"));
  // In the plain output the warning follows the merge line directly, indented by four blanks, so
  // it reads as part of the merge and not of an input file.
  EXPECT_NE(merged.Out.find("まとめて書きました: " + Path("m.geojson") + "（1 ファイル・地物 3）\n    ⚠️ " + said +
                            "m.geojson.acrs" + why + "\n"),
            std::string::npos)
      << merged.Out;
}

// A merge folder that a killed merge left is removed by the next merge into
// that folder; one whose run is alive, or one merely looking alike, stays.
TEST_F(ConvertCliTest, NextMergeRemovesTheFolderOfAKilledMerge) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  const std::string hex = "0123456789ab";
  // A merge folder's name holds a process id, that process's start time and twelve hex digits.
  // INT_MAX is far above the ids Linux hands out, so this folder counts as left by a dead run.
  const std::string dead = ".tovc-merge-" + std::to_string(INT_MAX) + "-1-" + hex;
  const auto start = support::CommitJournal::ProcessStartTime(::getpid());
  ASSERT_TRUE(start.has_value());
  // The test process itself plays the living run, so its id and real start time are used. The
  // start time matters because an id can be reused: the id alone would not prove that the run
  // which made the folder is still going.
  const std::string alive = ".tovc-merge-" + std::to_string(::getpid()) + "-" + std::to_string(*start) + "-" + hex;
  const std::string lookAlike = ".tovc-merge-" + hex;
  // A start time beyond 64 bits is no name of ours, never a failure.
  const std::string overflowing = ".tovc-merge-1-99999999999999999999-" + hex;
  for (const std::string& folder : {dead, alive, lookAlike, overflowing}) Write(folder + "/a.geojson", "converted");
  const auto r = Run({"convert", "a.csv", "--crs", "wgs84", "--from", "jgd2011:jp:9", "--merge", "m.geojson",
                      "--json"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  EXPECT_FALSE(Exists(dead));
  EXPECT_TRUE(Exists(alive + "/a.geojson"));
  EXPECT_TRUE(Exists(lookAlike + "/a.geojson"));
  EXPECT_TRUE(Exists(overflowing + "/a.geojson"));
  EXPECT_EQ(Parse(r.Out)["merged"]["warnings"][0], "中断されたまとめ書きの作業フォルダを消しました: " + Path(dead));
}

TEST_F(ConvertCliTest, ParallelWorkersWriteWhatOneWorkerWrites) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  for (int i = 1; i <= 6; ++i) Write("in/f" + std::to_string(i) + ".csv", kInput);
  // The run is repeated with one and with four workers into separate folders, o1 and o4, so
  // neither blocks the other and the files can be compared byte for byte.
  for (const char* jobs : {"1", "4"}) {
    const auto r = Run({"convert", "in/*.csv", "--to", "csv", "--crs", "jgd2024:geographic,jgd2011:jp:9", "--from",
                        "tokyo:jp:9", "--out", std::string("o") + jobs, "--jobs", jobs});
    ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  }
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "/f" + std::to_string(i) + ".csv";
    EXPECT_EQ(ReadBytes(Path("o4" + name)), ReadBytes(Path("o1" + name))) << name;
    // All six inputs have the same content, so their outputs must match too. This catches state
    // carried from one file to the next within a single worker, which comparing o4 with o1 alone
    // could miss.
    EXPECT_EQ(ReadBytes(Path("o1" + name)), ReadBytes(Path("o1/f1.csv"))) << name;
  }
}

}  // namespace
}  // namespace tovc
