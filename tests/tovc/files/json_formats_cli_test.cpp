// GeoJSON and GeoFeatureSet JSON through the built program: the merge file,
// a GeoFeatureSet output read back by check and audited against a sidecar
// that disagrees, and GDAL's reading of written GeoJSON. Pure projection and
// WGS84 identity only: no value depends on the sample pack.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/GeoJsonFormat.h"
#include "formats/support/ResultSetBuilder.h"
#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace json_formats_cli_test {

using testing::CliEnvironment;
using testing::Lines;
using testing::ReadBytes;
using testing::WriteBytes;

// GoogleTest builds a new fixture for each test, so every test starts with its own env_ and these
// two freshly written one-point CSVs. The relative names in the commands and Path() must mean the
// same folder: the program is given "a.csv", while the test looks under W().
class JsonFormatsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(Path("a.csv"), "name,lat,lon\nA,35.5,139.5\n");
    WriteBytes(Path("b.csv"), "name,lat,lon\nB,36,140\n");
  }
  std::string W() const { return env_.Work(); }
  std::string Path(const std::string& name) const { return W() + "/" + name; }
  // Lists folders as well as files, relative to the work folder. The sort is needed because
  // directory iteration has no defined order, and callers compare the whole list.
  std::vector<std::string> Tree() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(W())) {
      names.push_back(std::filesystem::relative(entry.path(), W()).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Shared by two tests, which both go on to read m.geojson. A failed ASSERT in here returns from
  // this helper only, so the calling test still runs its next statement.
  void Merge() const {
    const auto r = env_.Run({"convert", "a.csv", "b.csv", "--merge", "m.geojson", "--crs", "wgs84", "--from", "wgs84"});
    ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
    ASSERT_FALSE(Lines(r.Out).empty());
    EXPECT_EQ(Lines(r.Out).back(), "まとめて書きました: " + W() + "/m.geojson（2 ファイル・地物 2）");
  }
  CliEnvironment env_;
};

TEST_F(JsonFormatsCliTest, MergeWritesOneGeoJsonDocument) {
  Merge();
  // The full listing proves that merging leaves no per-input output and no temporary file beside
  // the result.
  EXPECT_EQ(Tree(), (std::vector<std::string>{"a.csv", "b.csv", "m.geojson"}));
  const std::string text = ReadBytes(Path("m.geojson"));
  EXPECT_NE(text.back(), '\n');
  const auto set = formats::GeoJsonFormat::Read(support::AsBytes(text));
  ASSERT_EQ(set.Features.size(), 2U);
  const auto& a = set.Features[0].Geometry.Coordinates.at(0);
  const auto& b = set.Features[1].Geometry.Coordinates.at(0);
  EXPECT_EQ(set.Features[0].Name, "A");
  // Exact comparison works because the reference stays WGS84 and 139.5, 35.5, 140 and 36 have
  // exact binary forms. The CSV columns are lat then lon, so swapped axes would show here.
  EXPECT_EQ(a.Lon, 139.5);
  EXPECT_EQ(a.Lat, 35.5);
  EXPECT_EQ(set.Features[1].Name, "B");
  EXPECT_EQ(b.Lon, 140.0);
  EXPECT_EQ(b.Lat, 36.0);
}

// The steps build on each other: convert writes o/a.gfs.json, check reads it back, acrs set puts a
// differing sidecar beside it, and audit compares the two. The check has to come before the
// sidecar is changed to zone 10.
TEST_F(JsonFormatsCliTest, GeoFeatureSetOutputChecksAndAudits) {
  const auto c = env_.Run({"convert", "a.csv", "--to", "gfs", "--crs", "jgd2011:jp:9", "--from", "jgd2011", "--out", "o",
                           "--json"},
                          {"TOVC_TRACE=1"});
  ASSERT_EQ(c.Exit, 0) << c.Out << c.Err;
  const auto log = nlohmann::json::parse(c.Out).at("files").at(0).at("log");
  bool found = false;
  for (const auto& line : log) {
    // Only the end of the log line is compared, so whatever precedes the message is left open.
    found = found || line.get<std::string>().ends_with("GeoFeatureSet: 座標参照系 JGD2011 / 9系 / 高さ 標高（TP）");
  }
  EXPECT_TRUE(found) << log.dump(1);
  ASSERT_TRUE(std::filesystem::is_regular_file(Path("o/a.gfs.json")));

  // No reference is passed here, so the expected jgd2011:jp:9 has to come from what the conversion
  // wrote.
  const auto check = env_.Run({"check", "o/a.gfs.json", "--json"});
  ASSERT_EQ(check.Exit, 0) << check.Out << check.Err;
  const auto row = nlohmann::json::parse(check.Out).at("files").at(0);
  EXPECT_EQ(row.at("format"), "gfs");
  EXPECT_EQ(row.at("inputCrs"), "jgd2011:jp:9");
  EXPECT_EQ(row.at("status"), "ok");

  // Zone 10 is wrong on purpose: the file says zone 9. Setting it still exits 0, and the
  // disagreement is reported only by the audits below, which exit 1 in both text and JSON form.
  ASSERT_EQ(env_.Run({"acrs", "set", "o/a.gfs.json", "--crs", "jgd2011:jp:10", "--overwrite"}).Exit, 0);
  const auto audit = env_.Run({"acrs", "audit", "o/*.gfs.json"});
  EXPECT_EQ(audit.Exit, 1);
  ASSERT_FALSE(Lines(audit.Out).empty());
  EXPECT_EQ(Lines(audit.Out).front(),
            "✕ " + W() + "/o/a.gfs.json 食い違い crs: ファイル jgd2011:jp:9／.acrs jgd2011:jp:10");
  const auto auditJson = env_.Run({"acrs", "audit", "o/*.gfs.json", "--json"});
  EXPECT_EQ(auditJson.Exit, 1);
  const auto auditRow = nlohmann::json::parse(auditJson.Out).at("files").at(0);
  EXPECT_EQ(auditRow.at("status"), "invalid_input");
  // Comparing the whole array also proves that crs is the only conflict. Member order does not
  // matter, since nlohmann::json compares objects by key and value.
  EXPECT_EQ(auditRow.at("conflicts"),
            nlohmann::json::parse(R"([{"id": "crs", "file": "jgd2011:jp:9", "acrs": "jgd2011:jp:10"}])"));
}

// GDAL opens what the writer makes with the same features, names and
// coordinates (GDAL prints 35 as "35.0" in a 3-D point); skipped when
// ogrinfo is not installed.
TEST_F(JsonFormatsCliTest, GdalReadsWrittenGeoJson) {
  if (testing::ShellOutput("command -v ogrinfo").empty()) GTEST_SKIP() << "ogrinfo not installed";
  // This file comes straight from the writer and covers a point with a height. The merged file
  // covers 2-D points written by the program.
  const auto bytes = formats::GeoJsonFormat::Write(formats::testing::OnePointToWgs84(), {});
  WriteBytes(Path("one.geojson"), std::string(bytes.begin(), bytes.end()));
  Merge();
  struct Case {
    const char* file;
    const char* count;
    std::vector<std::string> lines;
  };
  for (const Case& c : {Case{"one.geojson", "1", {"  name (String) = P1", "  POINT Z (139.7 35.0 40.123)"}},
                        Case{"m.geojson",
                             "2",
                             {"  name (String) = A", "  POINT (139.5 35.5)", "  name (String) = B", "  POINT (140 36)"}}}) {
    // The helper hands back only text, so the shell appends ogrinfo's exit status as the last
    // line. Standard error is merged in so that the loop below can see GDAL's errors and warnings.
    const std::string out = testing::ShellOutput("ogrinfo -ro -al '" + Path(c.file) + "' 2>&1; echo \"exit $?\"");
    const auto lines = Lines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "exit 0") << out;
    for (const auto& line : lines) {
      EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
      EXPECT_EQ(line.find("Warning"), std::string::npos) << line;
    }
    // The newline closes the number: a wanted count of 1 would otherwise also match 10.
    EXPECT_NE(out.find(std::string("Feature Count: ") + c.count + "\n"), std::string::npos) << out;
    auto at = lines.begin();
    for (const auto& wanted : c.lines) {
      // Each search starts where the previous one stopped, so the lines must appear in the given
      // order. In m.geojson, "POINT (140 36)" counts only if it follows the name B. Once a line is
      // missing, at stays at the end and the remaining ones fail too.
      at = std::find(at, lines.end(), wanted);
      EXPECT_NE(at, lines.end()) << wanted << "\n" << out;
    }
  }
}

}  // namespace json_formats_cli_test
}  // namespace tovc
