// J-LandXML through the built program: a document written again through
// the writer (an automatic zone rules out the in-place rewrite), and read
// into GeoJSON with its skipped point reported.

#include <gtest/gtest.h>

#include <string>

#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::HasSamplePack;
using testing::Lines;
using testing::ReadBytes;
using testing::WriteBytes;

class LandXmlCliTest : public testing::CliTest {
 protected:
  static std::string Fixture() { return ReadBytes(std::string(TOVC_TEST_DATA_DIR) + "/landxml/lx1.xml"); }
};

TEST_F(LandXmlCliTest, WrittenAgainInTheZoneFound) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  WriteBytes(Path("lx1.xml"), Fixture());
  const auto r = env_.Run({"convert", "lx1.xml", "--to", "landxml", "--crs", "jgd2011:jp:auto", "--out", "o"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  // Three points, a square of 4 corners, a line of 4 and one of 2.
  EXPECT_TRUE(Lines(r.Out).at(0).starts_with("✓ " + Path("lx1.xml") + " → " + Path("o/lx1.xml") +
                                             "（地物 6・頂点 13・"))
      << r.Out;
  const auto written = Lines(ReadBytes(Path("o/lx1.xml")));
  ASSERT_GT(written.size(), 8u);
  // Every vertex lies in zone 9: the file names that zone.
  EXPECT_EQ(written[3],
            "<CoordinateSystem name=\"JGD2011 / Japan Plane Rectangular CS IX\" horizontalDatum=\"JGD2011\" "
            "epsgCode=\"6677\"/>");
  EXPECT_EQ(written[4], "<Application name=\"Tovrel\" desc=\"lx1\"/>");
  EXPECT_EQ(written[5], "<CgPoints>");
  // Zone 9 to zone 9 gives the points back.
  EXPECT_TRUE(written[6].starts_with("<CgPoint name=\"BM1\" desc=\"")) << written[6];
  EXPECT_NE(written[6].find(">-35012.3450 -6598.7650"), std::string::npos) << written[6];
  const std::string text = ReadBytes(Path("o/lx1.xml"));
  for (const char* name : {"<CgPoint name=\"T2\"", "<CgPoint name=\"P3\"", "<PlanFeature name=\"区画A\"",
                           "<PlanFeature name=\"R1\"", "<PlanFeature name=\"L7\""}) {
    EXPECT_NE(text.find(name), std::string::npos) << name;
  }
  EXPECT_NE(text.find("<Line><Start>-35080.0000 -6600.0000"), std::string::npos);
}

TEST_F(LandXmlCliTest, ReadIntoGeoJson) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  WriteBytes(Path("lx1.xml"), Fixture());
  const auto r = env_.Run({"convert", "lx1.xml", "--to", "geojson", "--crs", "wgs84", "--out", "o"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  // The point "X" without numbers.
  EXPECT_NE(r.Out.find("⚠️ 読めなかった要素 1件をスキップしました"), std::string::npos) << r.Out;
  // The names, and the points' group as their layer.
  const std::string geojson = ReadBytes(Path("o/lx1.geojson"));
  for (const char* name : {"\"BM1\"", "\"T2\"", "\"P3\"", "\"区画A\"", "\"R1\"", "\"L7\"", "\"基準点\""}) {
    EXPECT_NE(geojson.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tovc
