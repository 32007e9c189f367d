// convert and check in-process: the small texts (quoting, CSV fields,
// missing items), the result lines and JSON, the log record, the merge, and
// what happens to a run when one file's conversion raises an error.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/GeoFileIO.h"
#include "geodata/CrsSidecarIO.h"
#include "geodata/GeoFileException.h"
#include "session/FileConversionSession.h"
#include "support/IOException.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/UsageException.h"
#include "tovc/files/FileCommands.h"
#include "tovc/program/Program.h"

namespace tovc {
namespace {

using ConvertCommand::FileResult;
using geodata::CoordRef;
using geodata::Datum;
using geodata::Zone;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::StderrCatcher;
using testing::WriteBytes;

// Holds three points and no coordinate system of its own, so a run on it reports missing
// parameters unless a reference comes from an option or a sidecar.
constexpr const char* kInput = testing::kPlaneCsv;

// ---- small texts ----

TEST(ConvertTextsTest, QuoteOnlyTextsWithBlanks) {
  // A space or a tab brings on the quotes. An empty text stays empty and does not become a pair of
  // quotes.
  EXPECT_EQ(ConvertCommand::Quote("/w/a.csv"), "/w/a.csv");
  EXPECT_EQ(ConvertCommand::Quote("/w/my dir/a.csv"), "\"/w/my dir/a.csv\"");
  EXPECT_EQ(ConvertCommand::Quote("a\tb"), "\"a\tb\"");
  EXPECT_EQ(ConvertCommand::Quote(""), "");
}

TEST(ConvertTextsTest, CsvFields) {
  // A comma, a double quote or a line break makes a field quoted, and quotes inside are doubled:
  // say "x" becomes "say ""x""". A semicolon is no separator here and changes nothing.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},        {"", ""},
      {"a,b", "\"a,b\""},        {"say \"x\"", "\"say \"\"x\"\"\""},
      {"two\nlines", "\"two\nlines\""}, {"semi;colon", "semi;colon"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertCommand::Csv(c.in), c.out) << c.in;
}

TEST(ConvertTextsTest, MissingItems) {
  FileResult result;
  ConvertCommand::AddMissing(result);
  ASSERT_EQ(result.Missing.size(), 3u);
  Json all = Json::array();
  // Only the id and the label are stored in the result. The type, the allowed values and the
  // required flag are looked up from the id when the JSON is made. The zone is optional because
  // geographic coordinates have none, and its range of 1 to 56 spans both plane and UTM zones.
  for (const auto& [id, label] : result.Missing) all.push_back(ConvertCommand::MissingJson(id, label));
  EXPECT_EQ(all.dump(),
            R"([{"id":"crs.datum","label":"測地系","type":"enum","values":["Tokyo","JGD2000","JGD2011","JGD2024","WGS84"],"required":true},)"
            R"({"id":"crs.system","label":"座標の種類（geographic・plane_rectangular・utm）","type":"enum","values":["geographic","plane_rectangular","utm"],"required":true},)"
            R"({"id":"crs.zone","label":"系番号（平面直角 1〜19・UTM 51〜56）","type":"integer","min":1,"max":56,"required":false}])");
}

TEST(ConvertTextsTest, HintGuessesFromTheRawValues) {
  ScratchFolder folder;
  // The guess rests on the size of the numbers: 35.5 and 139.5 read as degrees, 3950000 and 450000
  // as UTM, smaller metre values as plane coordinates. Values that fit none of them give a
  // placeholder, while a file without numbers gets the plane example. The zone cannot be told from
  // the values, and the message itself calls the value an example.
  const struct {
    const char* text;
    const char* guess;
  } cases[] = {
      {"name,X,Y\nP1,-35000.5,-12000.25\n", "jgd2011:jp:9"},
      {"name,N,E\nP1,3950000.0,450000.0\n", "jgd2011:utm:54"},
      {"name,lat,lon\nP1,35.5,139.5\n", "jgd2011:geographic"},
      {"name,a,b\nP1,99999999,99999999\n", "<座標系>"},
      {"no numbers here\n", "jgd2011:jp:9"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = folder / ("f" + std::to_string(n++) + ".csv");
    WriteBytes(path, c.text);
    EXPECT_EQ(ConvertCommand::MakeHint(path, {}),
              "tovc acrs set " + path + " --crs " + c.guess + "（値は例） または --from " + c.guess)
        << c.text;
  }
}

TEST(ConvertTextsTest, ExitCodes) {
  // A failure outranks missing parameters. With at least one success it gives 5, without any it
  // gives 1, so {0, 3, 1} ends in 1 and {2, 1, 1} in 5. Missing parameters without a failure give
  // 3, even next to successes.
  const struct {
    int ok, missing, failed, exit;
  } cases[] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 1, 0, 3}, {2, 1, 0, 3}, {0, 0, 1, 1},
               {0, 3, 1, 1}, {1, 0, 1, 5}, {2, 1, 1, 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertCommand::ExitCodeOf({c.ok, c.missing, c.failed}), c.exit) << c.ok << c.missing << c.failed;
  }
  // A file skipped because its output exists counts as failed, so these four results give 1 ok, 1
  // missing and 2 failed.
  std::vector<FileResult> results(4);
  results[0].Status = "ok";
  results[1].Status = "missing_parameters";
  results[2].Status = "skipped_exists";
  results[3].Status = "failed";
  const auto counts = ConvertCommand::CountResults(results);
  EXPECT_EQ(counts.Ok, 1);
  EXPECT_EQ(counts.Missing, 1);
  EXPECT_EQ(counts.Failed, 2);
}

// ---- result lines and JSON ----

std::string Printed(const std::vector<FileResult>& results, bool dryRun) {
  std::ostringstream out;
  // Has to live until the text is read: everything PrintHuman writes goes into the stream only
  // while this object exists.
  auto restore = TovcConsole::Redirect(out);
  ConvertCommand::PrintHuman(results, ConvertCommand::CountResults(results), dryRun);
  return out.str();
}

TEST(ConvertResultsTest, FailedLinesShowTheStampedErrorAndWarningLines) {
  // The status is not set because a new FileResult starts out as "failed".
  FileResult failed;
  failed.Input = "/w/b.csv";
  failed.Error = "読めませんでした（x）";
  // A log line is shown only if its mark stands at the start or right after the time stamp. The
  // first line has no mark and the last one has it in mid-sentence, so both are left out.
  failed.Log = {"[10:11:12] ファイル読み込み開始: b.csv", "[10:11:12] ❌ 未対応の拡張子: .xyz",
                "[10:11:13] ⚠️ 注意", "❌ 印のない行", "[10:11:14] 後ろに ❌ がある行"};
  EXPECT_EQ(Printed({failed}, false), "✕ /w/b.csv 読めませんでした（x）\n"
                                      "    [10:11:12] ❌ 未対応の拡張子: .xyz\n"
                                      "    [10:11:13] ⚠️ 注意\n"
                                      "    ❌ 印のない行\n"
                                      "成功 0・不足 0・失敗 1\n");
}

TEST(ConvertResultsTest, OkLines) {
  FileResult written;
  written.Input = "/w/a.csv";
  written.Status = "ok";
  written.Output = "/w/o/a.csv";
  written.Features = 3;
  written.Vertices = 4;
  written.CcqText = "CCQ 8/8";
  written.Warnings = {"w1", "w2"};
  // Has no output path, so its line gives the format and the input reference instead of an arrow
  // and counts, and lacks the note about planned writing even in a dry run.
  FileResult checked;
  checked.Input = "/w/c.csv";
  checked.Status = "ok";
  checked.Format = "csv";
  checked.InputCrs = "tokyo:jp:9";
  checked.Defaults = {"軸の順序・単位", "高さの基準"};
  FileResult missing;
  missing.Input = "/w/m.csv";
  missing.Status = "missing_parameters";
  // Two items share one label on purpose: the printed line names each label once.
  missing.Missing = {{"crs.datum", "測地系"}, {"x", "測地系"}};
  EXPECT_EQ(Printed({written, checked, missing}, true),
            "✓ /w/a.csv → /w/o/a.csv（地物 3・頂点 4・CCQ 8/8）（書き出す予定）\n"
            "    ⚠️ w1\n"
            "    ⚠️ w2\n"
            "✓ /w/c.csv（csv・入力 tokyo:jp:9）\n"
            "    未設定（形式の既定で読みました）: 軸の順序・単位・高さの基準\n"
            "△ /w/m.csv 足りない情報: 測地系\n"
            "判定のみ（書き出していません）: 成功 2・不足 1・失敗 0\n");
}

TEST(ConvertResultsTest, FileJsonOrderAndNames) {
  // The fields are filled in another order than the keys come out, since the order of the JSON is
  // fixed by FileJson and is part of what callers see.
  FileResult r;
  r.Input = "/w/a.csv";
  r.Status = "ok";
  r.Log = {"l"};
  r.Error = "e";
  r.Warnings = {"w"};
  r.Defaults = {"d"};
  r.Hint = "h";
  // The JSON name is built from the version, "pos2jgd 202607". The label given here does not
  // appear in it.
  r.Pos2jgd = engine::Pos2JgdChoice{"202607", "ラベル", "期間", "既定", std::nullopt};
  r.CcqText = "CCQ";
  r.Vertices = 2;
  r.Features = 1;
  r.OutputCrs = "o";
  r.InputCrs = "i";
  r.Acrs = "なし";
  r.AcrsOutput = "/w/a.csv.acrs";
  r.CcqOutput = "/w/a_ccq.csv";
  r.MergedInto = "/w/m.geojson";
  r.Output = "/w/o.csv";
  r.Format = "csv";
  r.Missing = {{"crs.zone", "z"}};
  const Json written = ConvertCommand::FileJson(r, false);
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "status", "format", "output", "mergedInto", "ccqOutput",
                                            "acrsOutput", "acrs", "inputCrs", "outputCrs", "features", "vertices",
                                            "ccq", "pos2jgd", "missing", "hint", "defaults", "warnings", "error",
                                            "log"}));
  EXPECT_EQ(written["pos2jgd"].dump(),
            R"({"version":"202607","name":"pos2jgd 202607","validPeriod":"期間","source":"既定"})");
  // A dry run puts the same path under another key, so that a reader cannot take a planned file
  // for a written one.
  const Json planned = ConvertCommand::FileJson(r, true);
  EXPECT_TRUE(planned.contains("plannedOutput"));
  EXPECT_FALSE(planned.contains("output"));

  // Items that are not set leave no key at all, neither null nor an empty text. Only the file and
  // its status are always there.
  FileResult bare;
  bare.Input = "/w/x";
  EXPECT_EQ(ConvertCommand::FileJson(bare, true).dump(), R"({"file":"/w/x","status":"failed"})");
}

TEST(ConvertResultsTest, LogRecordAsJsonOrCsv) {
  ScratchFolder folder;
  FileResult r;
  // The comma in the name and the quotes in the error make the CSV row below depend on proper
  // quoting.
  r.Input = folder / "a,b.csv";
  r.Status = "failed";
  r.Format = "csv";
  r.Output = "/planned";
  r.Error = "say \"no\"";
  const std::vector<FileResult> results{r};
  const Json document = ConvertCommand::ToJson("convert", 1, results, ConvertCommand::CountResults(results), false);

  // The extension picks the format without regard to letter case, so ".Json" gives JSON. The
  // folder "deep" is not made beforehand: WriteLog has to create it.
  const std::string json = folder / "deep/run.Json";
  ConvertCommand::WriteLog(json, document, results);
  EXPECT_EQ(ReadBytes(json), JsonOut::Serialize(document));

  // Any extension tried other than JSON gives CSV, here ".txt". The text starts with the UTF-8
  // byte order mark, and the row keeps all twelve columns. Unset counts stay blank instead of
  // becoming 0, and the output path has no column.
  const std::string csv = folder / "run.txt";
  ConvertCommand::WriteLog(csv, document, results);
  EXPECT_EQ(ReadBytes(csv), "\xEF\xBB\xBF入力,形式,使った.acrs,入力座標系,出力座標系,地物数,頂点数,結果,不足項目,メッセージ,座標なし頂点数,高さ空欄数\n\"" +
                                folder / "a,b.csv" + "\",csv,,,,,,failed,,\"say \"\"no\"\"\",,\n");
}

// ---- merge ----

// Results of two converted files whose result sets hold one feature each.
std::vector<FileResult> TwoConverted(const std::vector<CoordRef>& first, const std::vector<CoordRef>& second) {
  // Imitates the state just before a merge: each file has a result set in memory and an output
  // path in a temporary folder. Nothing is written at those paths. The references are given per
  // file so that a test can make them agree or differ.
  std::vector<FileResult> results(2);
  int n = 0;
  for (FileResult& r : results) {
    r.Input = "/w/" + std::to_string(n) + ".csv";
    r.Status = "ok";
    r.Output = "/w/.tovc-merge-x/" + std::to_string(n) + ".geojson";
    r.AcrsOutput = r.Output;
    r.Features = 1;
    geodata::ConversionResultSet set;
    set.OutputRefs = n == 0 ? first : second;
    set.Features.resize(1);
    set.Headers = {std::to_string(n)};
    r.ResultSet = set;
    ++n;
  }
  return results;
}

// Stands in for the GeoJSON writer: the header texts of the features'
// sets are not kept, so it writes the feature count and the file name.
class StandInWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = formats::GeoFileIO::RegisterExternal(
        geodata::GeoFileFormat::Geojson, [](support::BytesView) { return geodata::GeoFeatureSet{}; },
        [](const geodata::ConversionResultSet& results, const geodata::FileWriteOptions& options) {
          // The file name is the switch for a failing writer, so a test can choose the failure
          // through the path it merges into.
          if (options.OutputFileName == "fail.geojson") {
            throw geodata::GeoFileException(geodata::GeoFileErrorKind::NothingWritable, "");
          }
          const std::string text = std::to_string(results.Features.size()) + " " + options.SourceStem + " " +
                                   options.OutputFileName + " " + options.EncodingLabel;
          return support::Bytes(text.begin(), text.end());
        });
  }
  void TearDown() override { formats::GeoFileIO::Restore(geodata::GeoFileFormat::Geojson, saved_); }

  formats::GeoFileIO::Entry saved_;
  ScratchFolder folder_;
};

TEST_F(StandInWriter, MergeWritesAllFeaturesThroughAReplacement) {
  const CoordRef wgs{Datum::Wgs84, Zone::Geographic};
  // Both files need the same output references, otherwise Merge refuses before it writes.
  auto results = TwoConverted({wgs}, {wgs});
  const std::string path = folder_ / "out/m.geojson";
  std::filesystem::create_directories(folder_ / "out");
  // An existing target with a mode of its own shows that the replacement takes over the
  // permissions, not just the name.
  WriteBytes(path, "old");
  ::chmod(path.c_str(), 0640);
  const Json merged = ConvertCommand::Merge(results, geodata::GeoFileFormat::Geojson, path, false);
  EXPECT_EQ(merged.dump(), R"({"output":")" + path + R"(","format":"geojson","files":2,"features":2})");
  // The count of 2 shows that the features of both sets reached the writer in one call. The stem
  // and the file name come from the merge path, not from the inputs.
  EXPECT_EQ(ReadBytes(path), "2 m m.geojson UTF-8");
  EXPECT_EQ(support::testing::ModeOf(path) & 0777, 0640u);
  // The new content passes through a temporary file, and none may be left beside the target.
  EXPECT_EQ(support::testing::NamesIn(folder_ / "out"), std::vector<std::string>{"m.geojson"});
  // The separate outputs were only steps towards the merged file, so their paths are cleared and
  // must not be reported as results.
  for (const FileResult& r : results) {
    EXPECT_EQ(r.MergedInto, path);
    EXPECT_FALSE(r.Output);
    EXPECT_FALSE(r.AcrsOutput);
  }
}

TEST_F(StandInWriter, MergeFailuresKeepTheOldFile) {
  const CoordRef wgs{Datum::Wgs84, Zone::Geographic};
  const CoordRef zone9{Datum::Jgd2011, Zone::Jp(9)};
  const std::string path = folder_ / "m.geojson";
  WriteBytes(path, "old");
  // Features in different references cannot share one file. Merge returns the reason as an error
  // in its JSON and does not throw, and the old file is left alone.
  auto mixed = TwoConverted({wgs}, {zone9});
  EXPECT_EQ(ConvertCommand::Merge(mixed, geodata::GeoFileFormat::Geojson, path, false)["error"],
            "ファイルごとに出力の座標系が違うので、1 つにまとめられません（--crs を 1 つにしてください）");
  EXPECT_EQ(ReadBytes(path), "old");

  const std::string failing = folder_ / "fail.geojson";
  WriteBytes(failing, "old");
  // Here the references agree, so the run gets as far as the writer, which throws. Merge turns the
  // exception into its error text, and the target keeps its old bytes because it is replaced only
  // after the writer succeeds.
  auto same = TwoConverted({wgs}, {wgs});
  const Json merged = ConvertCommand::Merge(same, geodata::GeoFileFormat::Geojson, failing, false);
  EXPECT_EQ(merged["error"], geodata::GeoFileException(geodata::GeoFileErrorKind::NothingWritable, "").what());
  EXPECT_EQ(ReadBytes(failing), "old");

  // The only result has the starting status "failed" and no result set, so both counts are 0. The
  // last argument marks a dry run, which changes the key for the path, and the result is not
  // marked as merged.
  std::vector<FileResult> none(1);
  none[0].Input = "/w/x";
  const Json empty = ConvertCommand::Merge(none, geodata::GeoFileFormat::Geojson, path, true);
  EXPECT_EQ(empty.dump(), R"({"plannedOutput":")" + path +
                              R"(","format":"geojson","files":0,"features":0,"error":"まとめる地物がありません（変換できたファイルがありません）"})");
  EXPECT_FALSE(none[0].MergedInto);
}

// ---- errors a file's conversion raises ----

std::atomic<int> injectedKind{0};
// Atomic, like the kind above, because the hook can run on several worker threads at once when a
// test passes --jobs.
std::atomic<bool> sawMergeFolder{false};

// Looks only in the folder of the input. It can see the temporary merge folder because the merge
// test puts its target in that same folder.
bool MergeFolderBeside(const std::string& input) {
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(input).parent_path())) {
    if (entry.path().filename().string().starts_with(".tovc-merge-")) return true;
  }
  return false;
}

void Inject(const std::string& input) {
  if (MergeFolderBeside(input)) sawMergeFolder = true;
  // Picks two of the fifty numbered files, or a file named exactly a.csv; the slash keeps longer
  // names ending in "a.csv" out. Other files, such as b.csv, convert normally beside the failing
  // one.
  const bool chosen = input.ends_with("f07.csv") || input.ends_with("f33.csv") || input.ends_with("/a.csv");
  if (!chosen) return;
  switch (injectedKind.load()) {
    case 1: throw std::runtime_error("注入した失敗");
    case 2: throw std::bad_alloc();
    case 3: throw UsageException("使い方の誤り");
    case 4: throw geodata::GeoFileException(geodata::GeoFileErrorKind::ParseFailed, "壊れています");
    case 5: throw support::IOException("読めない");
    case 6: throw std::system_error(std::make_error_code(std::errc::io_error), "sys");
    case 7: throw std::filesystem::filesystem_error("fs", std::make_error_code(std::errc::io_error));
    case 8: throw std::logic_error("不正な操作");
    case 9: throw std::invalid_argument("入力の補足ファイルに記録された pos2jgd の版 1 は同梱されていません");
    case 10: {
      // The unfinished text makes the parser throw its own exception type, so the break below is
      // not reached.
      const auto parsed = nlohmann::json::parse("{");
      (void)parsed;
      break;
    }
    default: break;
  }
}

class InjectedErrorTest : public ::testing::Test {
 protected:
  // The hook belongs to the whole process, as do the kind and the flag. TearDown resets all three
  // so that no error leaks into a later test.
  void SetUp() override { ConvertCommand::Testing::SetFileHook(&Inject); }
  void TearDown() override {
    ConvertCommand::Testing::SetFileHook(nullptr);
    injectedKind = 0;
    sawMergeFolder = false;
  }

  static testing::RunResult Dispatch(const std::vector<std::string>& args) {
    return testing::DispatchInProcess(args);
  }

  ScratchFolder folder_;
};

TEST_F(InjectedErrorTest, ErrorsOfTheFileFailItAloneOthersStopTheRun) {
  const std::string a = folder_ / "a.csv";
  WriteBytes(a, kInput);
  ConvertCommand::RunSettings settings;
  settings.Check = true;
  settings.DryRun = true;
  settings.OutputRefs = {CoordRef{Datum::Jgd2011, Zone::Geographic}};
  const ConvertCommand::Plan plan{a, std::nullopt};
  const struct {
    int kind;
    // Null only skips the comparison of the exact text. Kind 4 must still fail its file, and the
    // loop after this one checks how its message begins.
    const char* error;  // none: not handled
  } cases[] = {
      {3, "使い方の誤り"},
      {4, nullptr},
      {5, "読めませんでした（読めない）"},
      {8, "読めませんでした（不正な操作）"},
      {9, "読めませんでした（入力の補足ファイルに記録された pos2jgd の版 1 は同梱されていません）"},
  };
  for (const auto& c : cases) {
    injectedKind = c.kind;
    const FileResult r = ConvertCommand::ConvertOne(plan, settings);
    EXPECT_EQ(r.Status, "failed") << c.kind;
    if (c.error != nullptr) {
      EXPECT_EQ(r.Error, std::string(c.error)) << c.kind;
    }
  }
  // Part of these messages comes from the libraries, so only the beginning is compared.
  for (const int kind : {4, 6, 7, 10}) {
    injectedKind = kind;
    const FileResult r = ConvertCommand::ConvertOne(plan, settings);
    EXPECT_EQ(r.Status, "failed") << kind;
    EXPECT_TRUE(r.Error && r.Error->starts_with("読めませんでした（")) << kind;
  }
  // A plain runtime_error is not blamed on the file and leaves ConvertOne. std::system_error, kind
  // 6, derives from it and is handled, so a catch for runtime_error as a whole would break this
  // split.
  injectedKind = 1;
  EXPECT_THROW(ConvertCommand::ConvertOne(plan, settings), std::runtime_error);
  injectedKind = 2;
  EXPECT_THROW(ConvertCommand::ConvertOne(plan, settings), std::bad_alloc);
}

TEST_F(InjectedErrorTest, ASidecarArgumentErrorOfOneFileLeavesTheOthersReported) {
  WriteBytes(folder_ / "a.csv", kInput);
  WriteBytes(folder_ / "b.csv", kInput);
  injectedKind = 9;
  // Both files match, and only a.csv is chosen by the hook. The exit code 5 stands for a run with
  // a success and a failure, and the results keep the order a, b.
  const auto r = Dispatch({"check", folder_ / "*.csv", "--from", "jgd2011:jp:9", "--json"});
  EXPECT_EQ(r.Exit, 5) << r.Err;
  const auto doc = nlohmann::ordered_json::parse(r.Out);
  EXPECT_EQ(doc["files"][0]["status"], "failed");
  EXPECT_EQ(doc["files"][1]["status"], "ok");
}

TEST_F(InjectedErrorTest, AnUnhandledErrorStopsTheRunWithOneMessage) {
  for (int i = 1; i <= 50; ++i) {
    // The zero in front gives the names f07 and f33 that the hook looks for, with two digits
    // throughout.
    WriteBytes(folder_ / (std::string("f") + (i < 10 ? "0" : "") + std::to_string(i) + ".csv"), kInput);
  }
  injectedKind = 1;
  // Two of the fifty files throw while up to eight jobs run. Still only one message may appear,
  // and no results of the files that went well.
  const auto r = Dispatch({"convert", folder_ / "f*.csv", "--to", "csv", "--crs", "jgd2011", "--from", "jgd2011:jp:9",
                           "--out", folder_ / "o", "--jobs", "8", "--dry-run"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "tovc: 注入した失敗\n");
}

TEST_F(InjectedErrorTest, RunningOutOfMemoryIsOneClearLine) {
  for (int i = 1; i <= 50; ++i) {
    WriteBytes(folder_ / (std::string("f") + (i < 10 ? "0" : "") + std::to_string(i) + ".csv"), kInput);
  }
  injectedKind = 2;  // std::bad_alloc in two of the files
  const std::vector<std::string> args{"convert", folder_ / "f*.csv", "--to", "csv", "--crs", "jgd2011", "--from",
                                      "jgd2011:jp:9", "--out", folder_ / "o", "--jobs", "8", "--dry-run"};
  const auto r = Dispatch(args);
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "tovc: " + std::string(Program::kOutOfMemory) + "\n");

  // With --json the same failure is reported on stdout and stderr stays empty. The message is the
  // fixed text for lack of memory, never the name of the C++ exception.
  std::vector<std::string> json = args;
  json.push_back("--json");
  const auto j = Dispatch(json);
  EXPECT_EQ(j.Exit, 1);
  EXPECT_EQ(j.Err, "");
  EXPECT_NE(j.Out.find(std::string(Program::kOutOfMemory)), std::string::npos) << j.Out;
  EXPECT_EQ(j.Out.find("bad_alloc"), std::string::npos) << j.Out;
}

TEST_F(InjectedErrorTest, AMergeStoppedByAnErrorLeavesNoTemporaryFolder) {
  WriteBytes(folder_ / "a.csv", kInput);
  injectedKind = 1;
  const auto r = Dispatch({"convert", folder_ / "a.csv", "--merge", folder_ / "m.geojson", "--crs", "wgs84", "--from",
                           "jgd2011:jp:9"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Err, "tovc: 注入した失敗\n");
  // Without this check the next one could pass simply because no temporary folder was ever made.
  EXPECT_TRUE(sawMergeFolder.load()) << "the folder existed while the file ran";
  // Neither the temporary folder nor a partly written m.geojson may remain, only the input.
  EXPECT_EQ(support::testing::NamesIn(folder_.Path()), std::vector<std::string>{"a.csv"});
}

// ---- CheckFile ----

TEST(CheckFileTest, JudgesLikeCheck) {
  ScratchFolder folder;
  const std::string a = folder / "a.csv";
  WriteBytes(a, kInput);
  const Json missing = ConvertCommand::CheckFile(a);
  EXPECT_EQ(missing["file"], a);
  EXPECT_EQ(missing["status"], "missing_parameters");
  EXPECT_EQ(missing["missing"].size(), 3u);
  EXPECT_EQ(missing["hint"], "tovc acrs set " + a + " --crs jgd2011:jp:9（値は例） または --from jgd2011:jp:9");

  // Starts at a value no count can have, so the test notices if the callback is never called.
  int points = -1;
  const Json ok = ConvertCommand::CheckFile(
      a, [&points](session::FileConversionSession& s) { points = s.PointCount(); },
      CoordRef{Datum::Jgd2011, Zone::Jp(9)});
  EXPECT_EQ(points, 3);
  EXPECT_EQ(ok["status"], "ok");
  EXPECT_EQ(ok["inputCrs"], "jgd2011:jp:9");
  // Even with a known input reference a check plans no output, so neither key may appear.
  EXPECT_FALSE(ok.contains("plannedOutput"));
  EXPECT_FALSE(ok.contains("outputCrs"));

  const std::string text = R"({"crs":{"datum":"Tokyo","system":"plane_rectangular","zone":9}})";
  const geodata::CrsSidecar common =
      geodata::CrsSidecarIO::Decode(support::BytesView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // With no sidecar beside the file, the common one alone supplies the reference, and "acrs" names
  // it as the source.
  const Json shared = ConvertCommand::CheckFile(a, {}, std::nullopt, common);
  EXPECT_EQ(shared["acrs"], "共通");
  EXPECT_EQ(shared["inputCrs"], "tokyo:jp:9");
  WriteBytes(a + ".acrs", R"({"crs":{"datum":"JGD2000","system":"plane_rectangular","zone":9}})");
  // Both sidecars are reported as used, but where they disagree the common one wins: Tokyo, not
  // the JGD2000 of the file's own.
  const Json both = ConvertCommand::CheckFile(a, {}, std::nullopt, common);
  EXPECT_EQ(both["acrs"], "隣＋共通");
  EXPECT_EQ(both["inputCrs"], "tokyo:jp:9");
  // The same file without the common sidecar falls back to its own, which shows that JGD2000 was
  // read correctly and merely overruled before.
  const Json own = ConvertCommand::CheckFile(a);
  EXPECT_EQ(own["acrs"], "隣");
  EXPECT_EQ(own["inputCrs"], "jgd2000:jp:9");
}

}  // namespace
}  // namespace tovc
