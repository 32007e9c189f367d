// tovc diff through the built program. Plane differences are worked out by
// hand from the fixtures; the geographic one from GRS80's radii of curvature
// at the mean latitude (M and N), agreeing with GeographicLib's GeodSolve
// (-i -e 6378137 1/298.257222101: 35 139 to 35.00001 139.00001 is 1.436709 m).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngineService.h"
#include "engine/EngineTesting.h"
#include "engine/GeoidCorrection.h"
#include "engine/JapanToday.h"
#include "engine/VelkorDesktop.h"
#include "support/FaultInjection.h"
#include "tovc/Help.h"
#include "tovc/TovcOpen.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/calc/DiffCommand.h"
#include "tovc/support/SampleProgramRun.h"

namespace tovc {
namespace {

using testing::CliEnvironment;
using testing::ReadBytes;
using testing::RunResult;
using testing::WriteBytes;
using OrderedJson = nlohmann::ordered_json;

// Between the two files P1 moves by 0.003 and 0.004, giving a horizontal 0.005 (a 3-4-5 triangle).
// P2 stays put, P3 exists only in the old file and P4 only in the new one, so one pair covers
// matched, removed and added.
constexpr char kOldCsv[] = "点名,X,Y,h\nP1,100,200,10\nP2,150,250,11\nP3,300,300,12\n";
constexpr char kNewCsv[] = "点名,X,Y,h\nP1,100.003,200.004,10.01\nP2,150,250,11\nP4,400,400,13\n";

// crs and axis are spliced in as raw JSON and must be complete objects, while height is put
// between quotes and must be a bare word such as TP.
std::string DiffSidecar(const std::string& crs, const std::string& axis, const std::string& height) {
  return R"({"crs": )" + crs + R"(, "axis": )" + axis + R"(, "height": {"datum": ")" + height + R"("}})";
}
const std::string kZone9 = R"({"datum": "JGD2011", "system": "plane_rectangular", "zone": 9})";
const std::string kNorthEast = R"({"order": "north,east", "unit": "m"})";
const std::string kLatLon = R"({"order": "lat,lon", "unit": "deg"})";

// Lists the keys in document order, which ordered_json preserves, so the tests can also fix the
// layout of the output.
std::vector<std::string> DiffKeys(const OrderedJson& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(DiffParts, FamilyOfEveryDatum) {
  using geodata::Datum;
  const std::vector<std::pair<Datum, std::string>> cases{
      {Datum::Wgs84, "wgs84"},      {Datum::Jgd2024, "jgd2024"},   {Datum::Jgd2024B, "jgd2024"},
      {Datum::Jgd2024C, "jgd2024"}, {Datum::Jgd2024D, "jgd2024"},  {Datum::Jgd2024BC, "jgd2024"},
      {Datum::Jgd2024BD, "jgd2024"}, {Datum::Jgd2011, "jgd2011"}, {Datum::Jgd2000, "jgd2000"},
      {Datum::Tokyo, "tokyo"}};
  // The letter variants of Jgd2024 fall into one family with the plain datum; the other datums
  // listed each have their own.
  for (const auto& [datum, family] : cases) EXPECT_EQ(DiffCommand::Family(datum), family);
}

// Matched and removed rows in old order, then the added ones in new order.
TEST(DiffParts, MatchKeepsTheOldOrderThenTheAdded) {
  using DiffCommand::P;
  const std::vector<P> olds{{"B", 0, 0, {}}, {"A", 0, 0, {}}, {"C", 0, 0, {}}};
  const std::vector<P> news{{"Z", 0, 0, {}}, {"A", 1, 1, {}}, {"Y", 0, 0, {}}, {"B", 2, 2, {}}};
  std::string text;
  // A pair with one empty side is a removed or an added row, printed here with "-". C has no new
  // partner; Z and Y have no old one and keep the order of the new list.
  for (const auto& pair : DiffCommand::Match(olds, news)) {
    text += (pair.Old ? pair.Old->Key : "-") + (pair.New ? pair.New->Key : "-") + " ";
  }
  EXPECT_EQ(text, "BB AA C- -Z -Y ");
}

// Bessel for the Tokyo datum: at 35° N the hand-worked radii
// (a = 6377397.155, 1/f = 299.1528128) give 0.00001° as 1.10929 m north
// and 0.91277 m east.
TEST(DiffParts, GeographicDeltaUsesTheDatumsEllipsoid) {
  // The two points lie evenly around 35°, so their mean latitude is exactly the one the radii were
  // worked out for, and they differ by 0.00001° in each direction.
  const DiffCommand::P a{"K", 34.999995, 139, {}};
  const DiffCommand::P b{"K", 35.000005, 139.00001, {}};
  // For a geographic reference the first value is the northward metres and the second the eastward
  // ones.
  const auto [dX, dY] = DiffCommand::Delta(a, b, geodata::CoordRef(geodata::Datum::Tokyo));
  EXPECT_NEAR(dX, 1.10929, 1e-5);
  EXPECT_NEAR(dY, 0.91277, 1e-5);
}

// Runs the built program on files in the work folder of env_. SetUp lays down a valid pair of
// plane files with sidecars, and a test overwrites just what it varies before calling Diff, Json
// or ExpectUsage.
class DiffCli : public ::testing::Test {
 protected:
  void SetUp() override {
    Put("old.csv", kOldCsv);
    Put("new.csv", kNewCsv);
    Sidecar("old.csv", DiffSidecar(kZone9, kNorthEast, "TP"));
    Sidecar("new.csv", DiffSidecar(kZone9, kNorthEast, "TP"));
  }
  // Tests pass bare names as arguments, but the program reports full paths in "files" and "out",
  // so expectations on those go through here.
  std::string W(const std::string& name) const { return env_.Work() + "/" + name; }
  void Put(const std::string& name, const std::string& text) const { WriteBytes(W(name), text); }
  // The suffix is appended to the whole file name, extension included: new.csv gets new.csv.acrs.
  void Sidecar(const std::string& file, const std::string& text) const { Put(file + ".acrs", text); }
  RunResult Diff(std::vector<std::string> args) const {
    args.insert(args.begin(), "diff");
    return env_.Run(args);
  }
  // The envelope of a --json run that ended with the exit code.
  OrderedJson Json(std::vector<std::string> args, int exit = 0) const {
    args.push_back("--json");
    const RunResult r = Diff(args);
    // The output is added to the failure message because a JSON run reports its errors on stdout.
    EXPECT_EQ(r.Exit, exit) << r.Err << r.Out;
    EXPECT_EQ(r.Err, "");
    // Parsing an empty string would throw, so a run without output yields a null document, and the
    // expectations above report the failure.
    return r.Out.empty() ? OrderedJson() : OrderedJson::parse(r.Out);
  }
  // A usage error in the plain form means exit code 2, nothing on stdout and a single stderr line
  // with the "tovc: " prefix.
  void ExpectUsage(const std::vector<std::string>& args, const std::string& text) const {
    const RunResult r = Diff(args);
    EXPECT_EQ(r.Exit, 2) << text;
    EXPECT_EQ(r.Out, "") << text;
    EXPECT_EQ(r.Err, "tovc: " + text + "\n");
  }
  CliEnvironment env_;
};

TEST_F(DiffCli, JsonResultOfTwoPlaneFiles) {
  const OrderedJson doc = Json({"old.csv", "new.csv", "--key", "name"});
  // The empty "files" is there just for the key order; its entries hold paths of the work folder
  // and are checked separately below. The points show the display order: unmatched rows first,
  // then matched ones by falling displacement.
  const OrderedJson expected = OrderedJson::parse(R"({"tovc": "1", "command": "diff", "exit": 0, "status": "ok",
    "files": [], "result": {"old": "old.csv", "new": "new.csv", "key": "name", "crs": "jgd2011:jp:9",
    "asIs": false, "oldCrs": "jgd2011:jp:9", "newCrs": "jgd2011:jp:9", "heightBasis": "TP",
    "matched": 2, "added": 1, "removed": 1, "maxHorizontal": 0.005, "points": [
      {"key": "P3", "status": "removed", "old": {"x": 300, "y": 300, "h": 12}},
      {"key": "P4", "status": "added", "new": {"x": 400, "y": 400, "h": 13}},
      {"key": "P1", "status": "matched", "old": {"x": 100, "y": 200, "h": 10},
       "new": {"x": 100.003, "y": 200.004, "h": 10.01}, "dX": 0.003, "dY": 0.004, "dH": 0.01, "horizontal": 0.005},
      {"key": "P2", "status": "matched", "old": {"x": 150, "y": 250, "h": 11},
       "new": {"x": 150, "y": 250, "h": 11}, "dX": 0, "dY": 0, "dH": 0, "horizontal": 0}]}})");
  // Compares the top-level layout alone, as the documents differ in "files"; the result is then
  // compared in depth.
  EXPECT_EQ(DiffKeys(doc), DiffKeys(expected));
  EXPECT_EQ(doc["result"], expected["result"]);
  ASSERT_EQ(doc["files"].size(), 2u);
  EXPECT_EQ(doc["files"][0]["file"], W("old.csv"));
  EXPECT_EQ(doc["files"][1]["file"], W("new.csv"));
  EXPECT_EQ(DiffKeys(doc["files"][0]).at(1), "status");
  EXPECT_EQ(doc["files"][0]["status"], "ok");
  EXPECT_EQ(doc["files"][1]["status"], "ok");
}

TEST_F(DiffCli, LinesOfTwoPlaneFiles) {
  const RunResult r = Diff({"old.csv", "new.csv", "--key", "name"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  // The plain form counts the unmatched points in its second line but lists only the matched ones,
  // with four decimals.
  EXPECT_EQ(r.Out,
            "比べた座標系: jgd2011:jp:9（旧 jgd2011:jp:9・新 jgd2011:jp:9）\n"
            "対応 2・新だけ 1・旧だけ 1・最大の水平変位 0.0050 m\n"
            "  P1: ΔX 0.0030  ΔY 0.0040  ΔH 0.0100  水平 0.0050 m\n"
            "  P2: ΔX 0.0000  ΔY 0.0000  ΔH 0.0000  水平 0.0000 m\n");
}

TEST_F(DiffCli, ThresholdKeepsOnlyThePointsAboveIt) {
  // P1 moved 0.005, above 0.004, so it alone stays in the points. The unmatched P3 and P4 drop out
  // too.
  const OrderedJson doc = Json({"old.csv", "new.csv", "--key", "name", "--threshold", "0.004"});
  const OrderedJson& result = doc["result"];
  const auto keys = DiffKeys(result);
  const auto at = std::find(keys.begin(), keys.end(), "maxHorizontal");
  // Stops here if the key is gone, since the next line steps forward from this position.
  ASSERT_NE(at, keys.end());
  EXPECT_EQ(std::vector<std::string>(at + 1, at + 3), (std::vector<std::string>{"threshold", "exceeded"}));
  EXPECT_EQ(result["threshold"], 0.004);
  EXPECT_EQ(result["exceeded"], 1);
  ASSERT_EQ(result["points"].size(), 1u);
  EXPECT_EQ(result["points"][0]["key"], "P1");
  EXPECT_EQ(DiffKeys(result["points"][0]).back(), "exceeded");
  EXPECT_EQ(result["points"][0]["exceeded"], true);
  // The paging keys appear only when the list was cut into pages.
  EXPECT_FALSE(result.contains("pointsShown"));

  const RunResult lines = Diff({"old.csv", "new.csv", "--key", "name", "--threshold", "0.004"});
  EXPECT_EQ(lines.Out,
            "比べた座標系: jgd2011:jp:9（旧 jgd2011:jp:9・新 jgd2011:jp:9）\n"
            "対応 2・新だけ 1・旧だけ 1・最大の水平変位 0.0050 m・0.004 m を超えた点 1\n"
            "  P1: ΔX 0.0030  ΔY 0.0040  ΔH 0.0100  水平 0.0050 m\n");

  // P2 does not move: equal to a threshold of 0 is not above it.
  const OrderedJson zero = Json({"old.csv", "new.csv", "--key", "name", "--threshold", "0"});
  EXPECT_EQ(zero["result"]["exceeded"], 1);
}

// The byte order mark opens the file. Rows come in the order of Match, not in the display order,
// and a side or difference that does not exist leaves its cells empty. The last column stays empty
// when no threshold was given.
constexpr char kOutCsv[] =
    "\xEF\xBB\xBF点名,結果,旧 X,旧 Y,旧 高さ,新 X,新 Y,新 高さ,ΔX,ΔY,ΔH,水平変位量,しきい値超え\n"
    "P1,matched,100,200,10,100.003,200.004,10.01,0.003,0.004,0.01,0.005,\n"
    "P2,matched,150,250,11,150,250,11,0,0,0,0,\n"
    "P3,removed,300,300,12,,,,,,,,\n"
    "P4,added,,,,400,400,13,,,,,\n";

TEST_F(DiffCli, OutWritesEveryRowAsCsv) {
  const OrderedJson doc = Json({"old.csv", "new.csv", "--key", "name", "--out", "d.csv"});
  EXPECT_EQ(ReadBytes(W("d.csv")), kOutCsv);
  EXPECT_EQ(DiffKeys(doc).back(), "out");
  EXPECT_EQ(doc["out"], W("d.csv"));

  // A second name is needed because an existing output file is refused.
  const RunResult lines = Diff({"old.csv", "new.csv", "--key", "name", "--out", "e.csv", "--threshold", "0.004"});
  EXPECT_EQ(lines.Exit, 0);
  EXPECT_EQ(testing::Lines(lines.Out).back(), "全件: " + W("e.csv"));
  // Above the threshold: "1" in the last column.
  EXPECT_NE(ReadBytes(W("e.csv")).find("\nP1,matched,100,200,10,100.003,200.004,10.01,0.003,0.004,0.01,0.005,1\n"),
            std::string::npos);
}

TEST_F(DiffCli, OutWritesTheWholeEnvelopeAsJson) {
  // The upper-case extension must select JSON just as ".json" does.
  const RunResult r = Diff({"old.csv", "new.csv", "--key", "name", "--out", "d.JSON"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const std::string text = ReadBytes(W("d.JSON"));
  // Unlike the CSV, the JSON file carries no byte order mark.
  ASSERT_FALSE(text.starts_with("\xEF\xBB\xBF"));
  const OrderedJson doc = OrderedJson::parse(text);
  // The path is part of what is printed to stdout and is not repeated inside the file.
  EXPECT_FALSE(doc.contains("out"));
  std::string keys;
  for (const auto& row : doc["result"]["points"]) keys += row["key"].get<std::string>() + " ";
  // The file holds the complete comparison in the order of Match, whereas the printed list would
  // begin with P3 and P4.
  EXPECT_EQ(keys, "P1 P2 P3 P4 ");
  EXPECT_EQ(doc["status"], "ok");
}

TEST_F(DiffCli, OutNeverReplacesAnything) {
  Put("d.csv", "mine");
  // A dangling link: a check that follows links would find nothing there, yet the name is taken
  // and has to be refused.
  ASSERT_EQ(::symlink("nowhere/x.csv", W("l.csv").c_str()), 0);
  for (const std::string name : {"d.csv", "l.csv"}) {
    // The message repeats the name as typed, not the full path.
    ExpectUsage({"old.csv", "new.csv", "--key", "name", "--out", name},
                "出力のファイルが既にあります（上書きしません）: " + name);
    // Before anything is loaded.
    ExpectUsage({"gone.csv", "new.csv", "--key", "name", "--out", name},
                "出力のファイルが既にあります（上書きしません）: " + name);
  }
  EXPECT_EQ(ReadBytes(W("d.csv")), "mine");
}

TEST_F(DiffCli, OutIsWrittenOnlyWhenTheComparisonRan) {
  // A second P1 makes the comparison impossible, so the run ends with 1.
  Put("old.csv", std::string(kOldCsv) + "P1,1,2,3\n");
  (void)Json({"old.csv", "new.csv", "--key", "name", "--out", "d.csv"}, 1);
  struct stat info {};
  // lstat also sees a link without a target, so a non-zero result means that nothing at all has
  // this name.
  EXPECT_NE(::lstat(W("d.csv").c_str(), &info), 0);
}

TEST_F(DiffCli, AKeyWithACommaIsQuotedInTheCsv) {
  Put("old.csv", "点名,X,Y,h\n\"A,1\",100,200,10\n");
  Put("new.csv", "点名,X,Y,h\n\"A,1\",100,200,10\n");
  (void)Json({"old.csv", "new.csv", "--key", "name", "--out", "d.csv"});
  // Without the quotes, the comma in the key would shift the following columns by one.
  EXPECT_NE(ReadBytes(W("d.csv")).find("\n\"A,1\",matched,"), std::string::npos);
}

TEST_F(DiffCli, DuplicateKeysEndWithoutComparing) {
  Put("old.csv", std::string(kOldCsv) + "P1,1,2,3\n");
  // Keys that occur twice cannot be paired, so the run ends before a result exists. Only the file
  // with the duplicates is marked, and it lists them; the other keeps "ok".
  const OrderedJson doc = Json({"old.csv", "new.csv", "--key", "name"}, 1);
  EXPECT_EQ(doc["status"], "invalid_input");
  EXPECT_EQ(doc["error"], "点名が重複しています（旧 1・新 0 件）。対応付けられないので比べません");
  EXPECT_FALSE(doc.contains("result"));
  EXPECT_EQ(doc["files"][0]["status"], "invalid_input");
  EXPECT_EQ(doc["files"][0]["duplicates"].dump(), R"(["P1"])");
  EXPECT_EQ(doc["files"][1]["status"], "ok");

  const RunResult lines = Diff({"old.csv", "new.csv", "--key", "name"});
  EXPECT_EQ(lines.Exit, 1);
  // Bad data is reported on stdout with exit code 1, in contrast to usage errors, which go to
  // stderr with 2.
  EXPECT_EQ(lines.Out, "✕ " + W("old.csv") + " invalid_input\n    重複した点名: P1\n" +
                           "点名が重複しています（旧 1・新 0 件）。対応付けられないので比べません\n");
}

TEST_F(DiffCli, EmptyKeysAreLeftOutWithAWarning) {
  // A key of blanks counts as empty, just like the missing one in the new file. Both rows are
  // dropped before matching, so the counts stay at 2, 1 and 1 as with the unchanged files.
  Put("old.csv", std::string(kOldCsv) + " ,5,5,5\n");
  Put("new.csv", std::string(kNewCsv) + ",6,6,6\n");
  // The column is named directly here; with the default files it picks the same keys as "name".
  const OrderedJson doc = Json({"old.csv", "new.csv", "--key", "点名"});
  EXPECT_EQ(doc["result"]["warnings"].dump(), R"(["点名（点名）が空の点を除きました（旧 1・新 1）"])");
  EXPECT_EQ(doc["result"]["matched"], 2);
  EXPECT_EQ(doc["result"]["added"], 1);
  EXPECT_EQ(doc["result"]["removed"], 1);
}

TEST_F(DiffCli, AFileThatCannotBeUsedEndsWithItsStatus) {
  ::unlink(W("new.csv.acrs").c_str());
  // Without its sidecar the CSV lacks a coordinate system, which has its own exit code, 3. The
  // details sit in the file's entry, so there is no top-level "error".
  const OrderedJson doc = Json({"old.csv", "new.csv", "--key", "name"}, 3);
  EXPECT_EQ(doc["status"], "missing_parameters");
  EXPECT_FALSE(doc.contains("result"));
  EXPECT_FALSE(doc.contains("error"));
  EXPECT_EQ(doc["files"][1]["status"], "missing_parameters");
  std::vector<std::string> labels;
  // The labels are read from the JSON form and joined for the expected line, so the test checks
  // that both forms agree without spelling out the list.
  for (const auto& item : doc["files"][1]["missing"]) labels.push_back(item["label"]);
  ASSERT_FALSE(labels.empty());
  std::string joined;
  for (const auto& label : labels) joined += (joined.empty() ? "" : "・") + label;
  const RunResult lines = Diff({"old.csv", "new.csv", "--key", "name"});
  EXPECT_EQ(lines.Exit, 3);
  EXPECT_EQ(lines.Out, "✕ " + W("new.csv") + " missing_parameters：" + joined + "\n");

  Put("new.xyz", "not a format\n");
  // A file that cannot be read gives "failed" and 1, kept apart from the missing parameters above.
  const OrderedJson failed = Json({"old.csv", "new.xyz", "--key", "name"}, 1);
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_EQ(failed["files"][1]["status"], "failed");
}

TEST_F(DiffCli, UsageErrorsComeBeforeAnythingIsLoaded) {
  const std::string usage =
      "tovc diff <旧> <新> --key <点名の列|name> [--crs <比べる座標系> | --as-is] [--threshold <m>] [--out "
      "<file.csv|json>]";
  // Each case changes one thing against the valid default pair, so the expected message can come
  // from that change alone. A negative threshold and a non-number share one message.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"old.csv", "--key", "name"}, usage},
      {{"old.csv", "new.csv"}, "--key がありません（点名で対応付けるなら --key name、CSV の列なら列名）"},
      {{"old.csv", "new.csv", "--key", "name", "--threshold", "-1"}, "--threshold は 0 以上の数値（m）です"},
      {{"old.csv", "new.csv", "--key", "name", "--threshold", "abc"}, "--threshold は 0 以上の数値（m）です"},
      {{"old.csv", "new.csv", "--key", "name", "--as-is", "--crs", "jgd2011:jp:9"},
       "--as-is（値のまま比べる）と --crs（比べる座標系に変換する）は一緒に使えません"},
      {{"old.csv", "new.csv", "--key", "name", "--crs", "jgd2011:jp:auto"},
       "比べる座標系に auto は使えません（系番号を指定してください）"},
      {{"nope.csv", "new.csv", "--key", "name"}, "ファイルがありません: nope.csv"},
      {{"old.csv", "new.csv", "--key", "code"},
       "--key「code」が 旧のファイルにありません（点名なら name。CSV は列名・属性名）"},
      {{"old.csv", "new.csv", "--key", "name", "--out", "d.txt"}, "--out は .csv か .json のファイルです"},
  };
  for (const auto& [args, text] : cases) ExpectUsage(args, text);

  // Only the zone differs here, and that is enough to refuse --as-is: raw values in different
  // zones have different origins. A different datum in the same zone is accepted, as
  // AsIsComparesTheRawValues shows.
  Sidecar("new.csv", DiffSidecar(R"({"datum": "JGD2011", "system": "plane_rectangular", "zone": 8})", kNorthEast, "TP"));
  ExpectUsage({"old.csv", "new.csv", "--key", "name", "--as-is"},
              "--as-is（値のまま比べる）は、旧と新が同じ系・同じ帯のときだけ使えます（旧 jgd2011:jp:9・新 jgd2011:jp:8）");
}

TEST_F(DiffCli, AnotherDatumIsConvertedWithAnEpochWarning) {
  // P9 has no partner in the old file, so it ends up as an added point. That leaves its converted
  // position as the value to check.
  Put("new.csv", "点名,lat,lon,h\nP9,36,139.8333333333,10\n");
  Sidecar("new.csv", DiffSidecar(R"({"datum": "JGD2024", "system": "geographic"})", kLatLon, "TP"));
  const OrderedJson result = Json({"old.csv", "new.csv", "--key", "name"})["result"];
  // Without --crs the comparison takes place in the system of the old file.
  EXPECT_EQ(result["crs"], "jgd2011:jp:9");
  EXPECT_EQ(result["newCrs"], "jgd2024:geographic");
  EXPECT_EQ(result["warnings"].dump(),
            R"(["元期（測地成果）が違います: 旧 JGD2011・新 JGD2024。JGD2011 に変換して比べましたが、元期の補正（地殻変動）はしていません"])");
  // The new point is the zone's origin, a few centimetres at most from
  // (0, 0) after the shift between the two datums.
  ASSERT_EQ(result["points"].size(), 4u);
  const OrderedJson& added = result["points"][3];
  EXPECT_EQ(added["status"], "added");
  EXPECT_NEAR(added["new"]["x"].get<double>(), 0, 1.0);
  EXPECT_NEAR(added["new"]["y"].get<double>(), 0, 1.0);
}

TEST_F(DiffCli, AsIsComparesTheRawValues) {
  Sidecar("new.csv", DiffSidecar(R"({"datum": "JGD2000", "system": "plane_rectangular", "zone": 9})", kNorthEast, "TP"));
  const OrderedJson result = Json({"old.csv", "new.csv", "--key", "name", "--as-is"})["result"];
  EXPECT_EQ(result["asIs"], true);
  // The same 0.005 as between two JGD2011 files: the stated datum has no effect on raw values.
  EXPECT_EQ(result["maxHorizontal"], 0.005);
  EXPECT_EQ(result["warnings"].dump(),
            R"(["座標の値のまま比べました（変換していません。旧 jgd2011:jp:9・新 jgd2000:jp:9）。測地系・元期（地震時・定常時などの補正）の違いは、そのまま差に出ます"])");
  const RunResult lines = Diff({"old.csv", "new.csv", "--key", "name", "--as-is"});
  // In the plain form this sentence replaces the heading line that names the compared system.
  EXPECT_EQ(testing::Lines(lines.Out).at(0), "座標の値のまま比べました（変換していません。旧 jgd2011:jp:9・新 jgd2000:jp:9）");
}

TEST_F(DiffCli, APositionOffTheEarthIsAUsageError) {
  // GeoJSON order is longitude, latitude, so the point claims a latitude of 95°, beyond the pole.
  Put("new.geojson",
      R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {"name": "P1"},)"
      R"( "geometry": {"type": "Point", "coordinates": [139, 95]}}]})");
  ExpectUsage({"old.csv", "new.geojson", "--key", "name"}, "点 P1 を緯度経度に直せませんでした");
  // No "nan" in a result either: the refusal is the result.
  const OrderedJson doc = Json({"old.csv", "new.geojson", "--key", "name"}, 2);
  EXPECT_EQ(doc["error"], "点 P1 を緯度経度に直せませんでした");
  EXPECT_FALSE(doc.contains("result"));
}

TEST_F(DiffCli, WithoutAHeightDatumNoHeightDifference) {
  Sidecar("new.csv", DiffSidecar(kZone9, kNorthEast, "none"));
  const OrderedJson result = Json({"old.csv", "new.csv", "--key", "name"})["result"];
  EXPECT_TRUE(result["heightBasis"].is_null());
  // Index 2 is P1, after the unmatched P3 and P4. The difference is null and not 0, which would
  // claim equal heights.
  EXPECT_TRUE(result["points"][2]["dH"].is_null());
  EXPECT_EQ(result["warnings"].dump(),
            R"(["ΔH は出していません（新は高さなし（height.datum: none）。高さの基準を .acrs の height.datum で指定してください）"])");
  const RunResult lines = Diff({"old.csv", "new.csv", "--key", "name"});
  // The plain line leaves out ΔH altogether instead of printing a placeholder.
  EXPECT_EQ(testing::Lines(lines.Out).at(2), "  P1: ΔX 0.0030  ΔY 0.0040  水平 0.0050 m");
}

TEST_F(DiffCli, GeographicComparisonInMetresNorthAndEast) {
  const std::string sidecar = DiffSidecar(R"({"datum": "JGD2011", "system": "geographic"})", kLatLon, "TP");
  Put("old.csv", "点名,lat,lon,h\nP1,35,139,10\n");
  Put("new.csv", "点名,lat,lon,h\nP1,35.00001,139.00001,10.01\n");
  Sidecar("old.csv", sidecar);
  Sidecar("new.csv", sidecar);
  const OrderedJson result = Json({"old.csv", "new.csv", "--key", "name"})["result"];
  EXPECT_EQ(result["crs"], "jgd2011:geographic");
  // The note is needed because dX and dY are metres here although the points themselves are listed
  // in degrees.
  EXPECT_EQ(result["deltaNote"], "比べる座標系が緯度経度なので、dX＝北向き・dY＝東向きの m（その場所の楕円体の半径で換算）");
  const OrderedJson& row = result["points"][0];
  EXPECT_EQ(row["old"], OrderedJson::parse(R"({"lat": 35, "lon": 139, "h": 10})"));
  EXPECT_EQ(row["new"], OrderedJson::parse(R"({"lat": 35.00001, "lon": 139.00001, "h": 10.01})"));
  EXPECT_EQ(row["dX"], 1.1094);
  EXPECT_EQ(row["dY"], 0.9129);
  // The square root of 1.1094² + 0.9129² is about 1.4367, matching the geodesic length quoted at
  // the top after rounding to four decimals.
  EXPECT_EQ(row["horizontal"], 1.4367);
}

TEST_F(DiffCli, PagesOfTheLargestDisplacements) {
  std::string olds = "点名,X,Y,h\n", news = "点名,X,Y,h\n";
  for (int n = 1; n <= 25; ++n) {
    const std::string key = (n < 10 ? "P0" : "P") + std::to_string(n);
    olds += key + ",1000,2000,1\n";
    // Point n moves n millimetres in X. The zeros are padded to keep three decimals: n = 9 gives
    // 1000.009 and n = 25 gives 1000.025, so the order by displacement is the reverse of the key
    // order.
    news += key + ",1000." + (n < 10 ? "00" : "0") + std::to_string(n) + ",2000,1\n";
  }
  Put("old.csv", olds);
  Put("new.csv", news);
  const auto keysOf = [](const OrderedJson& result) {
    std::string keys;
    for (const auto& row : result["points"]) keys += row["key"].get<std::string>() + " ";
    return keys;
  };
  // Without --limit a page holds 20 rows: P25 with 0.025 m down to P06 with 0.006 m.
  const OrderedJson first = Json({"old.csv", "new.csv", "--key", "name"})["result"];
  EXPECT_EQ(keysOf(first), "P25 P24 P23 P22 P21 P20 P19 P18 P17 P16 P15 P14 P13 P12 P11 P10 P09 P08 P07 P06 ");
  const auto tail = [](const OrderedJson& result) {
    const auto keys = DiffKeys(result);
    return std::vector<std::string>(std::find(keys.begin(), keys.end(), "points"), keys.end());
  };
  // nextOffset is present only while rows remain, and its value can be passed to --offset as it
  // is.
  EXPECT_EQ(tail(first), (std::vector<std::string>{"points", "pointsShown", "pointsTotal", "pointsOffset", "nextOffset"}));
  EXPECT_EQ(first["pointsShown"], 20);
  EXPECT_EQ(first["pointsTotal"], 25);
  EXPECT_EQ(first["pointsOffset"], 0);
  EXPECT_EQ(first["nextOffset"], 20);

  const OrderedJson second = Json({"old.csv", "new.csv", "--key", "name", "--offset", "20"})["result"];
  EXPECT_EQ(keysOf(second), "P05 P04 P03 P02 P01 ");
  // The last page has the 25 - 20 = 5 remaining rows and therefore no nextOffset.
  EXPECT_EQ(tail(second), (std::vector<std::string>{"points", "pointsShown", "pointsTotal", "pointsOffset"}));
  EXPECT_EQ(second["pointsShown"], 5);
  EXPECT_EQ(second["pointsOffset"], 20);

  const auto lines = testing::Lines(Diff({"old.csv", "new.csv", "--key", "name"}).Out);
  // Two heading lines, 20 points and one line for the 5 points left out make 23.
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines[2], "  P25: ΔX 0.0250  ΔY 0.0000  ΔH 0.0000  水平 0.0250 m");
  EXPECT_EQ(lines[21], "  P06: ΔX 0.0060  ΔY 0.0000  ΔH 0.0000  水平 0.0060 m");
  EXPECT_EQ(lines[22], "  …ほか 5 点（全件は --out <file>）");
}

TEST_F(DiffCli, Help) {
  const RunResult r = Diff({"--help"});
  EXPECT_EQ(r.Exit, 0);
  const auto lines = testing::Lines(r.Out);
  ASSERT_GE(lines.size(), 3u);
  // The usage line is the general text's, without its indent.
  EXPECT_NE(Help::For().find("\n  " + lines[0] + "\n"), std::string::npos);
  EXPECT_TRUE(lines[0].starts_with("tovc diff <旧> <新> --key"));
  for (const std::string option :
       {"--key", "--crs", "--as-is", "--threshold", "--out", "--from", "--offset", "--limit"}) {
    // The line break and indent in front require the option to head its own help line, and the
    // space behind it keeps a longer name from matching.
    EXPECT_NE(r.Out.find("\n  " + option + " "), std::string::npos) << option;
  }
}

// Geoid heights come from the engine: run in-process on the sample pack
// beside the program, with today fixed.
class DiffInProcess : public testing::SampleProgramRun {
 protected:
  // Gives the full path inside the scratch folder, which the in-process runs take as their
  // arguments.
  std::string F(const std::string& name) const { return std::string(files_ / name); }

  testing::ScratchFolder files_;
};

TEST_F(DiffInProcess, EllipsoidalHeightsBecomeOrthometricThroughTheGeoid) {
  if (!testing::HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  WriteBytes(F("old.csv"), kOldCsv);
  // P5 lies 1600 km north of the origin of the zone. It is missing from the old file, so it also
  // counts as added.
  WriteBytes(F("new.csv"), std::string(kNewCsv) + "P5,1600000,0,5\n");
  WriteBytes(F("old.csv.acrs"), DiffSidecar(kZone9, kNorthEast, "TP"));
  WriteBytes(F("new.csv.acrs"), DiffSidecar(kZone9, kNorthEast, "ellipsoidal"));
  const RunResult r = testing::DispatchInProcess({"diff", F("old.csv"), F("new.csv"), "--key", "name", "--json"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const OrderedJson result = OrderedJson::parse(r.Out)["result"];
  EXPECT_EQ(result["heightBasis"], "TP");
  EXPECT_EQ(result["warnings"].dump(),
            R"(["高さの基準が違います（旧 標高・新 楕円体高）。楕円体高をジオイド2011で標高にしてから ΔH を出しました（ジオイドは .acrs の height.geoid、無ければ測地系で決まるもの）",)"
            R"("ジオイド高が得られず標高にできない点は ΔH を出していません（旧 0・新 1）"])");
  // New P1 (100.003, 200.004) of zone 9 lies at 36.0009013304 N,
  // 139.8355518127 E (PROJ's cs2cs, GRS80 transverse Mercator); P5 near
  // 50.4 N, outside the 2011 model.
  const double g = engine::GeoidCorrection::CalculateGeoid2011(36.0009013304, 139.8355518127);
  // A value outside the model would make the expected difference below meaningless.
  ASSERT_TRUE(engine::GeoidCorrection::IsValidGeoid(g));
  ASSERT_EQ(result["points"].size(), 5u);
  // The page lists the rows that did not match first.
  EXPECT_EQ(result["points"][3]["key"], "P1");
  // The orthometric height is the ellipsoidal one less the geoid height, so the new side is 10.01
  // - g, and the old height of 10 is then subtracted.
  EXPECT_NEAR(result["points"][3]["dH"].get<double>(), 10.01 - g - 10, 1e-4);
  const OrderedJson& p5 = result["points"][2];
  EXPECT_EQ(p5["key"], "P5");
  EXPECT_EQ(p5["status"], "added");
  // Where no geoid height is available, the height becomes null; the ellipsoidal 5 must not pass
  // for a height above sea level.
  EXPECT_TRUE(p5["new"]["h"].is_null());
}

// The jgd2024d variant goes through the POS2JGD version of today (fixed).
TEST_F(DiffInProcess, VariantsOfJgd2024AsIsAndConverted) {
  if (!testing::HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  // Both sidecars state plain JGD2024. The variant is told only by the text in "note", and the
  // oldCrs and newCrs checks below show that it is read from there.
  const auto variant = [](const std::string& name) {
    return R"({"crs": {"datum": "JGD2024", "system": "plane_rectangular", "zone": 9}, "axis": {"order": "north,east", "unit": "m"}, "height": {"datum": "TP"}, "note": "補正系: )" +
           name + R"("})";
  };
  WriteBytes(F("old.csv"), kOldCsv);
  WriteBytes(F("new.csv"), kNewCsv);
  WriteBytes(F("old.csv.acrs"), variant("jgd2024b"));
  WriteBytes(F("new.csv.acrs"), variant("jgd2024d"));
  const RunResult asIs =
      testing::DispatchInProcess({"diff", F("old.csv"), F("new.csv"), "--key", "name", "--as-is", "--json"});
  ASSERT_EQ(asIs.Exit, 0) << asIs.Err;
  const OrderedJson raw = OrderedJson::parse(asIs.Out)["result"];
  EXPECT_EQ(raw["oldCrs"], "jgd2024b:jp:9");
  EXPECT_EQ(raw["newCrs"], "jgd2024d:jp:9");
  // Raw comparison leaves the variants out of account, so P1 still differs by 0.005.
  EXPECT_EQ(raw["maxHorizontal"], 0.005);
  EXPECT_TRUE(raw["warnings"][0].get<std::string>().starts_with("座標の値のまま比べました"));

  const RunResult converted =
      testing::DispatchInProcess({"diff", F("old.csv"), F("new.csv"), "--key", "name", "--json"});
  ASSERT_EQ(converted.Exit, 0) << converted.Err;
  const OrderedJson result = OrderedJson::parse(converted.Out)["result"];
  EXPECT_EQ(result["crs"], "jgd2024b:jp:9");
  // Two variants of one family still raise the epoch warning, and it names the variants because
  // the datum name would be the same on both sides.
  EXPECT_EQ(result["warnings"].dump(),
            R"(["元期（測地成果）が違います: 旧 jgd2024b・新 jgd2024d。jgd2024b に変換して比べましたが、元期の補正（地殻変動）はしていません"])");
  for (const auto& row : result["points"]) {
    for (const char* side : {"old", "new"}) {
      // A removed row has no "new" and an added row no "old", so only the sides that exist are
      // checked for converted coordinates.
      if (!row.contains(side)) continue;
      EXPECT_TRUE(row[side]["x"].is_number());
      EXPECT_TRUE(row[side]["y"].is_number());
    }
  }
}

// For the "-open" hand-over every row stays, in result order, unpaged.
TEST_F(DiffInProcess, TheHandOverKeepsEveryRowInResultOrder) {
  if (!testing::HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  WriteBytes(F("old.csv"), kOldCsv);
  WriteBytes(F("new.csv"), kNewCsv);
  WriteBytes(F("old.csv.acrs"), DiffSidecar(kZone9, kNorthEast, "TP"));
  WriteBytes(F("new.csv.acrs"), DiffSidecar(kZone9, kNorthEast, "TP"));
  // This switch outlives the test. It is set back right after the run and before the first ASSERT,
  // which could leave the function early and keep it on for later tests.
  TovcOpen::Running = true;
  const RunResult r =
      testing::DispatchInProcess({"diff", F("old.csv"), F("new.csv"), "--key", "name", "--limit", "1", "--json"});
  TovcOpen::Running = false;
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const OrderedJson result = OrderedJson::parse(r.Out)["result"];
  std::string keys;
  for (const auto& row : result["points"]) keys += row["key"].get<std::string>() + " ";
  // The four rows remain in the order of Match even though --limit 1 was given.
  EXPECT_EQ(keys, "P1 P2 P3 P4 ");
  EXPECT_FALSE(result.contains("pointsShown"));
}

// Another writer takes the "--out" name after the early check: refused
// like a name taken at the start, nothing printed, its file untouched and
// no temporary left.
TEST_F(DiffInProcess, ANameTakenWhileWritingIsNotReplaced) {
  if (!testing::HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  WriteBytes(F("old.csv"), kOldCsv);
  WriteBytes(F("new.csv"), kNewCsv);
  WriteBytes(F("old.csv.acrs"), DiffSidecar(kZone9, kNorthEast, "TP"));
  WriteBytes(F("new.csv.acrs"), DiffSidecar(kZone9, kNorthEast, "TP"));
  namespace fi = support::testing;
  fi::FaultInjectingFileSystem layer;
  // The hook creates the target at the moment of the move that must not replace, long after the
  // early check found the name free. The move therefore meets a taken name.
  layer.Add({.When = [](const fi::Operation& op) { return op.Kind == fi::OpKind::MoveNoReplace; },
             .Hook = [](const fi::Operation& op) { WriteBytes(op.To, "theirs"); }});
  // The layer is a local object, so the previous file system has to be back in place before this
  // function ends. That is done straight after the run, ahead of the checks.
  support::FileSystem* previous = support::SetCurrentFileSystem(&layer);
  const RunResult r = testing::DispatchInProcess({"diff", F("old.csv"), F("new.csv"), "--key", "name", "--out", F("d.csv")});
  support::SetCurrentFileSystem(previous);
  EXPECT_EQ(r.Exit, 2);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "tovc: 出力のファイルが既にあります（上書きしません）: " + F("d.csv") + "\n");
  EXPECT_EQ(ReadBytes(F("d.csv")), "theirs");
  // Listing the whole folder exposes a leftover temporary whatever its name. The names are sorted
  // because a directory listing has no fixed order.
  std::vector<std::string> names = fi::NamesIn(std::string(files_.Path()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"d.csv", "new.csv", "new.csv.acrs", "old.csv", "old.csv.acrs"}));
}

}  // namespace
}  // namespace tovc
