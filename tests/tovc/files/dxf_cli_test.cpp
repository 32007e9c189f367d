// DXF through the built program: a plane-coordinate CSV drawn as DXF, a
// drawing that declares its reference converted to GeoJSON, and a DWG file
// refused with the reader's text.

#include <gtest/gtest.h>

#include <string>

#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::HasSamplePack;
using testing::ReadBytes;
using testing::WriteBytes;

class DxfCliTest : public testing::CliTest {
 protected:
  static int Count(const std::string& text, const std::string& piece) {
    int n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  }
};

TEST_F(DxfCliTest, PlaneCsvDrawnAsDxf) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  WriteBytes(Path("a.csv"), testing::kPlaneCsv);
  const auto r =
      env_.Run({"convert", "a.csv", "--to", "dxf", "--crs", "jgd2011:jp:9", "--from", "jgd2011:jp:9", "--out", "o"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  const std::string dxf = ReadBytes(Path("o/a.dxf"));
  EXPECT_TRUE(dxf.starts_with("  0\r\nSECTION\r\n  2\r\nHEADER\r\n")) << dxf.substr(0, 100);
  EXPECT_EQ(Count(dxf, "  0\r\nPOINT\r\n"), 3);
  // P3 as it was read: X north on the drawing's x.
  EXPECT_NE(dxf.find("AcDbPoint\r\n 10\r\n-35000.1230\r\n 20\r\n-12000.4560\r\n"), std::string::npos);
  EXPECT_NE(dxf.find("  1\r\nP2\r\n"), std::string::npos);
  EXPECT_NE(dxf.find("  0\r\nGEODATA\r\n"), std::string::npos);
  EXPECT_TRUE(dxf.ends_with("  0\r\nEOF\r\n"));
}

TEST_F(DxfCliTest, DeclaredDrawingToGeoJson) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  // The point on the origin of zone 9 (36° N, 139° 50′ E), the reference
  // declared by the drawing's GEODATA object (EPSG 6677).
  WriteBytes(Path("d.dxf"),
             "  0\nSECTION\n  2\nENTITIES\n  0\nPOINT\n  8\n0\n 10\n0.0\n 20\n0.0\n  0\nTEXT\n 10\n0\n 20\n0\n"
             "  1\nBM1\n  0\nENDSEC\n  0\nSECTION\n  2\nOBJECTS\n  0\nGEODATA\n301\n"
             "PROJCS[\"JGD2011 / Japan Plane Rectangular CS IX\",AUTHORITY[\"EPSG\",\"6677\"]]\n  0\nENDSEC\n"
             "  0\nEOF\n");
  const auto r = env_.Run({"convert", "d.dxf", "--to", "geojson", "--crs", "wgs84", "--out", "o"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  const std::string json = ReadBytes(Path("o/d.geojson"));
  EXPECT_NE(json.find("BM1"), std::string::npos) << json;
  EXPECT_NE(json.find("139.833333333"), std::string::npos) << json;
}

TEST_F(DxfCliTest, DwgIsRefused) {
  WriteBytes(Path("bad.dxf"), std::string("AC1018\0\0\0\0\0\x01\x02\x03", 14));
  const auto r = env_.Run({"check", "bad.dxf"});
  EXPECT_EQ(r.Exit, 1) << r.Out << r.Err;
  EXPECT_NE((r.Out + r.Err).find("ファイルの解析に失敗しました: DXF（ASCII）として読み取れません（SECTION がありません）。"
                                 "DWG・バイナリ DXF は対象外です"),
            std::string::npos)
      << r.Out << r.Err;
}

}  // namespace
}  // namespace tovc
