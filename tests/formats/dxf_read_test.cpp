// DXF reading: entities to features, text naming, the GEODATA reference, the
// decoding of the code page, and what bad input does.

#include <gtest/gtest.h>

#include <optional>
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

using geodata::GeoFeatureRecord;
using geodata::GeoFeatureSet;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeometryKind;
using namespace formats::testing;

const geodata::CoordRef kJgd2011Zone9 = kDxfPlane9;

// Sets the reader's axis option for one scope.
class AxisNorth {
 public:
  // The old value is saved before the new one is set, so nested scopes unwind to the value each of
  // them found.
  explicit AxisNorth(bool on) : old_(geodata::FormatSettings::DxfXAxisNorth) {
    geodata::FormatSettings::DxfXAxisNorth = on;
  }
  // Restoring in the destructor also covers a Read that throws, as the tests of bad input make it
  // do; otherwise the option would leak into later tests.
  ~AxisNorth() { geodata::FormatSettings::DxfXAxisNorth = old_; }

 private:
  bool old_;
};

GeoFeatureSet ReadText(std::string_view text, bool axisNorth = true) {
  // The guard needs a name: an unnamed temporary would be destroyed at the end of this statement,
  // before Read runs.
  const AxisNorth axis(axisNorth);
  return DxfFormat::Read(support::AsBytes(text));
}

GeoFeatureSet ReadNotation(std::string_view notation, bool axisNorth = true) {
  return ReadText(DxfText(notation), axisNorth);
}

// Dereferences the result of Encode unchecked, so the text must be encodable in code page 932.
support::Bytes Cp932(std::string_view text) { return *support::TextEncodings::Encode(text, support::TextEncodings::Cp932()); }

GeoFileException FailureOf(std::string_view text) {
  try {
    ReadText(text);
  } catch (const GeoFileException& e) {
    return e;
  }
  return GeoFileException(GeoFileErrorKind::ZipFailed, "(no error)");
}

// DXF-1 encoded as code page 932 with the line end given.
GeoFeatureSet ReadDxf1(bool axisNorth, std::string_view lineEnd = "\n") {
  const AxisNorth axis(axisNorth);
  return DxfFormat::Read(Cp932(DxfText(DxfNotation("dxf-1.txt"), lineEnd)));
}

// The three pieces of the WKT of JGD2011 zone 9, cut at 250 and 500.
std::string DxfGeo(std::string_view w1, std::string_view w2, std::string_view w3) {
  return DxfText(WithWktPieces(DxfNotation("dxf-geo.txt"), w1, w2, w3));
}

TEST(DxfRead, SurveyDrawingGivesPointsLinesAndPolygonsNamedFromTexts) {
  // A leftover value proves that Read replaces the note instead of leaving or extending it.
  DxfFormat::LastReadNote = "stale";
  const GeoFeatureSet set = ReadDxf1(true);
  // The six features are grouped by kind, points first, then lines, then the polygon. The indexes
  // below rely on this, whatever the order of the entities in the drawing.
  ASSERT_EQ(set.Features.size(), 6U);
  const auto& bm1 = set.Features[0];
  EXPECT_EQ(bm1.Name, "BM1");
  EXPECT_EQ(bm1.Geometry.Kind, GeometryKind::Point);
  EXPECT_EQ(bm1.Layer, "基準点");
  const auto& v = bm1.Geometry.Coordinates.front();
  EXPECT_EQ(v.Name, "BM1");
  // With the axis option on, the drawing's x stays in X, which is north here, and its y in Y.
  // Exact comparison is meant: the numbers are parsed and moved, not calculated.
  EXPECT_EQ(v.X, -35012.345);
  EXPECT_EQ(v.Y, -6598.765);
  EXPECT_EQ(v.Height, 12.3);
  // Plane coordinates leave latitude and longitude unset instead of zero.
  EXPECT_FALSE(v.Lat.has_value());
  EXPECT_EQ(bm1.Attributes, (geodata::AttributeMap{{"entity", "POINT"}}));
  EXPECT_EQ(*v.Attributes, bm1.Attributes);

  const auto& p2 = set.Features[1];
  EXPECT_EQ(p2.Name, "P2");
  EXPECT_EQ(p2.Geometry.Coordinates.front().X, -35020.0);
  EXPECT_EQ(p2.Geometry.Coordinates.front().Y, -6590.0);
  // A height that is not given stays empty; P3 below has a height of 0.0, which is a different
  // answer.
  EXPECT_FALSE(p2.Geometry.Coordinates.front().Height.has_value());

  const auto& p3 = set.Features[2];
  EXPECT_EQ(p3.Name, "P3");
  EXPECT_EQ(p3.Layer, "杭");
  EXPECT_EQ(p3.Geometry.Coordinates.front().X, -35050.0);
  EXPECT_EQ(p3.Geometry.Coordinates.front().Y, -6650.0);
  EXPECT_EQ(p3.Geometry.Coordinates.front().Height, 0.0);
  // An INSERT adds the name of its block and its own attribute, 番号, to the entity type. The
  // point's name P3 does not come from that attribute.
  EXPECT_EQ(p3.Attributes, (geodata::AttributeMap{{"entity", "INSERT"}, {"block", "杭記号"}, {"番号", "K-7"}}));

  const auto& l3 = set.Features[3];
  EXPECT_EQ(l3.Name, "L3");
  EXPECT_EQ(l3.Geometry.Kind, GeometryKind::Line);
  ASSERT_EQ(l3.Geometry.Coordinates.size(), 2U);
  EXPECT_EQ(l3.Geometry.Coordinates[0].Height, 5.0);
  EXPECT_EQ(l3.Geometry.Coordinates[1].Height, 5.5);
  EXPECT_EQ(l3.Geometry.Coordinates[1].X, -35040.0);
  EXPECT_EQ(l3.Attributes, (geodata::AttributeMap{{"entity", "LINE"}}));

  const auto& a4 = set.Features[4];
  EXPECT_EQ(a4.Name, "A4");
  EXPECT_EQ(a4.Geometry.Kind, GeometryKind::Polygon);
  EXPECT_EQ(a4.Geometry.Polygons.front().Outer.size(), 4U);
  EXPECT_TRUE(a4.Geometry.Polygons.front().Holes.empty());
  EXPECT_EQ(a4.Attributes, (geodata::AttributeMap{{"entity", "LWPOLYLINE"}}));

  const auto& l5 = set.Features[5];
  EXPECT_EQ(l5.Name, "L5");
  EXPECT_EQ(l5.Geometry.Kind, GeometryKind::Line);
  ASSERT_EQ(l5.Geometry.Coordinates.size(), 3U);
  // The height belongs to every vertex of this line, while the line's name stays on the feature
  // and is not copied to the vertices.
  for (const auto& vertex : l5.Geometry.Coordinates) {
    EXPECT_EQ(vertex.Height, 2.5);
    EXPECT_TRUE(vertex.Name.empty());
  }

  EXPECT_EQ(set.Summary,
            "点 3・線 2・面 1（X 方向＝北（測量 CAD 流儀）・LWPOLYLINE 5: 円弧（bulge）は頂点だけ・"
            "点名にしなかった文字 1・読まない要素: ARC 2, HATCH 1）");
  // Two ARC and one HATCH make the 3. The bulge left out of LWPOLYLINE 5 and the text that named
  // nothing are reported in the summary but not counted here.
  EXPECT_EQ(set.SkippedCount, 3);
  EXPECT_EQ(set.Headers, (std::vector<std::string>{"entity", "block", "番号"}));
  EXPECT_EQ(set.EncodingLabel, "Shift-JIS");
  EXPECT_FALSE(set.DeclaredRef.has_value());
  EXPECT_EQ(DxfFormat::LastReadNote,
            "座標系の宣言（GEODATA）がありません。入力座標系を選ぶか、任意座標として 2 点以上の対応点で位置合わせしてください");
}

TEST(DxfRead, AxisOptionOffPutsTheDrawingsXOnEast) {
  const GeoFeatureSet set = ReadDxf1(false);
  const auto& v = set.Features[0].Geometry.Coordinates.front();
  EXPECT_EQ(v.X, -6598.765);
  EXPECT_EQ(v.Y, -35012.345);
  // Compares from the opening bracket on, because the counts in front of it do not depend on the
  // axis option.
  EXPECT_EQ(set.Summary.substr(set.Summary.find("（")), "（X 方向＝東（数学座標）・LWPOLYLINE 5: 円弧（bulge）は頂点だけ・"
                                                        "点名にしなかった文字 1・読まない要素: ARC 2, HATCH 1）");
}

TEST(DxfRead, LineEndsDoNotMatter) {
  const GeoFeatureSet lf = ReadDxf1(true);
  for (const char* lineEnd : {"\r\n", "\r"}) {
    const GeoFeatureSet other = ReadDxf1(true, lineEnd);
    // lineEnd[1] is the terminating zero for "\r" and the line feed for "\r\n", which is enough to
    // name the case.
    EXPECT_EQ(other.Features, lf.Features) << "line end " << (lineEnd[1] ? "CR LF" : "CR");
    EXPECT_EQ(other.Summary, lf.Summary);
    EXPECT_EQ(other.SkippedCount, lf.SkippedCount);
  }
}

TEST(DxfRead, GeodataDeclaresTheReferenceAndShiftsByTheReferencePoint) {
  const std::string wkt = *geodata::CrsWkt::Wkt(kJgd2011Zone9);
  // substr(500) throws on a text shorter than 500, and at exactly 500 the third piece would be
  // empty.
  ASSERT_GT(wkt.size(), 500U);
  const GeoFeatureSet set = ReadText(DxfGeo(wkt.substr(0, 250), wkt.substr(250, 250), wkt.substr(500)));
  EXPECT_EQ(set.DeclaredRef, kJgd2011Zone9);
  EXPECT_EQ(set.DeclaredRefSource, "GEODATA");
  ASSERT_EQ(set.Features.size(), 1U);
  // The reference point shifts the position by +0.500 and -1.000, the amounts named in the summary
  // below, so 10.5 and 19.0 stand for 10 and 20 in the drawing.
  EXPECT_EQ(set.Features[0].Geometry.Coordinates.front().X, 10.5);
  EXPECT_EQ(set.Features[0].Geometry.Coordinates.front().Y, 19.0);
  // A reference that was recognised leaves no warning, so the note is empty and not merely
  // different.
  EXPECT_EQ(DxfFormat::LastReadNote, "");
  EXPECT_EQ(set.Summary, "点 1（X 方向＝北（測量 CAD 流儀）・GEODATA: JGD2011 / 9系・GEODATA の参照点で平行移動 (+0.500, -1.000)）");
}

TEST(DxfRead, UnknownGeodataReferenceLeavesAWarning) {
  const GeoFeatureSet set = ReadText(DxfGeo("FOO", "FOO", "FOO"));
  EXPECT_FALSE(set.DeclaredRef.has_value());
  EXPECT_EQ(DxfFormat::LastReadNote,
            "GEODATA の座標系を判定できませんでした。入力座標系を選ぶか、任意座標として位置合わせしてください");
}

TEST(DxfRead, GeographicGeodataReadsLatitudeFromY) {
  // A reference with a datum but no plane zone is geographic. Code 10 is then longitude and code
  // 20 latitude, even though ReadNotation leaves the axis option at north.
  const std::string wkt = *geodata::CrsWkt::Wkt(geodata::CoordRef(geodata::Datum::Jgd2011));
  const GeoFeatureSet set = ReadNotation("0 SECTION|2 ENTITIES|0 POINT|10 139.5|20 35.25|0 ENDSEC|"
                                         "0 SECTION|2 OBJECTS|0 GEODATA|301 " + wkt + "|0 ENDSEC|0 EOF");
  const auto& v = set.Features[0].Geometry.Coordinates.front();
  EXPECT_EQ(v.Lat, 35.25);
  EXPECT_EQ(v.Lon, 139.5);
  EXPECT_FALSE(v.X.has_value());
}

TEST(DxfRead, Signed3) {
  EXPECT_EQ(DxfFormat::Signed3(0.25), "+0.250");
  EXPECT_EQ(DxfFormat::Signed3(-1), "-1.000");
}

TEST(DxfRead, CodeLinesAreTrimmedAndBadOnesSkippedOneLineAtATime) {
  // Code and value lines alternate. After 10 and "A", the lines "1a" and "1234567890" are no
  // codes, and each is skipped alone, so 20 still meets "B". Skipping two lines at a time would
  // fail here for an odd number of bad lines. The last 0 has no value line and gives no pair.
  EXPECT_EQ(DxfFormat::Pairs("  10 \nA\n1a\n1234567890\n 20\nB\n0\n"),
            (std::vector<DxfFormat::Pair>{{10, "A"}, {20, "B"}}));
  // Only code lines are trimmed: " x " keeps its blanks. An empty value line still makes a pair.
  EXPECT_EQ(DxfFormat::Pairs("-5\n x \n+7\r\n\r\n"), (std::vector<DxfFormat::Pair>{{-5, " x "}, {7, ""}}));
}

TEST(DxfRead, PairValuesAreViewsIntoTheText) {
  const std::string text = "  0\nPOINT\n 10\n1.5\n";
  const auto pairs = DxfFormat::Pairs(text);
  ASSERT_EQ(pairs.size(), 2U);
  // "  0\n" takes 4 bytes, "POINT\n" 6 and " 10\n" 4, so "1.5" starts at offset 14. Since the
  // value points into the text, the text must outlive the pairs.
  EXPECT_EQ(pairs[1].Value.data() - text.data(), 14);
}

TEST(DxfRead, SectionsAndEntitiesArePairRanges) {
  const std::string text = DxfText("0 SECTION|2 ENTITIES|0 POINT|10 1|0 ENDSEC|0 SECTION|999 c|2 ENTITIES|8 pre|"
                                   "0 LINE|10 2|0 CIRCLE|0 ENDSEC|0 SECTION|2 OBJECTS|0 SECTION|2 TABLES|0 ENDSEC");
  const auto pairs = DxfFormat::Pairs(text);
  const auto section = DxfFormat::Section(pairs, "ENTITIES");
  // Of two ENTITIES sections the later one is returned, and the 999 comment between SECTION and
  // its name does not hide the name.
  EXPECT_EQ(std::vector<DxfFormat::Pair>(section.begin(), section.end()),
            (std::vector<DxfFormat::Pair>{{8, "pre"}, {0, "LINE"}, {10, "2"}, {0, "CIRCLE"}}));
  EXPECT_TRUE(DxfFormat::Section(pairs, "OBJECTS").empty());  // closed by the next SECTION
  EXPECT_TRUE(DxfFormat::Section(pairs, "HEADER").empty());
  const auto entities = DxfFormat::Entities(section);
  // The pair 8 "pre" stands before the first code 0, so it belongs to no entity.
  ASSERT_EQ(entities.size(), 2U);
  EXPECT_EQ(entities[0].Type, "LINE");
  ASSERT_EQ(entities[0].Groups.size(), 1U);
  EXPECT_EQ(entities[0].Groups[0], (DxfFormat::Pair{10, "2"}));
  EXPECT_EQ(entities[1].Type, "CIRCLE");
  EXPECT_TRUE(entities[1].Groups.empty());
}

// One point at the origin and the texts given (x y text, "|" between groups).
GeoFeatureSet ReadTexts(std::string_view points, std::string_view texts) {
  // Points and texts go into one ENTITIES section, points first, so the tie cases depend only on
  // the order within each list.
  return ReadNotation(std::string("0 SECTION|2 ENTITIES|") + std::string(points) + "|" + std::string(texts) +
                      "|0 ENDSEC|0 EOF");
}

TEST(DxfRead, TextNaming) {
  struct Case {
    const char* what;
    const char* points;
    const char* texts;
    std::vector<std::string> names;
    const char* leftOverNote;
  };
  // A text names a point up to and including 0.5 away, and an unnamed point gets P and its number.
  // Ties go to the earlier item: at 0.3 on both sides A wins and B is left over, and a text 0.2
  // from two points names the first, so the second stays P2. A blank text uses up its point
  // without naming it, and is not reported as left over.
  const std::vector<Case> cases = {
      {"0.5 away names", "0 POINT|10 0|20 0", "0 TEXT|10 0.5|20 0|1 N1", {"N1"}, nullptr},
      {"0.51 away does not", "0 POINT|10 0|20 0", "0 TEXT|10 0.51|20 0|1 N1", {"P1"}, "点名にしなかった文字 1"},
      {"equal distance: the first text", "0 POINT|10 0|20 0", "0 TEXT|10 0.3|20 0|1 A|0 TEXT|10 -0.3|20 0|1 B",
       {"A"}, "点名にしなかった文字 1"},
      {"equidistant from two points: the earlier", "0 POINT|10 0|20 0|0 POINT|10 0.4|20 0",
       "0 TEXT|10 0.2|20 0|1 T", {"T", "P2"}, nullptr},
      {"an empty text takes the point", "0 POINT|10 0|20 0", "0 TEXT|10 0|20 0|1    ", {"P1"}, nullptr},
      {"texts of codes 3 and 1, trimmed", "0 POINT|10 0|20 0", "0 MTEXT|10 0|20 0|3 AB|3 C|1 D ", {"ABCD"}, nullptr},
      {"across a cell border", "0 POINT|10 0.49|20 0.49", "0 TEXT|10 0.51|20 0.51|1 X", {"X"}, nullptr},
  };
  for (const Case& c : cases) {
    const GeoFeatureSet set = ReadTexts(c.points, c.texts);
    std::vector<std::string> names;
    for (const auto& f : set.Features) names.push_back(f.Name);
    EXPECT_EQ(names, c.names) << c.what;
    // A null leftOverNote means that the summary must not mention leftover texts at all, so both
    // directions are checked.
    EXPECT_EQ(set.Summary.find("点名にしなかった文字") != std::string::npos, c.leftOverNote != nullptr) << c.what;
    if (c.leftOverNote) {
      EXPECT_NE(set.Summary.find(c.leftOverNote), std::string::npos) << c.what;
    }
  }
}

TEST(DxfRead, Figures) {
  struct Case {
    const char* what;
    const char* entities;
    GeometryKind kind;
    std::size_t vertices;
    std::int32_t skipped;
  };
  // Closing comes from bit 1 of code 70, so 3 closes as well, or from a last vertex equal to the
  // first, which is then dropped: four vertices become three. Two vertices stay a line even when
  // closed. A vertex with a bad y disappears alone and does not count as a skipped entity.
  const std::vector<Case> cases = {
      {"four vertices repeating the first, 70 = 0", "0 LWPOLYLINE|70 0|10 0|20 0|10 1|20 0|10 1|20 1|10 0|20 0",
       GeometryKind::Polygon, 3, 0},
      {"closed with two vertices", "0 LWPOLYLINE|70 1|10 0|20 0|10 1|20 0", GeometryKind::Line, 2, 0},
      {"flag 3 is closed", "0 LWPOLYLINE|70 3|10 0|20 0|10 1|20 0|10 1|20 1", GeometryKind::Polygon, 3, 0},
      {"a vertex whose y does not read is dropped", "0 LWPOLYLINE|10 0|20 0|10 1|20 x|10 2|20 2", GeometryKind::Line,
       2, 0},
      {"POLYLINE of VERTEX entities", "0 POLYLINE|70 1|0 VERTEX|10 0|20 0|0 VERTEX|10 1|20 0|0 VERTEX|10 1|20 1|0 SEQEND",
       GeometryKind::Polygon, 3, 0},
  };
  for (const Case& c : cases) {
    // The POINT appended after the figure has no coordinates and reads at the origin. Points come
    // first in the set, so it is feature 0 and the figure is feature 1.
    const GeoFeatureSet set = ReadNotation(std::string("0 SECTION|2 ENTITIES|") + c.entities + "|0 POINT|0 ENDSEC");
    ASSERT_EQ(set.Features.size(), 2U) << c.what;
    const auto& g = set.Features[1].Geometry;
    EXPECT_EQ(g.Kind, c.kind) << c.what;
    EXPECT_EQ(g.VertexCount(), c.vertices) << c.what;
    EXPECT_EQ(set.SkippedCount, c.skipped) << c.what;
  }
}

TEST(DxfRead, PolylineOfOneVertexIsSkipped) {
  const GeoFeatureSet set = ReadNotation("0 SECTION|2 ENTITIES|0 POINT|0 POLYLINE|0 VERTEX|10 1|20 1|0 SEQEND|0 ENDSEC");
  EXPECT_EQ(set.Features.size(), 1U);
  // The single vertex is too few for a line. It raises the count, yet the summary below does not
  // list it among the entities not read.
  EXPECT_EQ(set.SkippedCount, 1);
  EXPECT_EQ(set.Summary, "点 1（X 方向＝北（測量 CAD 流儀））");
}

TEST(DxfRead, DeclaredCodePageWinsOverUtf8) {
  // "ﾃｽ" in code page 932 is C3 BD, which is also the UTF-8 of "ý".
  const GeoFeatureSet set = ReadText(
      DxfText("0 SECTION|2 HEADER|9 $DWGCODEPAGE|3 ANSI_932|0 ENDSEC|0 SECTION|2 ENTITIES|0 POINT|8 L\xC3\xBD|0 ENDSEC"));
  // The bytes are valid in both encodings, so a reader that tried UTF-8 first would accept them
  // and give a wrong layer name without any error.
  EXPECT_EQ(set.EncodingLabel, "Shift-JIS");
  EXPECT_EQ(set.Features[0].Layer, "Lﾃｽ");
}

TEST(DxfRead, Utf8DeclarationOverCp932BytesFallsBack) {
  const std::string text =
      DxfText("0 SECTION|2 HEADER|9 $DWGCODEPAGE|3 UTF-8|0 ENDSEC|0 SECTION|2 ENTITIES|0 POINT|8 道路|0 ENDSEC");
  const GeoFeatureSet set = DxfFormat::Read(Cp932(text));
  // The bytes of 道路 in code page 932 are not valid UTF-8, so the declaration cannot hold, and the
  // label names the encoding really used.
  EXPECT_EQ(set.EncodingLabel, "Shift-JIS");
  EXPECT_EQ(set.Features[0].Layer, "道路");
}

TEST(DxfRead, PaddedNumbersRead) {
  const GeoFeatureSet set = ReadNotation(DxfNotation("padded.txt"));
  ASSERT_EQ(set.Features.size(), 2U);
  EXPECT_EQ(set.Features[0].Name, "P1");
  EXPECT_EQ(set.Features[0].Geometry.Coordinates.front().X, -35012.345);
  EXPECT_EQ(set.Features[1].Name, "A1");
  EXPECT_EQ(set.Features[1].Geometry.Kind, GeometryKind::Polygon);
  EXPECT_EQ(set.Features[1].Geometry.Polygons.front().Outer.size(), 4U);
}

TEST(DxfRead, CoordinateThatDoesNotReadLeavesTheEntityOut) {
  const GeoFeatureSet set =
      ReadNotation("0 SECTION|2 ENTITIES|0 POINT|10 abc|20 1|0 POINT|10 1|20 2|0 LINE|10 0|20 0|11 1|21 ?|0 ENDSEC");
  ASSERT_EQ(set.Features.size(), 1U);
  // The number follows the points kept, not the entities met: the first POINT is dropped, and the
  // second one becomes P1.
  EXPECT_EQ(set.Features[0].Name, "P1");
  EXPECT_EQ(set.Features[0].Geometry.Coordinates.front().X, 1.0);
  EXPECT_EQ(set.SkippedCount, 2);
  // The entities not read stand in the order of their names, LINE before POINT, although the POINT
  // comes first in the drawing.
  EXPECT_EQ(set.Summary, "点 1（X 方向＝北（測量 CAD 流儀）・読まない要素: LINE 1, POINT 1）");
}

TEST(DxfRead, MissingCoordinateCountsAsZero) {
  const GeoFeatureSet set = ReadNotation("0 SECTION|2 ENTITIES|0 POINT|20 2|0 ENDSEC");
  // A missing code 10 gives 0, whereas a code 10 that is present but unreadable, as in the test
  // before, drops the entity.
  EXPECT_EQ(set.Features[0].Geometry.Coordinates.front().X, 0.0);
  EXPECT_EQ(set.Features[0].Geometry.Coordinates.front().Y, 2.0);
}

TEST(DxfRead, CodePageIsTakenFromItsValueLineOnly) {
  // The x of $EXTMIN, -35932.1234, contains the digits 932. A search through the whole header
  // would take them for the code page and garble the UTF-8 layer name.
  const std::string text = DxfText(
      "0 SECTION|2 HEADER|9 $DWGCODEPAGE|3 UTF-8|9 $EXTMIN|10 -35932.1234|20 -6600.0|0 ENDSEC|"
      "0 SECTION|2 ENTITIES|0 POINT|8 道路|0 ENDSEC|0 EOF");
  const GeoFeatureSet set = ReadText(text);
  EXPECT_EQ(set.EncodingLabel, "UTF-8");
  EXPECT_EQ(set.Features[0].Layer, "道路");
}

TEST(DxfRead, LeadingByteOrderMarkKeepsTheFirstSection) {
  // With the mark still attached, the first code line would not read as 0, and the start of the
  // ENTITIES section would be lost.
  const GeoFeatureSet set = ReadText("\xEF\xBB\xBF" + DxfText("0 SECTION|2 ENTITIES|0 POINT|8 0|10 1|20 2|0 ENDSEC|0 EOF"));
  ASSERT_EQ(set.Features.size(), 1U);
  EXPECT_EQ(set.Features[0].Geometry.Coordinates.front().Y, 2.0);
}

TEST(DxfRead, BadInput) {
  const std::string noSection =
      "ファイルの解析に失敗しました: DXF（ASCII）として読み取れません（SECTION がありません）。DWG・バイナリ DXF は対象外です";
  // The explicit length 9 keeps the zero byte and the two bytes after it; without it the string
  // would end at "AC1015".
  for (const std::string& text : {std::string("AC1015\0\x01\x02", 9), std::string(""), std::string("  0\nPOINT\n")}) {
    DxfFormat::LastReadNote = "stale";
    const GeoFileException e = FailureOf(text);
    EXPECT_EQ(e.Kind(), GeoFileErrorKind::ParseFailed);
    EXPECT_EQ(std::string(e.what()), noSection);
    // A failed read also clears the old note, so a caller never shows the note of an earlier file.
    EXPECT_EQ(DxfFormat::LastReadNote, "");
  }
  const GeoFileException onlyText = FailureOf(DxfText("0 SECTION|2 ENTITIES|0 TEXT|10 0|20 0|1 A|0 ENDSEC"));
  EXPECT_EQ(onlyText.Kind(), GeoFileErrorKind::NoPoints);
  EXPECT_EQ(std::string(onlyText.what()), "点データが1件も見つかりませんでした");
  // Here the text parses and only points are missing, so the note about the reference is already
  // set when the exception is thrown.
  EXPECT_EQ(DxfFormat::LastReadNote,
            "座標系の宣言（GEODATA）がありません。入力座標系を選ぶか、任意座標として 2 点以上の対応点で位置合わせしてください");
}

TEST(DxfRead, EntitiesInsideBlocksAreNotRead) {
  const GeoFeatureSet set = ReadNotation(
      "0 SECTION|2 BLOCKS|0 BLOCK|0 POINT|10 9|20 9|0 ENDBLK|0 ENDSEC|0 SECTION|2 ENTITIES|0 POINT|10 1|20 1|0 ENDSEC");
  ASSERT_EQ(set.Features.size(), 1U);
  // The point inside the block lies at 9, so its coordinates would show up here if blocks were
  // read.
  EXPECT_EQ(set.Features[0].Geometry.Coordinates.front().X, 1.0);
}

TEST(DxfRead, ReachedThroughGeoFileIOAndNotesStayOnTheirThread) {
  const std::string plain = DxfText(DxfNotation("dxf-1.txt"));
  const std::string wkt = *geodata::CrsWkt::Wkt(kJgd2011Zone9);
  const std::string geo = DxfGeo(wkt.substr(0, 250), wkt.substr(250, 250), wkt.substr(500));
  std::string noteA, noteB;
  std::size_t countA = 0, countB = 0;
  // Each thread reads its own kind of file and copies the note right after each read. One note
  // shared by all threads would let the warning of one file turn up beside the other; twenty
  // rounds give the two a chance to overlap.
  std::thread a([&] {
    for (int k = 0; k < 20; ++k) {
      countA = GeoFileIO::Read(support::AsBytes(plain), geodata::GeoFileFormat::Dxf).Features.size();
      noteA = DxfFormat::LastReadNote;
    }
  });
  std::thread b([&] {
    for (int k = 0; k < 20; ++k) {
      countB = GeoFileIO::Read(support::AsBytes(geo), geodata::GeoFileFormat::Dxf).Features.size();
      noteB = DxfFormat::LastReadNote;
    }
  });
  a.join();
  b.join();
  // The results are checked after both joins, so the main thread does not read them while they are
  // being written.
  EXPECT_EQ(countA, 6U);
  EXPECT_EQ(countB, 1U);
  EXPECT_NE(noteA.find("GEODATA）がありません"), std::string::npos);
  EXPECT_EQ(noteB, "");
}

}  // namespace
}  // namespace formats
