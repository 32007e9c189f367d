// A conversion to Shapefile through the real GeoJSON reader and Shapefile
// writer: mixed families go to one set each, and the run's closing lines
// name the sets, the split and the cut column names.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeTransformer.h"
#include "MemoryDefaultsStore.h"
#include "SessionFolder.h"
#include "session/FileConversionSession.h"

namespace session {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileFormat;
using geodata::Zone;

TEST(SessionShapefile, SetsSplitAndCutNamesAreLogged) {
  testing::SessionFolder in;
  testing::SessionFolder out;
  testing::FakeTransformer engine;
  testing::MemoryDefaultsStore store;
  FileConversionSession session{engine, &store};
  // ObservationTime has 15 bytes, over the 10-byte limit of a .dbf column name, while name has 4.
  // That is why the warning below counts exactly one cut column.
  const std::string path = in.Write(
      "survey.geojson",
      R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"P1","ObservationTime":"t"},"geometry":{"type":"Point","coordinates":[139.7,35.6]}},
{"type":"Feature","properties":{"name":"A1"},"geometry":{"type":"Polygon","coordinates":[[[139,35],[139.001,35],[139,35.001],[139,35]]]}}]})");
  session.LoadFile(path, false);
  ASSERT_FALSE(session.ErrorMessage) << *session.ErrorMessage;
  session.OutputFormat = GeoFileFormat::Shapefile;
  session.MainOutputRef = CoordRef{Datum::Jgd2011, Zone::Jp(9)};
  session.OutputFolder = out.Path();
  session.OutputFileName = "survey.zip";
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");

  std::vector<std::string> log;
  // Each line starts with the local time, which changes between runs, so it is removed before
  // whole lines are compared.
  for (const auto& line : session.LogMessages) log.push_back(testing::WithoutTime(line));
  auto has = [&log](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
  // The joined log is printed only when an expectation fails.
  std::string all;
  for (const auto& line : log) all += line + "\n";
  EXPECT_TRUE(has("Shapefile: survey_point.shp・survey_polygon.shp（.prj: JGD2011 / 9系）")) << all;
  EXPECT_TRUE(has("点・線・面が混ざるので種類ごとの .shp に分けました（Shapefile は 1 ファイル 1 種類）")) << all;
  EXPECT_TRUE(has("⚠️ 列名を 10 バイトに切り詰めた列: 1（.dbf の上限）")) << all;
  // The archive must hold bytes, as the log lines alone would not show that the zip was written.
  EXPECT_FALSE(out.Read("survey.zip").empty());
}

}  // namespace
}  // namespace session
