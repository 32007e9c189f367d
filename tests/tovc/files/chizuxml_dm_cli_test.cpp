// Map XML and DM through the built program: a map in a public zone converted
// to GeoJSON, a DM sheet converted once its zone is given, the checks that
// ask for the reference of a DM sheet and of a map in local coordinates, and
// DM refused as an output.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::HasSamplePack;
using testing::ReadBytes;
using testing::WriteBytes;

class ChizuXmlDmCliTest : public testing::CliTest {
 protected:
  // The "WGS84" property (latitude, longitude) of the GeoJSON feature named so.
  static std::pair<double, double> Wgs84Of(const std::string& json, const std::string& name) {
    const auto at = json.find("\"name\" : \"" + name + "\"");
    const auto value = at == std::string::npos ? at : json.find("\"WGS84\" : \"", at);
    if (value == std::string::npos) return {0, 0};
    const char* text = json.c_str() + value + 11;
    char* end = nullptr;
    const double lat = std::strtod(text, &end);
    const double lon = std::strtod(end + 1, nullptr);
    return {lat, lon};
  }
};

TEST_F(ChizuXmlDmCliTest, MapInZoneNineToGeoJson) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  WriteBytes(Path("map.xml"), ::support::testing::ReadTestData("chizuxml/chizu1.xml"));
  const auto r = env_.Run({"convert", "map.xml", "--to", "geojson", "--crs", "wgs84", "--out", "o"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  const std::string json = ReadBytes(Path("o/map.geojson"));
  // K1 at X -35100, Y -6600 of JGD2011 zone 9; PROJ (cs2cs EPSG:6677
  // EPSG:6668) gives 35.683604873, 139.760415967.
  const auto [lat, lon] = Wgs84Of(json, "K1");
  EXPECT_NEAR(lat, 35.683604873, 2e-9) << json.substr(0, 600);
  EXPECT_NEAR(lon, 139.760415967, 2e-9);
  EXPECT_NE(json.find("\"name\" : \"本町 12-3\""), std::string::npos);
}

TEST_F(ChizuXmlDmCliTest, DmSheetWithItsZoneToGeoJson) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  WriteBytes(Path("sheet.dm"), ::support::testing::ReadTestData("dm/dm1.dm"));
  const auto r = env_.Run({"convert", "sheet.dm", "--from", "jgd2011:jp:9", "--to", "geojson", "--crs", "wgs84",
                           "--out", "o"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  EXPECT_NE((r.Out + r.Err).find("DM は系番号を持ちません"), std::string::npos) << r.Out << r.Err;
  // 2101-1 at X -34988, Y -6566; cs2cs gives 35.684614636, 139.760790688.
  const auto [lat, lon] = Wgs84Of(ReadBytes(Path("o/sheet.geojson")), "2101-1");
  EXPECT_NEAR(lat, 35.684614636, 2e-9);
  EXPECT_NEAR(lon, 139.760790688, 2e-9);
}

TEST_F(ChizuXmlDmCliTest, CheckAsksForTheReference) {
  std::string local = ::support::testing::ReadTestData("chizuxml/chizu1.xml");
  local.replace(local.find("公共座標9系"), std::string("公共座標9系").size(), "任意座標系");
  WriteBytes(Path("local.xml"), local);
  WriteBytes(Path("sheet.dm"), ::support::testing::ReadTestData("dm/dm1.dm"));
  for (const char* name : {"local.xml", "sheet.dm"}) {
    const auto r = env_.Run({"check", name});
    EXPECT_EQ(r.Exit, 3) << name << r.Out << r.Err;
    EXPECT_NE(r.Out.find("足りない情報"), std::string::npos) << name << r.Out << r.Err;
  }
  const auto map = env_.Run({"check", "local.xml"});
  EXPECT_NE(map.Out.find("任意座標系の地図です。公共座標に合わせるには 2 点以上の対応点が必要です"), std::string::npos)
      << map.Out;
}

TEST_F(ChizuXmlDmCliTest, DmIsNoOutput) {
  WriteBytes(Path("map.xml"), ::support::testing::ReadTestData("chizuxml/chizu1.xml"));
  const auto r = env_.Run({"convert", "map.xml", "--to", "dm", "--out", "o"});
  EXPECT_EQ(r.Exit, 2) << r.Out << r.Err;
  EXPECT_NE((r.Out + r.Err).find("DM（暫定）"), std::string::npos) << r.Out << r.Err;
}

}  // namespace
}  // namespace tovc
