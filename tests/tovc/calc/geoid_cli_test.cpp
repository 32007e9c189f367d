/*
 * Runs the geoid subcommand of tovc as a user would and checks exit code, standard output and
 * standard error, often to the exact byte. The fixture gives the tests a work directory: they
 * write input files there, pass their bare names to the command and read back what it wrote. The
 * tests cover a single point, the national extremes, a file of points, the help text and the
 * refusals, usually as text first and then with --json. The expected values come from the sample
 * pack, so without it the tests are skipped. Two shared strings hold the attribution and the usage
 * line.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tovc/JsonOut.h"
#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using support::testing::ReadBytes;
using support::testing::WriteBytes;
using testing::CliEnvironment;
using testing::Lines;

// Closes the human output and is also the value of "attribution" in the JSON, so a change of
// wording has to be made here as well as in the program.
const std::string kAttribution =
    "出典: 国土地理院のジオイド・モデル（日本のジオイド2011・ジオイド2024日本とその周辺）を加工して作成";
const std::string kUsage = "tovc geoid <値1> <値2> --from <座標系>（tovc geoid --help）";

class GeoidCliTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so a missing pack is reported as skipped and
  // not as wrong numbers.
  void SetUp() override {
    if (!testing::HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  }
  // Puts the subcommand in front of the arguments. A test of another subcommand has to call
  // env_.Run itself, as the check and inspect calls below do.
  testing::RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "geoid");
    return env_.Run(args);
  }
  // Full path of a file in the work directory. The command gets the bare name, yet its JSON and
  // its "全件" line report this full path.
  std::string InWork(const std::string& name) const { return env_.Work() + "/" + name; }
  // 25 points at one place where both models are 0: the second without a
  // name, the third with a comma in its name.
  void WritePoints() const {
    // The header gives latitude and longitude but no datum, so the batch tests must add --from
    // jgd2011. BatchFailures leaves it out to get the missing_parameters answer.
    std::string csv = "点名,lat,lon\n";
    for (int i = 1; i <= 25; ++i) {
      // The quotes keep the comma inside one CSV cell. Row 2 becomes ",33.175,137.7625", and the
      // output is expected to name that point P2 from its position.
      const std::string name = i == 2 ? "" : i == 3 ? "\"a,b\"" : "P" + std::to_string(i);
      csv += name + ",33.175,137.7625\n";
    }
    WriteBytes(InWork("pts.csv"), csv);
  }
  CliEnvironment env_;
};

TEST_F(GeoidCliTest, PointWhereBothModelsAreZero) {
  const auto r = Run({"33.175", "137.7625", "--from", "jgd2011"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out,
            "地点 jgd2011:geographic: 33.175000000 137.762500000（JGD2011 33.17500000 137.76250000）\n"
            "ジオイド高 2011（日本のジオイド2011）: 0.0000 m\n"
            "ジオイド高 2024（ジオイド2024日本とその周辺）: 0.0000 m\n"
            "差（2024 − 2011）: 0.0000 m\n" +
                kAttribution + "\n");

  // Both spellings of the option must give the same JSON.
  for (const char* option : {"--from", "--crs"}) {
    const auto j = Run({"33.175", "137.7625", option, "jgd2011", "--json"});
    ASSERT_EQ(j.Exit, 0) << j.Err;
    const Json json = Json::parse(j.Out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    // Vectors compare element by element, so this fixes the order of the top-level keys as well as
    // their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"tovc", "command", "exit", "status", "point", "result", "attribution"}));
    EXPECT_EQ(json["command"], "geoid");
    EXPECT_EQ(json["exit"], 0);
    EXPECT_EQ(json["status"], "ok");
    EXPECT_EQ(json["point"]["input"]["crs"], "jgd2011:geographic");
    EXPECT_TRUE(json["point"].contains("jgd2011"));
    EXPECT_TRUE(json["point"].contains("jgd2024"));
    EXPECT_EQ(json["result"], Json::parse(R"({"geoid2011": 0, "geoid2024": 0, "diff": 0})"));
    EXPECT_EQ(json["attribution"], kAttribution);
  }
}

TEST_F(GeoidCliTest, OutsideOneOrBothModels) {
  // Five lines are expected: the point, one line for each model, a note and the attribution. The
  // note at index 3 stands where the difference would be, since there is nothing to subtract.
  const auto both = Lines(Run({"33.005", "137.51", "--from", "jgd2011"}).Out);
  ASSERT_EQ(both.size(), 5u);
  EXPECT_TRUE(both[1].ends_with("範囲外"));
  EXPECT_TRUE(both[2].ends_with("範囲外"));
  EXPECT_EQ(both[3], "注意: この地点はジオイド・モデルの範囲外です");
  EXPECT_EQ(both[4], kAttribution);

  const auto one = Lines(Run({"30", "155", "--from", "jgd2011"}).Out);
  ASSERT_EQ(one.size(), 5u);
  EXPECT_EQ(one[1], "ジオイド高 2011（日本のジオイド2011）: 範囲外");
  EXPECT_TRUE(one[2].starts_with("ジオイド高 2024（ジオイド2024日本とその周辺）: "));
  EXPECT_TRUE(one[2].ends_with(" m"));
  EXPECT_EQ(one[3], "注意: 片方のジオイド・モデルの範囲外です（範囲外は null）");

  // Zero in both plane coordinates is the origin of zone 9, latitude 36° and longitude 139°50',
  // which is 139.83333333 in decimal degrees.
  const auto plane = Lines(Run({"0", "0", "--from", "jgd2011:jp:9"}).Out);
  ASSERT_FALSE(plane.empty());
  EXPECT_EQ(plane[0], "地点 jgd2011:jp:9: 0.000000000 0.000000000（JGD2011 36.00000000 139.83333333）");
}

TEST_F(GeoidCliTest, NationalExtremesOfTheSample) {
  // Shared by both forms of output. The text prints it as it is, and the JSON adds one more
  // sentence about the sign of the difference.
  const std::string note =
      "両方のジオイド・モデルに値のある格子点（緯度 1 分・経度 1.5 分）で、同じ緯度経度の値の差（2024 − "
      "2011）を比べた最大・最小です。格子点の値そのもの（補間なし）なので、その地点を tovc_geoid "
      "で引いた値（補間）とは数 mm 違うことがあります。";
  const auto r = Run({"max"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  // The difference is 2024 minus 2011: 20.7520 − 20.2770 = 0.4750 at the maximum and 0.0000 −
  // 0.0000 at the minimum.
  EXPECT_EQ(r.Out,
            "ジオイドの新旧差（2024 − 2011）の全国の最大・最小（ジオイド・モデル（日本のジオイド2011）・"
            "ジオイド・モデル（ジオイド2024日本とその周辺））\n"
            "  最大 0.4750 m: 北緯 50.0000・東経 150.0000（2011 20.2770 m・2024 20.7520 m）\n"
            "  最小 0.0000 m: 北緯 33.1667・東経 137.7500（2011 0.0000 m・2024 0.0000 m）\n"
            "  格子点 2163000 点の中で。" +
                note + "\n" + kAttribution + "\n");

  const auto j = Run({"max", "--json"});
  ASSERT_EQ(j.Exit, 0) << j.Err;
  const Json json = Json::parse(j.Out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"tovc", "command", "exit", "operation", "status", "result", "note",
                                            "attribution", "hint"}));
  EXPECT_EQ(json["result"]["max"],
            Json::parse(R"({"lat": 50, "lon": 150, "diff": 0.475, "geoid2011": 20.277, "geoid2024": 20.752})"));
  // The JSON carries six decimals of a degree here, 33.166667, where the text above rounds the
  // same grid point to 33.1667.
  EXPECT_EQ(json["result"]["min"],
            Json::parse(R"({"lat": 33.166667, "lon": 137.75, "diff": 0, "geoid2011": 0, "geoid2024": 0})"));
  // The maximum wins because |0.475| is larger than |0|.
  EXPECT_EQ(json["result"]["largestAbs"], "max");
  EXPECT_EQ(json["result"]["gridPoints"], 2163000);
  ASSERT_EQ(json["result"]["dataVersions"].size(), 2u);
  EXPECT_EQ(json["result"]["dataVersions"][0]["name"], "ジオイド・モデル（日本のジオイド2011）");
  EXPECT_EQ(json["result"]["dataVersions"][1]["name"], "ジオイド・モデル（ジオイド2024日本とその周辺）");
  EXPECT_EQ(json["note"], note + "差が正なら 2024 の方が高い（同じ楕円体高なら標高が低くなる）。");
  // The suggested command repeats the position of the maximum with four decimals, so it can be run
  // as printed.
  EXPECT_EQ(json["hint"], "その地点を詳しく調べるなら tovc geoid 50.0000 150.0000 --from jgd2011");
}

TEST_F(GeoidCliTest, MaxIgnoresOut) {
  // With max, --out is accepted without effect: the run succeeds and no file appears. That differs
  // from --from, which UsageErrors expects max to refuse.
  const auto r = Run({"max", "--out", "x.csv"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_TRUE(r.Out.starts_with("ジオイドの新旧差"));
  EXPECT_FALSE(std::filesystem::exists(InWork("x.csv")));
}

TEST_F(GeoidCliTest, UsageErrors) {
  WritePoints();
  // The one-byte content is compared again after the loop to show that a refused run left the file
  // alone.
  WriteBytes(InWork("taken.csv"), "x");
  // A link whose target does not exist. A check that follows links would call the name free and
  // the write could then create target.csv, so the command has to look at the link itself.
  ASSERT_EQ(::symlink(InWork("target.csv").c_str(), InWork("dangling.csv").c_str()), 0);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"max", "--from", "jgd2011"}, kUsage},
      {{"1", "2", "3", "--from", "jgd2011"}, kUsage},
      {{"35", "139", "--from", "jgd2011", "--to", "x"}, "geoid では --to は使えません（tovc geoid --help）"},
      {{"--file", "pts.csv", "1"}, "--file のときは点の値を書きません"},
      {{"--file", "nope.csv"}, "ファイルがありません: nope.csv"},
      {{"--file", "pts.csv", "--out", "g.txt"}, "--out は .csv のファイルです"},
      {{"--file", "pts.csv", "--from", "jgd2011", "--out", "taken.csv"},
       "出力のファイルが既にあります（上書きしません）: taken.csv"},
      {{"--file", "pts.csv", "--from", "jgd2011", "--out", "dangling.csv"},
       "出力のファイルが既にあります（上書きしません）: dangling.csv"},
  };
  for (const auto& c : cases) {
    const auto r = Run(c.args);
    // Exit code 2 goes with an empty standard output and a single "tovc: " line on standard error.
    EXPECT_EQ(r.Exit, 2) << c.message;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "tovc: " + c.message + "\n");
  }
  EXPECT_EQ(ReadBytes(InWork("taken.csv")), "x");
  // Nothing was written through the dangling link.
  EXPECT_FALSE(std::filesystem::exists(InWork("target.csv")));
}

TEST_F(GeoidCliTest, BatchPrintsTwentyRows) {
  WritePoints();
  const auto r = Run({"--file", "pts.csv", "--from", "jgd2011"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const auto lines = Lines(r.Out);
  // 1 heading + 20 rows + 1 line for the rest + 1 attribution = 23.
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines[0], "pts.csv: 点 25");
  // The columns are the two input values, the JGD2011 latitude and longitude, the 2011 and 2024
  // heights and their difference. Input and converted position agree because the points are
  // already in JGD2011.
  const std::string values = "  33.175000000  137.762500000  33.175000000  137.762500000  0.0000  0.0000  0.0000";
  EXPECT_EQ(lines[1], "  P1" + values);
  EXPECT_EQ(lines[2], "  P2" + values);
  // The printed table shows the name without its CSV quotes. The written file has them again.
  EXPECT_EQ(lines[3], "  a,b" + values);
  EXPECT_EQ(lines[20], "  P20" + values);
  // 25 points less the 20 printed leave 5.
  EXPECT_EQ(lines[21], "  …ほか 5 点（全件は --out <file.csv>）");
  EXPECT_EQ(lines[22], kAttribution);

  const auto j = Run({"--file", "pts.csv", "--from", "jgd2011", "--json"});
  ASSERT_EQ(j.Exit, 0) << j.Err;
  const Json json = Json::parse(j.Out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"tovc", "command", "exit", "files", "status", "summary", "hint",
                                            "attribution"}));
  EXPECT_EQ(json["files"][0]["file"], InWork("pts.csv"));
  EXPECT_EQ(json["files"][0]["status"], "ok");
  EXPECT_EQ(json["summary"], Json::parse(R"({"points": 25})"));
  EXPECT_EQ(json["hint"], "全件の値は --out <file.csv>");
}

// inspect shares the point and file forms of geoid.
TEST_F(GeoidCliTest, InspectOfAPointFileAndItsHelp) {
  WritePoints();
  // Goes through env_.Run because the fixture's Run would put "geoid" in front.
  const auto r = env_.Run({"inspect", "--file", "pts.csv", "--from", "jgd2011"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const auto lines = Lines(r.Out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "pts.csv: 点 25・地震補正のある点 0");

  const auto help = env_.Run({"inspect", "--help"});
  ASSERT_EQ(help.Exit, 0) << help.Err;
  EXPECT_TRUE(help.Out.starts_with("tovc inspect <値1> <値2> --from <座標系>                     （地点のまとめ: 系・UTM "
                                   "帯・ジオイド・地震補正）\n"))
      << help.Out;
}

TEST_F(GeoidCliTest, BatchWritesTheWholeTable) {
  WritePoints();
  const auto r = Run({"--file", "pts.csv", "--from", "jgd2011", "--out", "g.csv"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const std::string csv = ReadBytes(InWork("g.csv"));
  // The file opens with the UTF-8 byte order mark. It is three bytes long, hence substr(3) before
  // the rows are split; otherwise the first column name would not match.
  ASSERT_TRUE(csv.starts_with("\xEF\xBB\xBF"));
  const auto rows = Lines(csv.substr(3));
  // One header and 25 points. The table in the file is whole, without the limit of 20 rows, and
  // rows[2] is the second point because rows[0] is the header.
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows[0], "name,v1,v2,lat_jgd2011,lon_jgd2011,geoid2011,geoid2024,geoid_diff");
  EXPECT_EQ(rows[2], "P2,33.175000000,137.762500000,33.175000000,137.762500000,0.0000,0.0000,0.0000");
  EXPECT_TRUE(rows[3].starts_with("\"a,b\","));
  EXPECT_TRUE(csv.ends_with("0.0000\n"));
  // Lines end in a bare line feed, the last one included.
  EXPECT_EQ(csv.find('\r'), std::string::npos);
  const auto lines = Lines(r.Out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "全件: " + InWork("g.csv"));

  const auto j = Run({"--file", "pts.csv", "--from", "jgd2011", "--out", "g2.csv", "--json"});
  ASSERT_EQ(j.Exit, 0) << j.Err;
  const Json json = Json::parse(j.Out);
  EXPECT_EQ(json["output"], InWork("g2.csv"));
  // The hint advises using --out, so it goes away once --out is given.
  EXPECT_FALSE(json.contains("hint"));
}

TEST_F(GeoidCliTest, BatchFailures) {
  WritePoints();
  // A polygon and no point, so the file can be read but gives the batch nothing to look up.
  WriteBytes(InWork("poly.geojson"),
             R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {"name": "A"}, )"
             R"("geometry": {"type": "Polygon", "coordinates": [[[137, 33], [137.1, 33], [137.1, 33.1], [137, 33]]]}}]})");
  WriteBytes(InWork("bad.xyz"), "not a data file\n");
  // GeoJSON writes longitude first, so 95 is the latitude here, beyond the limit of 90°.
  WriteBytes(InWork("far.geojson"),
             R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {"name": "A"}, )"
             R"("geometry": {"type": "Point", "coordinates": [137, 95]}}]})");
  // The reason for an unreadable file is taken from the check subcommand, so geoid must report the
  // same words and this test need not spell them out. The assertion that it is not empty keeps the
  // later comparison meaningful.
  const auto check = env_.Run({"check", "bad.xyz", "--json"});
  const std::string checkError = Json::parse(check.Out)["files"][0].value("error", "");
  ASSERT_FALSE(checkError.empty()) << check.Out;

  const struct {
    std::string file;
    std::vector<std::string> more;
    int exit;
    // An empty status leaves out the JSON run for that case.
    std::string status;
    std::string message;
  } cases[] = {
      {"poly.geojson", {}, 1, "failed", "点がありません（--file は点のファイル）"},
      {"pts.csv", {}, 3, "missing_parameters",
       "pts.csv: 足りない情報があります（測地系・座標の種類（geographic・plane_rectangular・utm）・"
       "系番号（平面直角 1〜19・UTM 51〜56））。--from で指定"},
      {"bad.xyz", {}, 1, "failed", "bad.xyz: " + checkError},
      {"far.geojson", {}, 2, "", "地理座標は「緯度 経度」（十進の度）で指定してください"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--file", c.file, "--out", "o.csv"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const auto r = Run(args);
    EXPECT_EQ(r.Exit, c.exit) << c.file;
    EXPECT_EQ(r.Out, "") << c.file;
    EXPECT_EQ(r.Err, "tovc: " + c.message + "\n");
    if (!c.status.empty()) {
      args.push_back("--json");
      const auto j = Run(args);
      EXPECT_EQ(j.Exit, c.exit) << c.file;
      EXPECT_EQ(j.Err, "") << c.file;
      const Json json = Json::parse(j.Out);
      EXPECT_EQ(json["exit"], c.exit);
      EXPECT_EQ(json["status"], c.status);
      EXPECT_EQ(json["files"][0]["file"], InWork(c.file));
    }
    // A failed batch must leave no output file behind, in either form of the run.
    EXPECT_FALSE(std::filesystem::exists(InWork("o.csv"))) << c.file;
  }
}

TEST_F(GeoidCliTest, Help) {
  const auto r = Run({"--help"});
  EXPECT_EQ(r.Exit, 0);
  const auto lines = Lines(r.Out);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "tovc geoid <値1> <値2> --from <座標系>                       （地点のジオイド高 2011・2024）");
  EXPECT_TRUE(lines[2].starts_with("  tovc geoid max"));
  EXPECT_TRUE(lines[3].starts_with("  --file"));
  EXPECT_TRUE(lines[4].starts_with("  --out"));
  EXPECT_TRUE(lines[5].starts_with("  --crs"));
}

}  // namespace
}  // namespace tovc
