// DXF writing: the whole drawing, numbers, layers, elevations, the code
// page, the failures, and reading the drawing back.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "formats/DxfFormat.h"
#include "formats/GeoFileIO.h"
#include "formats/support/DxfFixture.h"
#include "geodata/CrsWkt.h"
#include "geodata/FormatSettings.h"
#include "geodata/GeoFileException.h"
#include "support/TextEncodings.h"

namespace formats {
namespace {

using geodata::ConversionResultSet;
using geodata::CoordRef;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using namespace formats::testing;
using G = geodata::Geometry<geodata::ConvertedPoint>;

// Hands the written bytes back as a string, with their CRLF line ends still in place for the
// searches below. A GeoFileException from the writer passes through, which WriteFailure depends
// on.
std::string DxfOf(const ConversionResultSet& results, geodata::FileWriteOptions options = {}) {
  const support::Bytes b = DxfFormat::Write(results, options);
  return std::string(b.begin(), b.end());
}

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Returns the exception as a value, so that both kind and text can be checked. A write that
// succeeds gives a failure reading (no error), which matches none of the expectations in Failures,
// so a missing error shows as a failed comparison.
GeoFileException WriteFailure(const ConversionResultSet& results) {
  try {
    DxfOf(results);
  } catch (const GeoFileException& e) {
    return e;
  }
  return GeoFileException(GeoFileErrorKind::ZipFailed, "(no error)");
}

TEST(DxfWrite, WholeDrawing) {
  const std::string wkt = *geodata::CrsWkt::Wkt(kDxfPlane9);
  // The expected text takes the reference in pieces of 250, 250 and the remaining 132 characters.
  // Another length would change the last piece, so the test stops here before a long mismatch.
  ASSERT_EQ(wkt.size(), 632U);
  const std::string expected =
      DxfText(WithWktPieces(DxfNotation("w-dxf.txt"), wkt.substr(0, 250), wkt.substr(250, 250), wkt.substr(500)),
              "\r\n");
  DxfFormat::LastWriteSummary.reset();
  const std::string written = DxfOf(WDxf());
  EXPECT_TRUE(written.starts_with("  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1015\r\n"));
  EXPECT_TRUE(written.ends_with("  0\r\nEOF\r\n"));
  EXPECT_EQ(written, expected);
  EXPECT_EQ(DxfFormat::LastWriteSummary, (DxfWriteSummary{.Points = 2, .Lines = 1, .Polygons = 2, .Geodata = true,
                                                          .NoHeightVertices = 1}));
}

TEST(DxfWrite, WriterGroups) {
  DxfFormat::Writer w(false);
  w.G(0, "SECTION");
  w.G(10, "x");
  w.G(100, "AcDbEntity");
  w.G(330, "1F");
  EXPECT_EQ(w.Text(), "  0\r\nSECTION\r\n 10\r\nx\r\n100\r\nAcDbEntity\r\n330\r\n1F\r\n");
  EXPECT_EQ(w.Nh(), "101");
  // Handles count in hexadecimal from 101. These eight calls use up 102 to 109, so the next must
  // be 10A; a decimal counter would give 110.
  for (int k = 0; k < 8; ++k) w.Nh();
  EXPECT_EQ(w.Nh(), "10A");
  // The fraction .03125 is 1/32 and exact in binary, so the tie is real; rounding half to even
  // would end in 0312.
  EXPECT_EQ(w.Num(-35000.03125), "-35000.0313");  // a tie rounds away from zero
  EXPECT_EQ(DxfFormat::Writer(true).Num(139.5), "139.500000000");
}

TEST(DxfWrite, GeographicTargetWritesDegrees) {
  const CoordRef wgs84(geodata::Datum::Jgd2011);
  geodata::ConvertedPoint p = DxfVertex(0, 0);
  // The plane value is swapped for one that gets just latitude and longitude. Longitude 139.5 must
  // land in group 10 and latitude 35.25 in group 20, and the missing height goes out as 0.0 in
  // group 30.
  p.Values[0] = geodata::CoordinateValue(wgs84);
  p.Values[0]->Latitude = 35.25;
  p.Values[0]->Longitude = 139.5;
  const std::string text = DxfOf(DxfResults({DxfFeature("P", G::Point(p), std::nullopt)}, wgs84));
  EXPECT_TRUE(Contains(text, " 10\r\n139.500000000\r\n 20\r\n35.250000000\r\n 30\r\n0.0\r\n"));
  EXPECT_TRUE(Contains(text, "$INSUNITS\r\n 70\r\n6\r\n"));
  EXPECT_TRUE(Contains(text, " 70\r\n3\r\n 10\r\n0.0\r\n"));
  EXPECT_TRUE(Contains(text, " 12\r\n0.0\r\n 22\r\n1.0\r\n"));
}

TEST(DxfWrite, AxisOffPutsYOnTheDrawingsX) {
  geodata::FileWriteOptions options;
  options.DxfXAxisNorth = false;
  const std::string text =
      DxfOf(DxfResults({DxfFeature("", G::Point(DxfVertex(-35000.5, -6000.25)), std::nullopt)}), options);
  EXPECT_TRUE(Contains(text, "AcDbPoint\r\n 10\r\n-6000.2500\r\n 20\r\n-35000.5000\r\n"));
  EXPECT_TRUE(Contains(text, " 12\r\n0.0\r\n 22\r\n1.0\r\n"));
}

TEST(DxfWrite, ElevationOnlyWhenTheLineIsLevel) {
  struct Case {
    double a;
    double b;
    const char* elevation;
  };
  // A difference of 0.0004 still counts as level and writes elevation 10.000, while 0.001 is
  // already a slope and writes no group 38. The null stands for that second outcome.
  for (const Case& c : {Case{10.0, 10.0004, " 38\r\n10.000\r\n"}, Case{10.0, 10.001, nullptr}}) {
    const std::string text = DxfOf(
        DxfResults({DxfFeature("L", G::Line({DxfVertex(1, 1, {}, {}, c.a), DxfVertex(2, 2, {}, {}, c.b)}), "A")}));
    EXPECT_EQ(Contains(text, " 38\r\n"), c.elevation != nullptr) << c.b;
    if (c.elevation) {
      EXPECT_TRUE(Contains(text, c.elevation)) << c.b;
    }
  }
}

TEST(DxfWrite, LayerTableInFirstSeenOrder) {
  const std::string text = DxfOf(DxfResults({DxfFeature("a", G::Point(DxfVertex(1, 1)), "A"),
                                             DxfFeature("b", G::Point(DxfVertex(2, 2)), std::nullopt)}));
  EXPECT_TRUE(Contains(text, "AcDbSymbolTable\r\n 70\r\n4\r\n"));
  std::string names;
  for (std::size_t at = text.find("AcDbLayerTableRecord\r\n  2\r\n"); at != std::string::npos;
       at = text.find("AcDbLayerTableRecord\r\n  2\r\n", at + 1)) {
    // 27 is the length of the marker searched for: 20 characters of class name, CRLF, the
    // three-place group code and CRLF. The name runs from there to the next carriage return.
    const std::size_t start = at + 27;
    names += text.substr(start, text.find('\r', start) - start) + ",";
  }
  // The feature without a layer falls on 0. TEXT and CCQ come after the features' own layers
  // although no feature names them, which makes up the table count of 4.
  EXPECT_EQ(names, "A,0,TEXT,CCQ,");
}

TEST(DxfWrite, ShiftJisFlavourReplacesWhatCodePage932CannotHold) {
  geodata::FileWriteOptions options;
  options.Encoding = support::TextEncodings::Cp932();
  options.EncodingLabel = "Shift_JIS";
  // Code page 932 has no emoji, so a question mark takes its place and the write still succeeds.
  // The layer name can be encoded and must keep its characters.
  const support::Bytes bytes =
      DxfFormat::Write(DxfResults({DxfFeature("K😀", G::Point(DxfVertex(1, 1)), "道路")}), options);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_TRUE(Contains(text, "$DWGCODEPAGE\r\n  3\r\nANSI_932\r\n"));
  EXPECT_TRUE(Contains(text, "  1\r\nK?\r\n"));
  EXPECT_TRUE(Contains(text, "  8\r\n\x93\xB9\x98\x48\r\n"));  // 道路 in code page 932
}

TEST(DxfWrite, Utf8WithByteOrderMarkChoiceWritesNoMark) {
  geodata::FileWriteOptions options;
  options.EncodingLabel = std::string(geodata::FileWriteOptions::kUtf8BomLabel);
  const std::string text = DxfOf(WDxf(), options);
  EXPECT_TRUE(text.starts_with("  0\r\n"));
  EXPECT_TRUE(Contains(text, "$DWGCODEPAGE\r\n  3\r\nUTF-8\r\n"));
}

TEST(DxfWrite, Failures) {
  // A recognisable summary from before the failures. The last check expects it untouched, so a
  // write that throws must not store a new one.
  const DxfWriteSummary before{.Points = 7};
  DxfFormat::LastWriteSummary = before;
  const CoordRef autoRef(geodata::Datum::Jgd2011, geodata::Zone::JpAuto);
  // The zones are given as 10 then 9 but the message lists 9, 10, so they are sorted and not in
  // vertex order.
  const auto zones = WriteFailure(DxfResults({DxfFeature("a", G::Point(DxfVertex(1, 1, {}, {}, {}, autoRef, 10)), "A"),
                                              DxfFeature("b", G::Point(DxfVertex(2, 2, {}, {}, {}, autoRef, 9)), "A")},
                                             autoRef));
  EXPECT_EQ(zones.Kind(), GeoFileErrorKind::ParseFailed);
  EXPECT_STREQ(zones.what(),
               "ファイルの解析に失敗しました: DXF は 1 ファイル 1 座標参照系です。系を固定してください（頂点ごとに系が変わる: [9, 10]）");

  ConversionResultSet noOutput = WDxf();
  noOutput.OutputRefs.clear();
  EXPECT_STREQ(WriteFailure(noOutput).what(), "ファイルの解析に失敗しました: 出力座標系が指定されていません");

  geodata::ConvertedPoint unplaced = DxfVertex(1, 1);
  // Losing Y alone makes the vertex unwritable, and as it is the single vertex of the single
  // feature, nothing is left to write.
  unplaced.Values[0]->Y.reset();
  const auto nothing = WriteFailure(DxfResults({DxfFeature("a", G::Point(unplaced), "A")}));
  EXPECT_EQ(nothing.Kind(), GeoFileErrorKind::NothingWritable);
  EXPECT_STREQ(nothing.what(),
               "書き出せる地物（点・線・面）が1件もありませんでした（全頂点の変換に失敗した地物は書き出しません）");
  EXPECT_EQ(DxfFormat::LastWriteSummary, before);
}

TEST(DxfWrite, AutoZoneOfOneNumberWritesThatZonesReference) {
  const CoordRef autoRef(geodata::Datum::Jgd2011, geodata::Zone::JpAuto);
  const std::string text = DxfOf(
      DxfResults({DxfFeature("a", G::Point(DxfVertex(1, 1, {}, {}, {}, autoRef, 9)), "A")}, autoRef));
  const std::string wkt = *geodata::CrsWkt::Wkt(kDxfPlane9);
  EXPECT_TRUE(Contains(text, wkt.substr(0, 250)));
}

TEST(DxfWrite, HandleSeedLiesPastTheLastHandle) {
  std::vector<geodata::ConvertedFeature> features;
  // So many points push the handles to five hexadecimal digits. The seed must be one past the
  // dictionary's handle, 12607 after 12606, because a program that edits the drawing takes new
  // handles from it and would otherwise repeat one in use.
  for (int k = 0; k < 25000; ++k) {
    features.push_back(DxfFeature("N" + std::to_string(k), G::Point(DxfVertex(k, k)), std::nullopt));
  }
  const std::string text = DxfOf(DxfResults(std::move(features)));
  EXPECT_TRUE(Contains(text, "$HANDSEED\r\n  5\r\n12607\r\n"));
  EXPECT_TRUE(Contains(text, "  0\r\nDICTIONARY\r\n  5\r\n12606\r\n330\r\n0\r\n"));
}

TEST(DxfWrite, LineBreaksInTextsBecomeBlanks) {
  // A DXF value ends with its line, so a break inside a name would be read as a new group. The
  // CRLF pair becomes one blank, not two; the tab and the control character become one each, hence
  // the blank at the end of the layer name.
  const std::string text = DxfOf(DxfResults({DxfFeature("A\nB", G::Point(DxfVertex(1, 1)), "L1\r\nL2\tX\x01")}));
  EXPECT_TRUE(Contains(text, "  1\r\nA B\r\n"));
  EXPECT_TRUE(Contains(text, "  2\r\nL1 L2 X \r\n"));
  EXPECT_TRUE(Contains(text, "  8\r\nL1 L2 X \r\n"));
  EXPECT_FALSE(Contains(text, "L1\r\nL2"));
}

TEST(DxfWrite, ReadsBackWithItsReference) {
  const support::Bytes bytes = DxfFormat::Write(WDxf(), {});
  // The reader takes the axis direction from this setting, whereas the writer got it from its
  // options. It is fixed for the read and then put back for later tests.
  const bool old = geodata::FormatSettings::DxfXAxisNorth;
  geodata::FormatSettings::DxfXAxisNorth = true;
  const geodata::GeoFeatureSet set = DxfFormat::Read(bytes);
  geodata::FormatSettings::DxfXAxisNorth = old;
  EXPECT_EQ(set.DeclaredRef, kDxfPlane9);
  EXPECT_EQ(set.DeclaredRefSource, "GEODATA");
  EXPECT_EQ(set.Summary, "点 2・線 1・面 2（X 方向＝北（測量 CAD 流儀）・GEODATA: JGD2011 / 9系・点名にしなかった文字 4）");
  ASSERT_EQ(set.Features.size(), 5U);
  std::vector<std::string> names;
  for (const auto& f : set.Features) names.push_back(f.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"K1", "P2", "L3", "A4", "A5"}));
  const auto& k1 = set.Features[0].Geometry.Coordinates.front();
  EXPECT_EQ(k1.X, -35012.345);
  EXPECT_EQ(k1.Y, -6598.765);
  EXPECT_EQ(k1.Height, 12.3);
  EXPECT_EQ(set.Features[1].Geometry.Coordinates.front().Height, 0.0);
  EXPECT_EQ(set.Features[2].Geometry.Coordinates[1].X, -35040.0);
  EXPECT_EQ(set.Features[3].Geometry.Polygons.front().Outer.size(), 4U);
  EXPECT_EQ(set.Features[4].Geometry.Polygons.front().Outer.size(), 3U);
  EXPECT_EQ(set.Features[4].Geometry.Polygons.front().Outer[2].Y, -6590.0);
}

TEST(DxfWrite, ReachedThroughGeoFileIOAndSummariesStayOnTheirThread) {
  std::optional<DxfWriteSummary> a, b;
  const ConversionResultSet one = DxfResults({DxfFeature("a", G::Point(DxfVertex(1, 1, 2.0, 1.0)), "A")});
  std::thread ta([&] {
    // The summary is read right after the thread's own write, twenty times over. If it were
    // shared, the larger drawing's counts could turn up in b or the single point's in a.
    for (int k = 0; k < 20; ++k) {
      GeoFileIO::Write(WDxf(), geodata::GeoFileFormat::Dxf, {});
      a = DxfFormat::LastWriteSummary;
    }
  });
  std::thread tb([&] {
    for (int k = 0; k < 20; ++k) {
      GeoFileIO::Write(one, geodata::GeoFileFormat::Dxf, {});
      b = DxfFormat::LastWriteSummary;
    }
  });
  ta.join();
  tb.join();
  EXPECT_EQ(a, (DxfWriteSummary{.Points = 2, .Lines = 1, .Polygons = 2, .Geodata = true, .NoHeightVertices = 1}));
  EXPECT_EQ(b, (DxfWriteSummary{.Points = 1, .Lines = 0, .Polygons = 0, .Geodata = true, .NoHeightVertices = 0}));
}

}  // namespace
}  // namespace formats
