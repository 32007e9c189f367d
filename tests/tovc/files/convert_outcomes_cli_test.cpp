// What convert and check tell about the points of a file, through the built
// program: points that needed a correction grid and found no cell, rows and
// heights that could not be given, UTM columns that look swapped, the
// column check in the reference in force, EPSG codes held against PROJ, a
// sidecar that cannot be read, and coordinates that round to zero.
//
// Expected numbers come from the sample pack's test cells
// (data/sample/TEST-CELLS.md): 49370055 has TKY2JGD (+1″, −2″) at all four
// corners and no PatchJGD event; 49371555 has no TKY2JGD and JGD2011 events
// 1, 3 and 7 at all corners, (−0.27″, +0.40″) in total; 49373377 (open sea)
// has neither grid.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::HasSamplePack;
using testing::Lines;
using testing::ReadBytes;
using testing::RunResult;
using testing::WriteBytes;

// Cell centres 49370055, 49373377 and 49371555, in the Tokyo datum.
constexpr char kTokyoPoints[] =
    "name,lat,lon\n"
    "in,32.7125,137.06875\n"
    "sea,32.979167,137.46875\n"
    "mixed,32.795833,137.69375\n";

class ConvertOutcomesTest : public testing::CliTest {
 protected:
  void SetUp() override {
    if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  }
  void Write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    WriteBytes(Path(name), text);
  }
  RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const {
    return env_.Run(args, env);
  }
  static nlohmann::ordered_json Parse(const std::string& text) { return nlohmann::ordered_json::parse(text); }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// ---- correction grids without a cell ----

TEST_F(ConvertOutcomesTest, APointThatFoundNoGridCellIsNotPassedAsCorrected) {
  Write("a.csv", kTokyoPoints);
  const std::vector<std::string> args{"convert", "a.csv",  "--to",  "csv", "--from", "tokyo:geographic",
                                      "--crs",   "jgd2011:geographic", "--out", "o"};
  const auto r = Run(args);
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  // in: 4 of 4 corners; sea: the TKY2JGD step found no cell (0/4); mixed:
  // 0/4 for TKY2JGD and 12/12 for the three events. In all 16 of 24.
  EXPECT_EQ(r.Out, "✓ " + Path("a.csv") + " → " + Path("o/a.csv") +
                       "（地物 3・頂点 3・[注意] CCQ 16/24）\n"
                       "    未設定（形式の既定で読みました）: 軸の順序・単位・高さの基準\n"
                       "    ⚠️ 補正パラメータのない点が 2 点あります（補正せずに出力）\n"
                       "成功 1・不足 0・失敗 0\n");
  // The sea point stays where it was, and says so; in moves by (+1″, −2″),
  // mixed by (−0.27″, +0.40″).
  EXPECT_EQ(ReadBytes(Path("o/a.csv")),
            "name,lat,lon,JGD2011_lat,JGD2011_lon,JGD2011_ellH,CCQ\n"
            "in,32.7125,137.06875,32.712777778,137.068194444,,4/4\n"
            "sea,32.979167,137.46875,32.979167000,137.468750000,,0/4\n"
            "mixed,32.795833,137.69375,32.795758000,137.693861111,,12/16");

  auto json = args;
  json.insert(json.end(), {"--overwrite", "--json"});
  const auto j = Run(json);
  ASSERT_EQ(j.Exit, 0) << j.Err;
  const auto file = Parse(j.Out)["files"][0];
  EXPECT_EQ(file["ccq"], "[注意] CCQ 16/24");
  EXPECT_EQ(file["warnings"].dump(), R"(["補正パラメータのない点が 2 点あります（補正せずに出力）"])");
}

TEST_F(ConvertOutcomesTest, AConversionThatNeedsNoGridStaysWithoutCorrection) {
  Write("a.csv", kTokyoPoints);
  const auto r = Run({"convert", "a.csv", "--to", "csv", "--from", "jgd2011:geographic", "--crs",
                      "wgs84:geographic", "--out", "o", "--json"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  const auto file = Parse(r.Out)["files"][0];
  EXPECT_EQ(file["ccq"], "CCQ -/-（補正なし）");
  EXPECT_FALSE(file.contains("warnings")) << file.dump();
  const auto lines = Lines(ReadBytes(Path("o/a.csv")));
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].ends_with(",-/-")) << lines[i];
}

// ---- rows and heights that could not be given ----

TEST_F(ConvertOutcomesTest, RowsWithoutAPositionAndDroppedHeightsAreCounted) {
  // Seven rows give no usable position; the 2011 geoid model has no value
  // at 33.008333° N, 137.5125° E, so that row's orthometric height is
  // dropped.
  Write("a.csv.acrs", R"({"crs":{"datum":"JGD2011","system":"geographic"},"height":{"datum":"TP"}})");
  Write("a.csv",
        "name,lat,lon,h\n"
        "ok,32.7125,137.06875,10\n"
        "nogeoid,33.008333,137.5125,10\n"
        "pole,90.000001,137,\n"
        "nan,NaN,137,\n"
        "inf,35.6,Infinity,\n"
        "empty,,137,\n"
        "comma,\"35,6\",137,\n"
        "wide,３５．６,137,\n"
        "word,35.6abc,137,\n");
  const std::vector<std::string> args{"convert", "a.csv", "--to",  "csv",   "--crs",
                                      "wgs84:geographic", "--out", "o", "--log", "run.csv"};
  const auto r = Run(args);
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;  // the exit code is what it was
  const auto lines = Lines(r.Out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "✓ " + Path("a.csv") + " → " + Path("o/a.csv") +
                               "（地物 9・頂点 9・座標なし 7・高さ空欄 1・CCQ -/-（補正なし））");
  EXPECT_TRUE(Has(lines, "    ⚠️ 座標を変換できなかった頂点が 7 点あります")) << r.Out;
  EXPECT_TRUE(Has(lines, "    ⚠️ ジオイド高を取得できず高さを空欄にした点: 1件（入力側）")) << r.Out;
  EXPECT_EQ(lines.back(), "成功 1・不足 0・失敗 0");
  const std::string log = ReadBytes(Path("run.csv"));
  EXPECT_TRUE(log.starts_with("\xEF\xBB\xBF入力,形式,使った.acrs,入力座標系,出力座標系,地物数,頂点数,結果,不足項目,"
                              "メッセージ,座標なし頂点数,高さ空欄数\n"))
      << log;
  EXPECT_TRUE(log.ends_with(",csv,隣,jgd2011:geographic,wgs84:geographic,9,9,ok,," + Path("o/a.csv") + ",7,1\n"))
      << log;

  auto json = args;
  json.insert(json.end(), {"--overwrite", "--json"});
  const auto j = Run(json);
  ASSERT_EQ(j.Exit, 0);
  const auto file = Parse(j.Out)["files"][0];
  EXPECT_EQ(file["failedVertices"], 7);
  EXPECT_EQ(file["droppedHeights"], 1);
  const std::vector<std::string> warnings = file["warnings"].get<std::vector<std::string>>();
  EXPECT_TRUE(Has(warnings, "座標を変換できなかった頂点が 7 点あります")) << file.dump();
  EXPECT_TRUE(Has(warnings, "ジオイド高を取得できず高さを空欄にした点: 1件（入力側）")) << file.dump();
}

// ---- UTM columns ----

TEST_F(ConvertOutcomesTest, UtmColumnsThatLookSwappedAreReported) {
  // tovc writes the northing under X; a reader that takes X as the easting
  // would put this point at 3° N.
  Write("s.csv", "name,X,Y\nA,3949293.978,388435.687\n");
  const auto r = Run({"convert", "s.csv", "--to", "csv", "--from", "jgd2011:utm:54", "--crs", "jgd2011:geographic",
                      "--out", "o"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_TRUE(Has(Lines(r.Out), "    ⚠️ X と Y が逆の可能性があります（UTM の東距は 100 km〜900 km）")) << r.Out;

  // X the easting and Y the northing, as UTM has them.
  Write("t.csv", "name,X,Y\nA,388435.687,3949293.978\n");
  const auto right = Run({"convert", "t.csv", "--to", "csv", "--from", "jgd2011:utm:54", "--crs",
                          "jgd2011:geographic", "--out", "o", "--json"});
  EXPECT_EQ(right.Exit, 0) << right.Err;
  EXPECT_FALSE(Parse(right.Out)["files"][0].contains("warnings")) << right.Out;
}

TEST_F(ConvertOutcomesTest, UtmOutputReadsBackToTheSamePoints) {
  const std::vector<std::pair<double, double>> points{
      {35.681236, 139.767125}, {35.689487, 139.691706}, {35.447753, 139.642514}};
  std::string csv = "name,lat,lon\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::ostringstream row;
    row.precision(9);
    row << "P" << i + 1 << "," << points[i].first << "," << points[i].second << "\n";
    csv += row.str();
  }
  Write("g.csv", csv);
  const auto there = Run({"convert", "g.csv", "--to", "csv", "--from", "jgd2011:geographic", "--crs",
                          "jgd2011:utm:54", "--out", "u"});
  ASSERT_EQ(there.Exit, 0) << there.Out << there.Err;
  const std::string sidecar = ReadBytes(Path("u/g.csv.acrs"));
  EXPECT_NE(sidecar.find("\"order\" : \"north,east\""), std::string::npos) << sidecar;

  // Back without "--from": the sidecar says what the file is.
  const auto back = Run({"convert", "u/g.csv", "--to", "csv", "--crs", "jgd2011:geographic", "--out", "r", "--json"});
  ASSERT_EQ(back.Exit, 0) << back.Out << back.Err;
  EXPECT_EQ(Parse(back.Out)["files"][0]["inputCrs"], "jgd2011:utm:54");
  const auto lines = Lines(ReadBytes(Path("r/g.csv")));
  ASSERT_EQ(lines.size(), points.size() + 1);
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::vector<std::string> fields;
    std::istringstream in(lines[i + 1]);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 11u) << lines[i + 1];
    // A millimetre of the UTM text is below 1e-8 degrees.
    EXPECT_NEAR(std::stod(fields[7]), points[i].first, 2e-8) << lines[i + 1];
    EXPECT_NEAR(std::stod(fields[8]), points[i].second, 2e-8) << lines[i + 1];
  }
}

// ---- the column check judges in the reference in force ----

TEST_F(ConvertOutcomesTest, ColumnCheckUsesTheReferenceInForce) {
  Write("a.csv", testing::kPlaneCsv);
  const auto r = Run({"convert", "a.csv", "--to", "csv", "--from", "jgd2011:jp:9", "--crs", "jgd2011:geographic",
                      "--out", "o", "--json"},
                     {"TOVC_TRACE=1"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  const auto file = Parse(r.Out)["files"][0];
  EXPECT_FALSE(file.contains("warnings")) << file.dump();
  ASSERT_TRUE(file.contains("log"));
  for (const auto& line : file["log"]) {
    EXPECT_EQ(line.get<std::string>().find("緯度・経度が日本の範囲"), std::string::npos) << line;
  }
  // A file without any reference is not judged by a guessed one either.
  const auto check = Run({"check", "a.csv", "--json"});
  EXPECT_EQ(check.Exit, 3);
  EXPECT_FALSE(Parse(check.Out)["files"][0].contains("warnings")) << check.Out;
}

// ---- EPSG codes ----

// The CRS name EPSG gives a reference, from its id (datum:zone).
std::string EpsgName(const std::string& id) {
  static const std::map<std::string, std::string> kDatums{
      {"wgs84", "WGS 84"}, {"jgd2011", "JGD2011"}, {"jgd2000", "JGD2000"}, {"tokyo", "Tokyo"}};
  static const char* const kRoman[] = {"I",   "II",  "III", "IV",   "V",   "VI",  "VII",
                                       "VIII", "IX", "X",   "XI",   "XII", "XIII", "XIV",
                                       "XV",  "XVI", "XVII", "XVIII", "XIX"};
  const std::size_t colon = id.find(':');
  const std::string datum = kDatums.at(id.substr(0, colon));
  const std::string zone = id.substr(colon + 1);
  if (zone == "geographic") return datum;
  if (zone.starts_with("jp:")) return datum + " / Japan Plane Rectangular CS " + kRoman[std::stoi(zone.substr(3)) - 1];
  return datum + " / UTM zone " + zone.substr(4) + "N";
}

TEST_F(ConvertOutcomesTest, EveryListedEpsgCodeNamesItsReferenceInProj) {
  if (std::system("command -v projinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "projinfo not installed";
  const auto r = Run({"list", "crs", "--json"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  std::vector<std::pair<std::string, int>> listed;
  const auto document = Parse(r.Out);
  for (const auto& entry : document["crs"]) {
    if (entry.contains("epsg")) listed.emplace_back(entry["id"], entry["epsg"]);
  }
  // 4 geographic, 3 × 19 plane, 6 + 5 + 5 UTM.
  ASSERT_EQ(listed.size(), 4u + 57u + 16u);
  std::string command;
  for (const auto& [id, code] : listed) {
    command += "projinfo -q -o WKT1_GDAL --single-line EPSG:" + std::to_string(code) + " 2>&1; ";
  }
  std::vector<std::string> names = Lines(testing::ShellOutput(command));
  std::erase(names, std::string());
  ASSERT_EQ(names.size(), listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const auto& [id, code] = listed[i];
    SCOPED_TRACE(id + " epsg:" + std::to_string(code));
    const std::size_t open = names[i].find("[\"");
    const std::size_t close = names[i].find('"', open + 2);
    ASSERT_NE(open, std::string::npos) << names[i];
    EXPECT_EQ(names[i].substr(open + 2, close - open - 2), EpsgName(id));
  }
  for (const auto& [id, code] : listed) EXPECT_NE(id, "jgd2000:utm:56");
}

TEST_F(ConvertOutcomesTest, JgdTwoThousandUtm56HasNoEpsgCode) {
  Write("a.csv", kTokyoPoints);
  const auto refused = Run({"convert", "a.csv", "--to", "csv", "--from", "jgd2000:geographic", "--crs", "epsg:3102",
                            "--out", "o"});
  EXPECT_EQ(refused.Exit, 2);
  EXPECT_EQ(refused.Err, "tovc: この EPSG 番号には対応していません: epsg:3102（tovc list crs で一覧）\n");
  const auto written = Run({"convert", "a.csv", "--to", "csv", "--from", "jgd2000:geographic", "--crs",
                            "jgd2000:utm:56", "--out", "o"});
  ASSERT_EQ(written.Exit, 0) << written.Out << written.Err;
  const std::string sidecar = ReadBytes(Path("o/a.csv.acrs"));
  EXPECT_NE(sidecar.find("\"zone\" : 56"), std::string::npos) << sidecar;
  EXPECT_EQ(sidecar.find("epsg"), std::string::npos) << sidecar;
}

// ---- a sidecar that cannot be read ----

TEST_F(ConvertOutcomesTest, ASidecarThatCannotBeReadIsReported) {
  Write("a.csv", testing::kPlaneCsv);
  const std::string kWarning = "補足ファイル .acrs を読めませんでした: ";
  const std::string kReason = "補足ファイル .acrs を読めません（";
  const std::string kNested(100000, '[');
  struct Case {
    const char* what;
    std::string bytes;
  };
  for (const Case& c : {Case{"nested", kNested}, Case{"not UTF-8", "{\"note\":\"\xFF\"}"},
                        Case{"wrong type", R"({"crs":{"datum":"JGD2011","system":"plane_rectangular","zone":"nine"}})"}}) {
    SCOPED_TRACE(c.what);
    Write("a.csv.acrs", c.bytes);
    const auto r = Run({"check", "a.csv"});
    EXPECT_EQ(r.Exit, 3) << r.Err;
    const auto lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 4u) << r.Out;
    EXPECT_TRUE(lines[0].starts_with("△ " + Path("a.csv") + " 足りない情報: ")) << r.Out;
    EXPECT_TRUE(lines[2].starts_with("    ⚠️ " + kWarning)) << r.Out;
    EXPECT_NE(lines[2].find(kReason), std::string::npos) << r.Out;

    const auto j = Run({"check", "a.csv", "--json"});
    EXPECT_EQ(j.Exit, 3);
    const auto file = Parse(j.Out)["files"][0];
    EXPECT_EQ(file["status"], "missing_parameters");
    EXPECT_EQ(file["acrs"], "a.csv.acrs（読めません）");
    ASSERT_EQ(file["warnings"].size(), 1u) << file.dump();
    EXPECT_TRUE(file["warnings"][0].get<std::string>().starts_with(kWarning)) << file.dump();

    // With the reference given, the file converts and still says so.
    const auto given = Run({"convert", "a.csv", "--to", "csv", "--from", "jgd2011:jp:9", "--crs",
                            "jgd2011:geographic", "--out", "o", "--overwrite"});
    EXPECT_EQ(given.Exit, 0) << given.Err;
    const auto converted = Lines(given.Out);
    ASSERT_FALSE(converted.empty());
    EXPECT_TRUE(converted[0].starts_with("✓ ")) << given.Out;
    EXPECT_TRUE(std::any_of(converted.begin(), converted.end(), [&](const std::string& line) {
      return line.starts_with("    ⚠️ " + kWarning);
    })) << given.Out;
  }
}

// ---- coordinates that round to zero ----

TEST_F(ConvertOutcomesTest, ACoordinateThatRoundsToZeroHasNoMinus) {
  // At the pole every meridian meets the central one: Y is zero (the
  // computed value a tiny negative number).
  Write("p.csv", "name,lat,lon\nN,90,10\n");
  const auto pole = Run({"convert", "p.csv", "--to", "csv", "--from", "jgd2011:geographic", "--crs",
                         "jgd2011:jp:9", "--out", "o"});
  ASSERT_EQ(pole.Exit, 0) << pole.Out << pole.Err;
  const auto poleLines = Lines(ReadBytes(Path("o/p.csv")));
  ASSERT_EQ(poleLines.size(), 2u);
  EXPECT_TRUE(poleLines[1].ends_with(",0.000,,-/-")) << poleLines[1];

  Write("w.csv", "name,lat,lon\nW,35,-0.0000000001\n");
  const auto west = Run({"convert", "w.csv", "--to", "csv", "--from", "jgd2011:geographic", "--crs",
                         "wgs84:geographic", "--out", "o"});
  ASSERT_EQ(west.Exit, 0) << west.Out << west.Err;
  EXPECT_EQ(ReadBytes(Path("o/w.csv")),
            "name,lat,lon,WGS84_lat,WGS84_lon,WGS84_ellH,CCQ\n"
            "W,35,-0.0000000001,35.000000000,0.000000000,,-/-");
}

}  // namespace
}  // namespace tovc
