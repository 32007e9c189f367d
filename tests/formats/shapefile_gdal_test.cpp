// Written Shapefile archives against GDAL, an independent reader: ogrinfo
// opens every set with the written features, coordinates and attributes,
// and reports the reference of the ".prj". Skipped when GDAL's programs are
// not installed.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "formats/ShapefileFormat.h"
#include "formats/support/ConvertedResults.h"
#include "formats/support/OgrTools.h"
#include "support/scratch_folder.h"

namespace formats {
namespace shapefile_gdal_test {

using support::testing::ScratchFolder;
using support::testing::WriteBytes;
using namespace formats::testing;

TEST(ShapefileGdal, OgrinfoReadsEverySet) {
  if (!HaveOgr()) GTEST_SKIP() << "ogrinfo not installed";
  auto point = Feature("P1", G::Point(PlaneVertex(-35000.5, 12000.25, 50, 36.5)));
  point.Source.Attributes.Set("kind", "杭");
  const Vertices line{PlaneVertex(-35000, 12000), PlaneVertex(-34990, 12010)};
  const Vertices outer{PlaneVertex(0, 0), PlaneVertex(0, 100), PlaneVertex(100, 100), PlaneVertex(100, 0)};
  geodata::ConversionResultSet results;
  results.OutputRefs = {kJgd2011Plane9};
  results.Features = std::vector<geodata::ConvertedFeature>{point, Feature("L1", G::Line(line)),
                                                            Feature("A1", G::Polygon(outer))};
  geodata::FileWriteOptions options;
  options.OutputFileName = "survey.zip";
  const support::Bytes zip = ShapefileFormat::Write(results, options);
  ScratchFolder folder;
  WriteBytes(folder / "survey.zip", std::string(zip.begin(), zip.end()));
  const std::string path = "/vsizip/" + (folder / "survey.zip");

  const Outcome all = OgrInfo(path);
  for (const char* layer : {"Layer name: survey_point", "Layer name: survey_line", "Layer name: survey_polygon"}) {
    EXPECT_NE(all.Output.find(layer), std::string::npos) << all.Output;
  }
  std::size_t counts = 0;
  for (std::size_t at = all.Output.find("Feature Count: 1"); at != std::string::npos;
       at = all.Output.find("Feature Count: 1", at + 1)) {
    ++counts;
  }
  EXPECT_EQ(counts, 3u) << all.Output;
  for (const char* value : {"name (String) = P1", "kind (String) = 杭", "name (String) = L1", "name (String) = A1"}) {
    EXPECT_NE(all.Output.find(value), std::string::npos) << value << "\n" << all.Output;
  }
  // x is the easting; rings come back closed and clockwise.
  const std::vector<std::vector<double>> expected{
      {12000.25, -35000.5, 13.5, 0},  // PointZ carries an M of 0
      {12000, -35000, 12010, -34990},
      {0, 100, 100, 100, 100, 0, 0, 0, 0, 100}};
  // Only the features' geometry lines (the layer's SRS text has brackets too).
  std::string geometryLines;
  std::istringstream lines(all.Output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("  POINT") || line.starts_with("  LINESTRING") || line.starts_with("  POLYGON")) {
      geometryLines += line + "\n";
    }
  }
  const auto numbers = GeometryNumbers(geometryLines);
  ASSERT_EQ(numbers.size(), expected.size()) << all.Output;
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(numbers[i], expected[i]) << i << "\n" << all.Output;

  const Outcome summary = RunCommand("ogrinfo -ro -so -al '" + path + "'");
  EXPECT_EQ(summary.Exit, 0);
  EXPECT_NE(summary.Output.find("ID[\"EPSG\",6677]"), std::string::npos) << summary.Output;
}

}  // namespace shapefile_gdal_test
}  // namespace formats
