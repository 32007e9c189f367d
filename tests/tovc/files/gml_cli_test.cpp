// Fundamental geospatial data GML and PLATEAU CityGML through the built
// program: recognised by content, read with their declared references,
// converted, and broken documents refused with the reader's text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::HasSamplePack;
using testing::Lines;
using testing::ReadBytes;
using testing::WriteBytes;

class GmlCliTest : public testing::CliTest {
 protected:
  void SetUp() override {
    std::string fgd = ::support::testing::ReadTestData("fgd/fgd1.xml");
    // A namespace under the national mapping agency's host tells the
    // document from other XML.
    const std::string example = "urn:example:fgd";
    fgd.replace(fgd.find(example), example.size(), "http://fgd.gsi.go.jp/FGD_GMLSchema");
    WriteBytes(Path("fgd.xml"), fgd);
    WriteBytes(Path("city.gml"), ::support::testing::ReadTestData("citygml/cg1.gml"));
  }
};

TEST_F(GmlCliTest, CheckNamesFormatAndReference) {
  const auto r = env_.Run({"check", "fgd.xml", "city.gml"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  const auto lines = Lines(r.Out);
  EXPECT_EQ(lines.at(0), "✓ " + Path("fgd.xml") + "（fgd・入力 jgd2011:geographic）");
  EXPECT_EQ(lines.at(1), "✓ " + Path("city.gml") + "（citygml・入力 jgd2011:geographic）");
}

TEST_F(GmlCliTest, ConvertToGeoJson) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  const auto r = env_.Run({"convert", "fgd.xml", "city.gml", "--to", "geojson", "--crs", "wgs84", "--out", "o"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  const auto lines = Lines(r.Out);
  // The default selection reads the control point and the two elevation
  // points; the city model gives rings of 4, 4 and 3 vertices and a point.
  EXPECT_EQ(lines.at(0), "✓ " + Path("fgd.xml") + " → " + Path("o/fgd.geojson") + "（地物 3・頂点 3・CCQ -/-（補正なし））");
  EXPECT_EQ(lines.at(1),
            "✓ " + Path("city.gml") + " → " + Path("o/city.geojson") + "（地物 4・頂点 12・CCQ -/-（補正なし））");
  const std::string city = ReadBytes(Path("o/city.geojson"));
  EXPECT_NE(city.find("\"name\" : \"bldg_0001\""), std::string::npos) << city;
  EXPECT_NE(city.find("\"name\" : \"B3\""), std::string::npos) << city;
}

TEST_F(GmlCliTest, BrokenDocumentsAreRefusedWithTheReadersText) {
  const std::string fgd = ReadBytes(Path("fgd.xml"));
  WriteBytes(Path("cut.xml"), fgd.substr(0, 1500));
  WriteBytes(Path("cut.gml"), ReadBytes(Path("city.gml")).substr(0, 1000));
  WriteBytes(Path("lod1.gml"), "<core:CityModel xmlns:core=\"c\"><core:cityObjectMember/></core:CityModel>");
  ExpectCheckRefuses({
      {"cut.xml", "ファイルの解析に失敗しました: 基盤地図情報 GML として読み取れません（"},
      {"cut.gml", "ファイルの解析に失敗しました: CityGML として読み取れません（"},
      {"lod1.gml", "ファイルの解析に失敗しました: lod0 の面（lod0RoofEdge／lod0FootPrint）と点が見つかりませんでした"},
  });
}

}  // namespace
}  // namespace tovc
