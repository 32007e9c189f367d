// A GeoTIFF's georeference converted to a world file through the built
// program, and that world file read by GDAL beside an image of its own; a
// CSV converted to LAS with the note on its missing heights.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "formats/support/TiffFixture.h"
#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::HasSamplePack;
using testing::ReadBytes;
using testing::WriteBytes;

class RasterCliTest : public testing::CliTest {
 protected:
};

TEST_F(RasterCliTest, GeoTiffToWorldFileInTheSameReference) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  const support::Bytes tiff = formats::testing::ZoneNineTiff().Build();
  WriteBytes(Path("t.tif"), std::string(tiff.begin(), tiff.end()));
  WriteBytes(Path("e.acrs"), R"({"epoch":{"geodetic_results":"2011"}})");
  const auto r = env_.Run({"convert", "t.tif", "--to", "worldfile", "--crs", "jgd2011:jp:9", "--in-acrs", "e.acrs",
                           "--out", "o"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  // A = 0.5, D = B = 0, E = −0.5; the centre of the upper-left pixel lies
  // half a pixel inside the corner (36000, −12000).
  const std::string wld = ReadBytes(Path("o/t.wld"));
  EXPECT_EQ(wld, "0.500000\n0.000000\n0.000000\n-0.500000\n36000.250000\n-12000.250000\n");

  if (testing::ShellOutput("command -v gdal_create").empty() || testing::ShellOutput("command -v gdalinfo").empty()) {
    GTEST_SKIP() << "gdal_create or gdalinfo not installed";
  }
  testing::ShellOutput("gdal_create -of GTiff -outsize 100 100 -bands 1 '" + Path("img.tif") + "' 2>&1");
  WriteBytes(Path("img.wld"), wld);
  const std::string info = testing::ShellOutput("gdalinfo -json '" + Path("img.tif") + "' 2>/dev/null");
  const auto json = nlohmann::json::parse(info, nullptr, false);
  ASSERT_TRUE(json.is_object() && json.contains("geoTransform")) << info;
  // GDAL's transform starts at the corner: [C − A/2 − B/2, A, B, F − D/2 − E/2, D, E].
  const double expected[] = {36000.0, 0.5, 0.0, -12000.0, 0.0, -0.5};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(json["geoTransform"][i].get<double>(), expected[i], 1e-6) << i;
}

TEST_F(RasterCliTest, CsvToLasNotesTheMadeUpHeights) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  WriteBytes(Path("a.csv"), testing::kPlaneCsv);
  const auto r =
      env_.Run({"convert", "a.csv", "--to", "las", "--crs", "jgd2011:jp:9", "--from", "jgd2011:jp:9", "--out", "o"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  // The CSV has no height: every point is written with Z = 0, and said so.
  EXPECT_NE(r.Out.find("⚠️ LAS: 高さの無い点 3件は Z=0 で書き出しました"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("楕円体高で書き出しました"), std::string::npos) << r.Out;
  const std::string las = ReadBytes(Path("o/a.las"));
  ASSERT_GE(las.size(), 375u);
  EXPECT_EQ(las.substr(0, 4), "LASF");
  EXPECT_EQ(static_cast<unsigned char>(las[247]), 3);
  EXPECT_FALSE(ReadBytes(Path("o/a_ccq.csv")).empty());
}

}  // namespace
}  // namespace tovc
