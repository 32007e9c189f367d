/*
 * Tests the batch form of the spot commands, which reads points from a CSV file and writes one
 * result row per point, and the geoid extremes command. The batch cases write their input to a
 * scratch folder, call RunFile in-process with console output captured, then check the exit code,
 * the printed summary and the cells of the written file. Expected columns are built from one
 * ordered event list, so header and cell indexes depend on that order. One case swaps in a file
 * system layer to create a name clash at the last moment. The extremes cases go through the full
 * command dispatch instead.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/QuakeLookup.h"
#include "support/FaultInjection.h"
#include "support/FileSystem.h"
#include "tovc/JsonOut.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/UsageException.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/support/CalcPacks.h"

namespace tovc {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFeatureRecord;
using geodata::GeoPointRecord;
using support::testing::ReadBytes;
using support::testing::WriteBytes;
using testing::Lines;

// Coordinates are optional so that a record without a position can be built too.
GeoPointRecord At(std::string name, std::optional<double> lat, std::optional<double> lon) {
  GeoPointRecord point;
  point.Name = std::move(name);
  point.Lat = lat;
  point.Lon = lon;
  return point;
}

// The number is the position among usable points, named ones included: the point without
// coordinates and the line take none, Q takes 2 without showing it, so the last unnamed point is
// #3 and not #2.
TEST(BatchPointsTest, UnnamedPointsAreNumberedAmongTheUsableOnes) {
  geodata::GeoFeatureSet set;
  std::vector<GeoFeatureRecord> features;
  features.emplace_back(At("", std::nullopt, std::nullopt));  // no coordinates: skipped, not counted
  features.emplace_back(At("", 35, 139));
  features.emplace_back(At("Q", 35.5, 139.5));
  features.emplace_back(geodata::Geometry<GeoPointRecord>::Line({At("", 35, 139), At("", 36, 140)}), "L1");
  features.emplace_back(At("", 36, 140));
  set.Features = std::move(features);

  std::vector<std::tuple<std::string, double, double>> seen;
  SpotCommands::ForEachBatchPoint(set, CoordRef(Datum::Jgd2011),
                                  [&](const std::string& name, double v1, double v2) { seen.emplace_back(name, v1, v2); });
  EXPECT_EQ(seen, (std::vector<std::tuple<std::string, double, double>>{
                      {"#1", 35, 139}, {"Q", 35.5, 139.5}, {"#3", 36, 140}}));
}

struct Captured {
  // Starts at -1 so that a run that never set it cannot pass for success.
  int Exit = -1;
  std::string Out;
};

// Runs the batch in-process with its output caught.
Captured RunBatch(std::string_view command, const std::vector<std::string>& options,
                  const std::optional<engine::QuakeEvent>& event = std::nullopt) {
  std::ostringstream out;
  Captured result;
  {
    // The redirection lasts as long as this object, so the inner block ends it before the text is
    // collected, and also when RunFile throws.
    auto restore = TovcConsole::Redirect(out);
    result.Exit = SpotCommands::RunFile(command, TovcArgs::Parse(options), {}, event);
  }
  result.Out = out.str();
  return result;
}

// Splits on each comma and keeps empty cells, so "a,,b" gives three cells and a trailing comma
// gives a last empty one. Quotes are not understood, so use it only on rows without quoted commas.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    // On the last cell comma is npos; the length is then larger than what is left, and substr
    // stops at the end of the line.
    cells.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return cells;
    start = comma + 1;
  }
}

// Cell centres of the sample's test block.
constexpr char k49371155[] = "32.795833,137.19375";
constexpr char k49371555[] = "32.795833,137.69375";
constexpr char k49371755[] = "32.795833,137.94375";
constexpr char k49372255[] = "32.879167,137.31875";

class BatchSampleTest : public testing::SamplePackTest {
 protected:
  // Each position is a ready "lat,lon" pair pasted into the row, and the points are named Q1, Q2
  // and so on. The file name is fixed at q.csv, so a second call in one test replaces the first
  // file, and the summary line checked below starts with that name.
  std::string WritePoints(const std::vector<std::string>& positions) {
    std::string csv = "name,lat,lon\n";
    for (std::size_t i = 0; i < positions.size(); ++i) csv += "Q" + std::to_string(i + 1) + "," + positions[i] + "\n";
    const std::string path = folder_ / "q.csv";
    WriteBytes(path, csv);
    return path;
  }
  std::string Out(const std::string& name) const { return folder_ / name; }
  support::testing::ScratchFolder folder_;
};

// Catalogue order, not sorted by use: the header text and the cell indexes below both follow it,
// so inserting an event shifts every later column by three.
const std::vector<std::string> kEvents = {"jgd2011:1", "jgd2011:3", "jgd2011:5", "jgd2011:7", "jgd2024b:0", "jgd2024b:4"};

// Gives three columns per event and ends with a comma, so the caller appends the next column name
// directly.
std::string EventColumns() {
  std::string text;
  for (const auto& id : kEvents) text += id + "_north," + id + "_east," + id + "_horizontal,";
  return text;
}

TEST_F(BatchSampleTest, QuakeWithoutAnEventGetsColumnsInCatalogueOrder) {
  const std::string file = WritePoints({k49371155, k49371555});
  const auto r = RunBatch("quake", {"--file", file, "--from", "jgd2011", "--out", Out("q-out.csv"), "--json"});
  ASSERT_EQ(r.Exit, 0);
  const Json json = Json::parse(r.Out);
  EXPECT_EQ(json["command"], "quake");
  EXPECT_EQ(json["operation"], "at");
  EXPECT_EQ(json["summary"], Json::parse(R"({"points": 2, "withQuake": 2, "excluded": 0, "events": ["jgd2011:1", )"
                                         R"("jgd2011:3", "jgd2011:5", "jgd2011:7", "jgd2024b:0", "jgd2024b:4"]})"));
  EXPECT_EQ(json["attribution"], "出典: 国土地理院の地震時地殻変動補正パラメータ（PatchJGD）を加工して作成");

  // The first three bytes come before the header text and are dropped so that the first cell
  // compares equal to "name".
  const auto rows = Lines(ReadBytes(Out("q-out.csv")).substr(3));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "name,v1,v2,lat_jgd2011,lon_jgd2011,quake_count," + EventColumns() + "quake_excluded");
  const auto first = Cells(rows[1]);
  const auto second = Cells(rows[2]);
  // Six leading columns, three for each of the six events, and the closing excluded column: 25
  // cells.
  ASSERT_EQ(first.size(), 6u + 18u + 1u);
  ASSERT_EQ(second.size(), first.size());
  // Index 5 is quake_count, the number of events with a correction at the point, while the header
  // lists all six events either way.
  EXPECT_EQ(first[5], "4");
  EXPECT_EQ(second[5], "3");
  // jgd2011:7 is the fourth event: columns 6 + 9 to 6 + 11.
  EXPECT_EQ(first[15], "-9.2417");
  EXPECT_EQ(first[16], "10.4075");
  EXPECT_EQ(first[17], "13.9186");
}

TEST_F(BatchSampleTest, InspectAddsPlaceAndGeoidColumns) {
  const std::string file = WritePoints({k49371155, k49371555});
  const auto r = RunBatch("inspect", {"--file", file, "--from", "jgd2011", "--out", Out("i.csv"), "--json"});
  ASSERT_EQ(r.Exit, 0);
  const Json json = Json::parse(r.Out);
  EXPECT_FALSE(json.contains("operation"));
  EXPECT_EQ(json["attribution"], "出典: 国土地理院の地震時地殻変動補正パラメータ（PatchJGD）を加工して作成");
  const auto rows = Lines(ReadBytes(Out("i.csv")).substr(3));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0],
            "name,v1,v2,lat_jgd2011,lon_jgd2011,zone,x_jgd2024,y_jgd2024,utm_zone,geoid2011,geoid2024,geoid_diff,"
            "quake_count," +
                EventColumns() + "quake_excluded");
  const auto first = Cells(rows[1]);
  // The place and geoid columns move things along: index 5 is now the plane zone, not quake_count,
  // and index 8 is the UTM zone. Longitude 137.19 lies between 132 and 138 degrees, which is zone
  // 53.
  EXPECT_EQ(first[5], "4");
  EXPECT_EQ(first[8], "53");
}

TEST_F(BatchSampleTest, QuakeWithAnEventGivesAStatusPerPoint) {
  // The event is copied out of the catalogue into an optional, so a missing id stops the test at
  // the assertion before anything is run.
  std::optional<engine::QuakeEvent> event;
  for (const auto& e : engine::QuakeLookup::Events()) {
    if (e.Id == "jgd2011:7") event = e;
  }
  ASSERT_TRUE(event);
  // One point for each status, in this order: inside the grid, inside an excluded area, and
  // outside the grid. The three counts in the summary must therefore add up to the number of
  // points.
  const std::string file = WritePoints({k49371155, k49372255, k49371755});
  const auto r = RunBatch("quake", {"--file", file, "--from", "jgd2011", "--out", Out("e.csv")}, event);
  ASSERT_EQ(r.Exit, 0);
  const auto lines = Lines(r.Out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "q.csv: 点 3・東北地方太平洋沖地震 の範囲内 1・補正の対象外の区域にある点 1（補正量 0 ではありません）");

  const auto rows = Lines(ReadBytes(Out("e.csv")).substr(3));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[0].ends_with("jgd2011:7_north,jgd2011:7_east,jgd2011:7_horizontal,jgd2011:7_status"));
  EXPECT_TRUE(rows[1].ends_with(",範囲内"));
  // Four commas in a row mean that north, east and horizontal are all empty. Blank cells keep a
  // missing correction apart from a real shift of 0.
  EXPECT_TRUE(rows[2].ends_with(",,,,対象外（補正パラメータが無い区域・改測が要る。試験用の対象外区域）"));
  EXPECT_TRUE(rows[3].ends_with(",,,,範囲外（この地震の補正の格子の外）"));

  // Without an output file the same batch still gives its summary.
  const auto j = RunBatch("quake", {"--file", file, "--from", "jgd2011", "--json"}, event);
  ASSERT_EQ(j.Exit, 0);
  EXPECT_EQ(Json::parse(j.Out)["summary"], Json::parse(R"({"points": 3, "inRange": 1, "excluded": 1, "outside": 1})"));
}

// A name taken after the early check (a file or a link planted while the
// points were evaluated) is refused at writing time: nothing replaced,
// nothing written through the link, nothing printed.
TEST_F(BatchSampleTest, ANameTakenAtWritingTimeIsRefused) {
  namespace fi = support::testing;
  const std::string file = WritePoints({k49371155});
  for (const bool asLink : {false, true}) {
    SCOPED_TRACE(asLink ? "link" : "file");
    // Each pass has its own output name, because the file planted in the first would trip the
    // early check in the second.
    const std::string out = Out(asLink ? "l.csv" : "f.csv");
    fi::FaultInjectingFileSystem layer;
    // The hook fires only on the move that must not replace, which is the step that gives the
    // output its final name. Planting the rival there gets it past the early existence check.
    layer.Add({.When = [](const fi::Operation& op) { return op.Kind == fi::OpKind::MoveNoReplace; },
               .Hook =
                   [&](const fi::Operation& op) {
                     if (asLink) {
                       // The link points to a file that does not exist, so any write that followed
                       // it would create planted.csv and be seen below.
                       ASSERT_EQ(::symlink(Out("planted.csv").c_str(), op.To.c_str()), 0);
                     } else {
                       WriteBytes(op.To, "theirs");
                     }
                   }});
    // The layer is a local object, so the previous file system has to be put back before this pass
    // ends.
    support::FileSystem* previous = support::SetCurrentFileSystem(&layer);
    std::ostringstream printed;
    std::string message;
    {
      auto restore = TovcConsole::Redirect(printed);
      try {
        SpotCommands::RunFile("geoid", TovcArgs::Parse({"--file", file, "--from", "jgd2011", "--out", out}), {},
                              std::nullopt);
      } catch (const UsageException& e) {
        message = e.what();
      }
    }
    support::SetCurrentFileSystem(previous);
    EXPECT_EQ(message, "出力のファイルが既にあります（上書きしません）: " + out);
    EXPECT_EQ(printed.str(), "");
    if (asLink) {
      // exists follows links, so false here means that the target was never created, not that the
      // link is gone.
      EXPECT_FALSE(std::filesystem::exists(Out("planted.csv")));
    } else {
      EXPECT_EQ(ReadBytes(out), "theirs");
    }
  }
}

// The national extremes of the in-process calc packs.
using GeoidMaxTest = testing::CalcPackTest;

TEST_F(GeoidMaxTest, ExtremesOfTheCalcPack) {
  InstallPack(testing::CalcPack());
  const auto r = testing::DispatchInProcess({"geoid", "max", "--json"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const Json json = Json::parse(r.Out);
  EXPECT_EQ(json["result"]["max"],
            Json::parse(R"({"lat": 35.033333, "lon": 139.075, "diff": 0.75, "geoid2011": 36, "geoid2024": 36.75})"));
  EXPECT_EQ(json["result"]["min"],
            Json::parse(R"({"lat": 35.016667, "lon": 139.025, "diff": -0.25, "geoid2011": 36.5, "geoid2024": 36.25})"));
  // Chosen by size without sign: |0.75| is larger than |-0.25|.
  EXPECT_EQ(json["result"]["largestAbs"], "max");
  EXPECT_EQ(json["result"]["gridPoints"], 12);
  // The suggested command carries the position of that extreme with four decimals: 35.033333
  // becomes 35.0333 and 139.075 becomes 139.0750.
  EXPECT_TRUE(json["hint"].get<std::string>().ends_with("tovc geoid 35.0333 139.0750 --from jgd2011"));
}

// Missing data exits with 1. The message goes to standard error in text mode, but in JSON mode it
// moves into the object on standard output and standard error stays empty.
TEST_F(GeoidMaxTest, WithoutTheGeoidModelsItFails) {
  InstallPack(testing::CalcNoGeoidPack());
  const auto r = testing::DispatchInProcess({"geoid", "max"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "tovc: 同梱データにジオイド・モデルがありません\n");

  const auto j = testing::DispatchInProcess({"geoid", "max", "--json"});
  EXPECT_EQ(j.Exit, 1);
  EXPECT_EQ(j.Err, "");
  EXPECT_EQ(Json::parse(j.Out), Json::parse(R"({"tovc": "1", "command": "geoid", "exit": 1, "operation": "max", )"
                                            R"("status": "failed", "error": "同梱データにジオイド・モデルがありません"})"));
}

}  // namespace
}  // namespace tovc
