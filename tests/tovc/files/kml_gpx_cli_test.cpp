// KML, KMZ and GPX through the built program: a plane-coordinate CSV
// converted into each, a KML converted to GPX, and a broken document
// refused with the reader's text.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/MiniZip.h"
#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::HasSamplePack;
using testing::Lines;
using testing::ReadBytes;
using testing::WriteBytes;

class KmlGpxCliTest : public testing::CliTest {
 protected:
  // lstat does not follow links, so even a dangling link at the path counts as existing.
  bool Exists(const std::string& name) const {
    struct stat st {};
    return ::lstat(Path(name).c_str(), &st) == 0;
  }
  // The search moves on by one character after a hit, so overlapping matches count as well: "aa"
  // occurs twice in "aaa". The tags counted below cannot overlap themselves.
  static int Count(const std::string& text, const std::string& piece) {
    int n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  }
};

TEST_F(KmlGpxCliTest, PlaneCsvIntoEachFormat) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  WriteBytes(Path("a.csv"), testing::kPlaneCsv);
  for (const std::string format : {"kml", "kmz", "gpx"}) {
    // Source and target are both zone 9, yet the files are expected to hold degrees, as the
    // coordinate checks below show. The zone named by --crs does not end up as plane coordinates
    // in these formats.
    const auto r = env_.Run({"convert", "a.csv", "--to", format, "--crs", "jgd2011:jp:9", "--from", "jgd2011:jp:9",
                             "--out", "o"});
    ASSERT_EQ(r.Exit, 0) << format << "\n" << r.Out << r.Err;
    EXPECT_EQ(Lines(r.Out).at(0), "✓ " + Path("a.csv") + " → " + Path("o/a." + format) +
                                      "（地物 3・頂点 3・CCQ -/-（補正なし））");
    // The descriptions carry the correction quality: no separate report.
    EXPECT_FALSE(Exists("o/a_ccq.csv")) << format;
  }
  // P1 lies on the origin of zone 9, 36° N, 139° 50′ E; WGS84 equals JGD2011
  // horizontally.
  const std::string kml = ReadBytes(Path("o/a.kml"));
  EXPECT_EQ(Count(kml, "<Placemark>"), 3);
  EXPECT_NE(kml.find("    <name>a</name>\n"), std::string::npos);
  EXPECT_NE(kml.find("<name>P1</name>"), std::string::npos);
  // 50′ is 50/60 of a degree, so 139° 50′ becomes 139.833333333 at nine decimals. KML puts
  // longitude first, whereas the GPX check below expects lat before lon.
  EXPECT_NE(kml.find("<coordinates>139.833333333,36.000000000</coordinates>"), std::string::npos) << kml;
  const std::string kmz = ReadBytes(Path("o/a.kmz"));
  const auto entries = support::MiniZip::Unzip(support::AsBytes(kmz));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "doc.kml");
  // The archived document must equal the KML from the separate run byte for byte. Anything that
  // varies between runs, such as a time of writing, would break this.
  EXPECT_EQ(std::string(entries[0].Data.begin(), entries[0].Data.end()), kml);
  const std::string gpx = ReadBytes(Path("o/a.gpx"));
  EXPECT_EQ(Count(gpx, "<wpt "), 3);
  EXPECT_NE(gpx.find("<wpt lat=\"36.000000000\" lon=\"139.833333333\">"), std::string::npos) << gpx;
}

TEST_F(KmlGpxCliTest, KmlPolygonToGpxTrack) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  WriteBytes(Path("p.kml"),
             "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>D</name><Placemark><name>A1</name>"
             "<Polygon><outerBoundaryIs><LinearRing><coordinates>139,35 139.001,35 139,35.001</coordinates>"
             "</LinearRing></outerBoundaryIs></Polygon></Placemark></Document></kml>");
  const auto r = env_.Run({"convert", "p.kml", "--to", "gpx", "--crs", "wgs84", "--out", "o"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  const std::string gpx = ReadBytes(Path("o/p.gpx"));
  // The ring above is left open with three corners. The track is expected to return to its start,
  // which makes 3 + 1 = 4 points.
  EXPECT_EQ(Count(gpx, "<trkpt "), 4) << gpx;
  EXPECT_NE(gpx.find("    <name>A1</name>\n"), std::string::npos) << gpx;
  // The match ends at the closing tag, so the note on the outer ring must finish the description,
  // while the text before it is left open.
  EXPECT_NE(gpx.find("（面の外周を軌跡として書き出し）</desc>"), std::string::npos) << gpx;
}

// This test has no sample pack guard and so runs on machines without one. The three inputs fail
// for different reasons: an element closed out of order, a prefix g that is never declared, and a
// ZIP signature with no archive behind it.
TEST_F(KmlGpxCliTest, BrokenDocumentsAreRefusedWithTheReadersText) {
  WriteBytes(Path("bad.kml"), "<kml><Placemark></kml>");
  WriteBytes(Path("bad.gpx"), "<gpx><g:wpt/></gpx>");
  WriteBytes(Path("bad.kmz"), "PK\x03\x04 not an archive");
  // The expected texts are cut off where details begin: the column number in the XML messages and
  // the cause in the ZIP message are not pinned.
  ExpectCheckRefuses({
      {"bad.kml", "ファイルの解析に失敗しました: mismatched tag (line 1, column "},
      {"bad.gpx", "ファイルの解析に失敗しました: unbound prefix (line 1, column "},
      {"bad.kmz", "ZIP処理に失敗しました: "},
  });
}

}  // namespace
}  // namespace tovc
