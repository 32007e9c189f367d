// DXF against GDAL, an independent reader: the written drawing opens in
// ogrinfo with every entity, handle, position and text. Skipped when GDAL's
// programs are not installed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "formats/DxfFormat.h"
#include "formats/support/OgrTools.h"
#include "formats/support/DxfFixture.h"
#include "support/scratch_folder.h"

namespace formats {
namespace {

using support::testing::ScratchFolder;
using support::testing::WriteBytes;
using namespace formats::testing;

// The values of the lines "  <field> (String) = <value>" in order.
std::vector<std::string> FieldValues(const std::string& output, const std::string& field) {
  std::vector<std::string> values;
  std::istringstream lines(output);
  std::string line;
  // The prefix covers the whole start of the line up to the value, so a longer field name that
  // ends in the same word does not match.
  const std::string prefix = "  " + field + " (String) = ";
  while (std::getline(lines, line)) {
    if (line.starts_with(prefix)) values.push_back(line.substr(prefix.size()));
  }
  return values;
}

std::vector<std::string> GeometryLines(const std::string& output) {
  std::vector<std::string> geometries;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // The prefixes also take "POINT Z" and "LINESTRING Z"; substr(2) drops the indent so that the
    // results compare with plain WKT.
    if (line.starts_with("  POINT") || line.starts_with("  LINESTRING")) geometries.push_back(line.substr(2));
  }
  return geometries;
}

TEST(DxfGdal, WrittenDrawingOpensWithEveryEntity) {
  // The shell returns a non-zero status when it cannot find the program, and the test is then
  // skipped instead of failing.
  if (std::system("ogrinfo --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ogrinfo is not installed";
  const ScratchFolder folder;
  geodata::FileWriteOptions cp932;
  cp932.Encoding = support::TextEncodings::Cp932();
  struct Case {
    const char* what;
    geodata::FileWriteOptions options;
    const char* config;
  };
  // The UTF-8 drawing is opened with DXF_ENCODING set, which tells GDAL how to decode the texts.
  // The code page 932 drawing gets no such option, so GDAL has to take the encoding from the file
  // itself. Both must pass the same checks; the second overwrites the first one's file.
  for (const Case& c : {Case{"UTF-8", {}, "--config DXF_ENCODING UTF-8 "}, Case{"code page 932", cp932, ""}}) {
    const std::string path = folder.Path() + "/w.dxf";
    const support::Bytes bytes = DxfFormat::Write(WDxf(), c.options);
    WriteBytes(path, std::string(bytes.begin(), bytes.end()));
    const Outcome outcome = RunCommand("ogrinfo -ro -al -q " + std::string(c.config) + "'" + path + "'");
    ASSERT_EQ(outcome.Exit, 0) << c.what << "\n" << outcome.Output;
    // Handles are hexadecimal, so 119 is followed by 11A; the ten must come out in this order
    // without gaps or repeats.
    EXPECT_EQ(FieldValues(outcome.Output, "EntityHandle"),
              (std::vector<std::string>{"111", "112", "113", "114", "115", "116", "117", "118", "119", "11A"}))
        << c.what;
    const std::vector<std::string> texts = FieldValues(outcome.Output, "Text");
    // Only presence is checked, so neither the order of the texts nor further ones matter.
    for (const char* text : {"K1", "CCQ 8/8", "[注意] CCQ 6/8", "道路", "区画A"}) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << c.what << ": " << text;
    }
    const std::vector<std::string> geometries = GeometryLines(outcome.Output);
    // Stops before the indexing below; ten geometries also match the ten handles above.
    ASSERT_EQ(geometries.size(), 10U) << c.what << "\n" << outcome.Output;
    // A height shows as "Z" and a third number. Geometry 7 has none, and its closed ring repeats
    // the first vertex as the fifth.
    EXPECT_EQ(geometries[0], "POINT Z (-35012.345 -6598.765 12.3)") << c.what;
    EXPECT_EQ(geometries[5], "LINESTRING Z (-35030 -6580 5,-35040 -6570 5)") << c.what;
    EXPECT_EQ(geometries[7], "LINESTRING (-35100 -6600,-35100 -6580,-35080 -6580,-35080 -6600,-35100 -6600)")
        << c.what;
  }
}

}  // namespace
}  // namespace formats
