/*
 * Builds Shapefile sets in memory, passes them to ShapefileFormat::Read and checks the features,
 * headers, labels, references and counts that come back. ShpBuilder makes the main files and
 * DbfBuilder the attribute tables; ZipOf packs them, with .prj and .cpg texts, under the entry
 * names by which the reader pairs them. Bare main file bytes go in without an archive. Features
 * turns the result into a vector that can be indexed, and FailureOf turns a GeoFileException into
 * its message. LastReadNote is shared state, so a test must look at it before the next read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/ShapefileFormat.h"
#include "geodata/CrsWkt.h"
#include "geodata/GeoFileException.h"
#include "support/ShapefileBytes.h"

namespace formats {
namespace shapefile_read_test {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFeatureRecord;
using geodata::GeoFeatureSet;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeometryKind;
using geodata::Zone;
using support::Bytes;
using testing::ByteSink;
using testing::DbfBuilder;
using testing::ShpBuilder;
using testing::ShpPoint;
using testing::ZipOf;

const std::string kFailed = "ファイルの解析に失敗しました: ";
// Uses kFailed, so it has to stay below it: constants of one source file are initialised in the
// order they are defined.
const std::string kNoShp =
    kFailed + "ZIP の中に .shp が見つかりません（Shapefile は .shp/.shx/.dbf/.prj/.cpg を 1 つの ZIP にしてください。）";
const CoordRef kPlane9{Datum::Jgd2011, Zone::Jp(9)};

// The result of Wkt is dereferenced unchecked, which needs a reference that has a WKT text.
std::string Plane9Wkt() { return *geodata::CrsWkt::Wkt(kPlane9); }

// Records are copied out of the callback, so the vector stays valid after the set is gone and may
// be made from a temporary set.
std::vector<GeoFeatureRecord> Features(const GeoFeatureSet& set) {
  std::vector<GeoFeatureRecord> out;
  set.Features.ForEach([&](const GeoFeatureRecord& f) { out.push_back(f); });
  return out;
}

// The message of the failure of reading the bytes, or "" when they read.
std::string FailureOf(const Bytes& bytes) {
  // Only GeoFileException is caught. Any other exception passes through and fails the test that
  // called.
  try {
    ShapefileFormat::Read(bytes);
  } catch (const GeoFileException& e) {
    return e.what();
  }
  return "";
}

// The defaults lie outside the range of degrees, so without a .prj they are taken as plane
// coordinates.
Bytes OnePoint(double x = 1000, double y = 2000) { return ShpBuilder().Point(x, y).Build(); }

// ---- Collecting sets ----

TEST(ShapefileRead, MacResourceEntriesAreIgnored) {
  // The resource entry holds a valid main file here. If it were not ignored, there would be a
  // second point, and both would get a layer.
  const auto set = ShapefileFormat::Read(ZipOf({{"roads.shp", OnePoint()},
                                                {"roads.dbf", DbfBuilder({{"KIND"}}).Row({"x"}).Build()},
                                                {"roads.prj", support::ToBytes(Plane9Wkt())},
                                                {"__MACOSX/._roads.shp", OnePoint()}}));
  const auto features = Features(set);
  ASSERT_EQ(features.size(), 1u);
  EXPECT_EQ(features[0].Layer, std::nullopt);
  EXPECT_EQ(*features[0].Attributes.Find("KIND"), "x");
  EXPECT_EQ(set.Summary, "点 1（.prj: JGD2011 / 9系）");
  EXPECT_EQ(ShapefileFormat::LastReadNote, "");
}

// A layer is given only when several sets have a main file. The .prj of set a alone is enough for
// the reference in the summary.
TEST(ShapefileRead, SeveralSetsBecomeLayers) {
  const auto set = ShapefileFormat::Read(
      ZipOf({{"a.shp", OnePoint()}, {"b.shp", OnePoint()}, {"a.prj", support::ToBytes(Plane9Wkt())}}));
  const auto features = Features(set);
  ASSERT_EQ(features.size(), 2u);
  EXPECT_EQ(features[0].Layer, "a");
  EXPECT_EQ(features[1].Layer, "b");
  EXPECT_EQ(features[1].Name, "P2");  // the record number runs over the sets
  EXPECT_EQ(set.Summary, "点 2（.prj: JGD2011 / 9系・ZIP に .shp が 2 個（a・b）。全部読み、名前を layer にします）");
}

// Roads and roads are two stems, so the table belongs to no main file: the point gets its default
// name, no attributes, and no headers appear.
TEST(ShapefileRead, StemsAreCaseSensitive) {
  const auto set = ShapefileFormat::Read(
      ZipOf({{"Roads.shp", OnePoint()}, {"roads.dbf", DbfBuilder({{"name"}}).Row({"R1"}).Build()}}));
  const auto features = Features(set);
  ASSERT_EQ(features.size(), 1u);
  EXPECT_EQ(features[0].Name, "P1");
  EXPECT_TRUE(features[0].Attributes.empty());
  EXPECT_TRUE(set.Headers.empty());
  EXPECT_EQ(features[0].Layer, std::nullopt);  // only one set has a main file
}

// Case is ignored for the extension, unlike for the stem, and files in a folder pair up just as
// they do at the top level.
TEST(ShapefileRead, FoldersAndUpperCaseExtensions) {
  const auto set = ShapefileFormat::Read(
      ZipOf({{"data/P.SHP", OnePoint()}, {"data/P.dbf", DbfBuilder({{"name"}}).Row({"杭1"}).Build()}}));
  const auto features = Features(set);
  ASSERT_EQ(features.size(), 1u);
  EXPECT_EQ(features[0].Name, "杭1");
  EXPECT_EQ(set.Headers, std::vector<std::string>{"name"});
}

// A main file without an archive can have no companions, so the missing reference is reported in
// the note and not as a failure.
TEST(ShapefileRead, BareMainFile) {
  const auto set = ShapefileFormat::Read(OnePoint());
  ASSERT_EQ(Features(set).size(), 1u);
  EXPECT_EQ(ShapefileFormat::LastReadNote, ".prj がありません。入力座標系を選んでください");
  EXPECT_EQ(set.DeclaredRef, std::nullopt);
}

TEST(ShapefileRead, InputsWithoutMainFile) {
  // An archive without a .shp, the mere beginning of a ZIP signature, unrelated text and no bytes
  // at all: each must end in the same message.
  const Bytes cases[] = {ZipOf({{"a.txt", support::ToBytes("x")}}), support::ToBytes("PK\x03"),
                         support::ToBytes("neither a zip nor a main file"), Bytes{}};
  for (const auto& bytes : cases) EXPECT_EQ(FailureOf(bytes), kNoShp);
}

// ---- Geometry ----

TEST(ShapefileRead, ProjectedPointSwapsAxes) {
  // The file stores x = easting first. A plane coordinate keeps the northing in X, so -12000.5
  // must arrive in Y.
  const auto set = ShapefileFormat::Read(ZipOf({{"p.shp", OnePoint(-12000.5, 35000.25)},
                                                {"p.prj", support::ToBytes(Plane9Wkt())}}));
  const auto p = Features(set)[0].Geometry.Coordinates[0];
  EXPECT_EQ(p.X, 35000.25);
  EXPECT_EQ(p.Y, -12000.5);
  EXPECT_EQ(p.Lat, std::nullopt);
}

// With no .prj the numbers decide: 139.7 and 35.6 fit as degrees, so x becomes the longitude and
// no plane coordinate is set.
TEST(ShapefileRead, GeographicPointIsLongitudeLatitude) {
  const auto set = ShapefileFormat::Read(OnePoint(139.7, 35.6));
  const auto p = Features(set)[0].Geometry.Coordinates[0];
  EXPECT_EQ(p.Lat, 35.6);
  EXPECT_EQ(p.Lon, 139.7);
  EXPECT_EQ(p.X, std::nullopt);
}

// Clockwise square 0..10 (closed) and a counter-clockwise square inside.
const std::vector<ShpPoint> kOuterCw{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
const std::vector<ShpPoint> kHoleCcw{{2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}};
// Left open on purpose of comparison with the closed rings above: its last point differs from its
// first, so there is no closing point to drop.
const std::vector<ShpPoint> kOtherCw{{20, 0}, {20, 10}, {30, 10}, {30, 0}};

// The direction of a ring decides its role. The shoelace sum gives -100 for the outer square,
// which is clockwise, and +4 for the small one, which therefore becomes a hole of the polygon
// before it.
TEST(ShapefileRead, PolygonRingsSortIntoOuterAndHoles) {
  const auto set = ShapefileFormat::Read(ShpBuilder(5)
                                             .Parts(5, {kOuterCw, kHoleCcw})
                                             .Parts(5, {kOuterCw, kOtherCw})
                                             .Parts(5, {kHoleCcw, kOuterCw})
                                             .Build());
  const auto f = Features(set);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].Geometry.Kind, GeometryKind::Polygon);
  ASSERT_EQ(f[0].Geometry.Polygons.size(), 1u);
  ASSERT_EQ(f[0].Geometry.Polygons[0].Outer.size(), 4u);  // closing point dropped
  EXPECT_EQ(f[0].Geometry.Polygons[0].Outer[2].Lon, 10);  // small numbers: longitude
  ASSERT_EQ(f[0].Geometry.Polygons[0].Holes.size(), 1u);
  EXPECT_EQ(f[0].Geometry.Polygons[0].Holes[0].size(), 4u);
  EXPECT_EQ(f[0].Name, "A1");
  EXPECT_EQ(f[1].Geometry.Kind, GeometryKind::MultiPolygon);
  EXPECT_EQ(f[1].Geometry.Polygons.size(), 2u);
  // A first ring that is counter-clockwise is an outer ring; the clockwise
  // one after it starts a second polygon.
  EXPECT_EQ(f[2].Geometry.Kind, GeometryKind::MultiPolygon);
  // Longitude 2 is the start of the small square, which shows that it became the outer ring of the
  // first polygon instead of being dropped.
  EXPECT_EQ(f[2].Geometry.Polygons[0].Outer[0].Lon, 2);
}

TEST(ShapefileRead, PolygonZKeepsHeightsPolygonMHasNone) {
  // The third number is the height. The ring is given to a PolygonZ (15) and a PolygonM (25)
  // record in one file, so the record's own type must decide whether heights are read.
  std::vector<ShpPoint> ring{{0, 0, 1.5}, {0, 10, 2.5}, {10, 10, 3.5}, {10, 0, 4.5}};
  const auto set = ShapefileFormat::Read(ShpBuilder(15).Parts(15, {ring}).Parts(25, {ring}).Build());
  const auto f = Features(set);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].Geometry.Polygons[0].Outer[1].Height, 2.5);
  EXPECT_EQ(f[0].Geometry.Polygons[0].Outer[3].Height, 4.5);
  EXPECT_EQ(f[1].Geometry.Polygons[0].Outer[1].Height, std::nullopt);
}

TEST(ShapefileRead, LinesAndMultiPoints) {
  // The first part has a single point and cannot form a line, so three parts give two lines, and
  // Lines[1] is the one with three points.
  const auto set = ShapefileFormat::Read(ShpBuilder(3)
                                             .Parts(3, {{{0, 0}}, {{1, 1}, {2, 2}}, {{3, 3}, {4, 4}, {5, 5}}})
                                             .MultiPoint({{7, 7}})
                                             .MultiPoint({{1, 2}, {3, 4}, {5, 6}})
                                             .Build());
  const auto f = Features(set);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].Geometry.Kind, GeometryKind::MultiLine);
  ASSERT_EQ(f[0].Geometry.Lines.size(), 2u);
  EXPECT_EQ(f[0].Geometry.Lines[1].size(), 3u);
  EXPECT_EQ(f[0].Name, "L1");
  // A multipoint record with one point is reduced to a plain point; only the record with three
  // keeps the multi kind.
  EXPECT_EQ(f[1].Geometry.Kind, GeometryKind::Point);
  EXPECT_EQ(f[2].Geometry.Kind, GeometryKind::MultiPoint);
  EXPECT_EQ(f[2].Geometry.Coordinates.size(), 3u);
}

TEST(ShapefileRead, NullAndMultiPatchRecordsAreSkippedButCounted) {
  // Just the shape type 31 and zero bytes: the type alone must be enough to skip the record.
  const Bytes multiPatch = ByteSink().Le32(31).Zeros(40).Data;
  const auto set = ShapefileFormat::Read(ZipOf({{"m.shp", ShpBuilder(31).Null().Record(multiPatch).Point(1, 2).Build()}}));
  const auto f = Features(set);
  ASSERT_EQ(f.size(), 1u);
  // The point is the third record. Numbers count skipped records too, so a default name still
  // leads back to the place in the file.
  EXPECT_EQ(f[0].Name, "P3");
  EXPECT_EQ(set.SkippedCount, 2);
  EXPECT_EQ(set.Summary, "点 1（m: MultiPatch（31）は対象外）");
}

TEST(ShapefileRead, ImpossiblePartCountGivesNoPartsAndReadingGoesOn) {
  // The part count would need about 8 GiB of part indexes, while the content ends right after the
  // two counts. It has to be checked against the bytes present before anything is allocated or
  // looped over.
  Bytes content = ByteSink().Le32(5).Zeros(32).Le32(0x7FFFFFFF).Le32(4).Data;
  const auto set = ShapefileFormat::Read(ShpBuilder(5).Point(1, 2).Record(content).Point(3, 4).Build());
  // The record's own length is right, so the next record is found and only the middle one is lost.
  EXPECT_EQ(Features(set).size(), 2u);
  EXPECT_EQ(set.SkippedCount, 1);
}

TEST(ShapefileRead, ContentPastTheEndStopsReading) {
  // Here the record length itself is false, so no further record can be located. Reading stops,
  // keeps the two points before it, and does not count the broken record as skipped.
  const auto set = ShapefileFormat::Read(
      ShpBuilder().Point(1, 2).Point(3, 4).RecordClaiming(0x7FFFFFFF, ByteSink().Le32(1).F64(5).F64(6).Data).Build());
  const auto f = Features(set);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].Geometry.Coordinates[0].Lon, 3);
  EXPECT_EQ(set.SkippedCount, 0);
}

TEST(ShapefileRead, PointCountBeyondTheContentGivesNoParts) {
  // 0x10000000 points of 16 bytes are 2^32 bytes, which wraps to 0 in 32 bits. A size check must
  // use a wider type or divide, or this count would seem to fit.
  Bytes content = ByteSink().Le32(8).Zeros(32).Le32(0x10000000).F64(1).F64(2).Data;
  const auto set = ShapefileFormat::Read(ShpBuilder(8).Record(content).Point(3, 4).Build());
  EXPECT_EQ(Features(set).size(), 1u);
  EXPECT_EQ(set.SkippedCount, 1);
}

// ---- Tables ----

TEST(ShapefileRead, CodePageFileDecidesTheTableCodec) {
  const std::string sjisName = "\x96\xBC\x91\x4F";  // 名前 in code page 932
  const auto set = ShapefileFormat::Read(
      ZipOf({{"t.shp", OnePoint()},
             {"t.dbf", DbfBuilder({{sjisName}}).Row({"\x82\xA0"}).Build()},  // あ
             {"t.cpg", support::ToBytes(" shift-jis\r\n")}}));
  EXPECT_EQ(set.EncodingLabel, "Shift-JIS");
  EXPECT_EQ(set.Headers, std::vector<std::string>{"名前"});
  EXPECT_EQ(*Features(set)[0].Attributes.Find("名前"), "あ");
}

TEST(ShapefileRead, LanguageDriverAndFallbackLabels) {
  struct Case {
    std::string Name;
    std::uint8_t Ldid;
    std::string Header;
    std::string Label;
  };
  // Drivers 87 and 3 name the code page outright. With 0 the bytes decide: 0x96 cannot begin a
  // UTF-8 character, so the second table falls to Shift-JIS, while the third is valid UTF-8.
  const Case cases[] = {
      {"KIND", 87, "KIND", "Windows-1252"},
      {"\x96\xBC\x91\x4F", 0, "名前", "Shift-JIS"},
      {"名前", 0, "名前", "UTF-8"},
      {"caf\xE9", 3, "café", "Windows-1252"},
  };
  for (const auto& c : cases) {
    const auto set =
        ShapefileFormat::Read(ZipOf({{"t.shp", OnePoint()}, {"t.dbf", DbfBuilder({{c.Name}}, c.Ldid).Row({"v"}).Build()}}));
    EXPECT_EQ(set.EncodingLabel, c.Label) << c.Header;
    EXPECT_EQ(set.Headers, std::vector<std::string>{c.Header});
  }
}

TEST(ShapefileRead, DuplicateNamesAndHeaderUnion) {
  const auto set = ShapefileFormat::Read(
      ZipOf({{"a.shp", OnePoint()},
             {"a.dbf", DbfBuilder({{"NAME"}, {"NAME"}, {"NAME"}}).Row({"x", "y", "z"}).Build()},
             {"b.shp", OnePoint()},
             {"b.dbf", DbfBuilder({{"KIND"}, {"NAME"}}).Row({"k", "n"}).Build()}}));
  // Repeated names get one more underscore each, so no column is lost. The union keeps the order
  // of first appearance, and NAME of the second set joins the existing one.
  EXPECT_EQ(set.Headers, (std::vector<std::string>{"NAME", "NAME_", "NAME__", "KIND"}));
  const auto f = Features(set);
  EXPECT_EQ(*f[0].Attributes.Find("NAME__"), "z");
  // Unlike the union, SourceFields holds just the columns of the feature's own table, in that
  // table's order.
  EXPECT_EQ(f[0].SourceFields, (std::vector<std::string>{"NAME", "NAME_", "NAME__"}));
  EXPECT_EQ(f[1].SourceFields, (std::vector<std::string>{"KIND", "NAME"}));
}

TEST(ShapefileRead, ValuesByFieldType) {
  DbfBuilder dbf({{"N", 'N', 5}, {"L", 'L', 1}, {"C", 'C', 8}, {"D", 'D', 8}});
  // Asterisks are how dBASE shows a number too wide for its field, hence the empty value. The text
  // has a blank before it and a NUL and an ideographic space after it, eight bytes that fill the
  // field; all must be trimmed. The NUL is added as a char because a literal would end there.
  dbf.Row({"*****", "T", std::string(" abc") + '\0' + "\xE3\x80\x80", "20240401"})
      .Row({"12.5", "y", "", ""})
      .Row({"", "n", "", ""})
      .Row({"", "?", "", ""});
  const auto set = ShapefileFormat::Read(ZipOf(
      {{"t.shp", ShpBuilder().Point(1, 1).Point(2, 2).Point(3, 3).Point(4, 4).Build()}, {"t.dbf", dbf.Build()}}));
  const auto f = Features(set);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(*f[0].Attributes.Find("N"), "");
  EXPECT_EQ(*f[0].Attributes.Find("L"), "true");
  EXPECT_EQ(*f[0].Attributes.Find("C"), "abc");
  EXPECT_EQ(*f[0].Attributes.Find("D"), "20240401");
  EXPECT_EQ(*f[1].Attributes.Find("N"), "12.5");
  EXPECT_EQ(*f[1].Attributes.Find("L"), "true");
  EXPECT_EQ(*f[2].Attributes.Find("L"), "false");
  // A question mark means a logical value that was never set, which must not turn into false.
  EXPECT_EQ(*f[3].Attributes.Find("L"), "");
}

TEST(ShapefileRead, DeletedRecordKeepsItsPlace) {
  DbfBuilder dbf({{"K"}});
  // Rows belong to shapes by position. If the deleted row were removed instead of left empty, the
  // third point would receive r4 and every later row would move up by one.
  dbf.Row({"r1"}).Row({"r2"}).Row({"r3"}, true).Row({"r4"});
  ShpBuilder shp;
  for (int i = 0; i < 5; ++i) shp.Point(i, i);
  const auto f = Features(ShapefileFormat::Read(ZipOf({{"t.shp", shp.Build()}, {"t.dbf", dbf.Build()}})));
  ASSERT_EQ(f.size(), 5u);
  EXPECT_TRUE(f[2].Attributes.empty());
  EXPECT_EQ(*f[3].Attributes.Find("K"), "r4");
  EXPECT_TRUE(f[4].Attributes.empty());  // beyond the rows
}

TEST(ShapefileRead, NamesFromPreferredFieldsOrDefaults) {
  // The first preferred field is there but empty, so the search must go on to the next one. The
  // name and attributes are also passed on to the point's coordinate.
  const auto named = Features(ShapefileFormat::Read(
      ZipOf({{"t.shp", OnePoint()}, {"t.dbf", DbfBuilder({{"name"}, {"名称"}}).Row({"", "A"}).Build()}})));
  EXPECT_EQ(named[0].Name, "A");
  EXPECT_EQ(named[0].Geometry.Coordinates[0].Name, "A");
  EXPECT_EQ(*named[0].Geometry.Coordinates[0].Attributes->Find("名称"), "A");

  const std::vector<ShpPoint> line{{0, 0}, {1, 1}};
  const std::vector<ShpPoint> ring{{0, 0}, {0, 1}, {1, 1}};
  // The numbers run through the sets in the order of the archive, p, l, a, not by alphabet. The
  // letter comes from the kind of geometry.
  const auto set = ShapefileFormat::Read(ZipOf({{"p.shp", ShpBuilder().Point(0, 0).Build()},
                                                {"l.shp", ShpBuilder(3).Parts(3, {line}).Build()},
                                                {"a.shp", ShpBuilder(5).Parts(5, {ring}).Build()}}));
  const auto f = Features(set);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].Name, "P1");
  EXPECT_EQ(f[1].Name, "L2");
  EXPECT_EQ(f[2].Name, "A3");
}

TEST(ShapefileRead, TableOfEmptyRecordsClaimingManyRows) {
  Bytes dbf = DbfBuilder({}).Build();
  // Bytes 4 to 7 are the row count and bytes 10 and 11 the record length, both with the lowest
  // byte first.
  dbf[4] = dbf[5] = dbf[6] = 0xFF;
  dbf[7] = 0x7F;  // 2^31 - 1 records of length 1: only the bytes present count
  dbf[10] = 1;
  const auto set = ShapefileFormat::Read(ZipOf({{"t.shp", OnePoint()}, {"t.dbf", dbf}}));
  EXPECT_TRUE(Features(set)[0].Attributes.empty());
  // With a length of 0 the bytes present no longer limit the number of rows, and the length cannot
  // be used as a divisor.
  dbf[10] = 0;  // length 0: every record an empty row
  const auto empty = ShapefileFormat::Read(ZipOf({{"t.shp", OnePoint()}, {"t.dbf", dbf}}));
  EXPECT_TRUE(Features(empty)[0].Attributes.empty());
}

// ---- References ----

TEST(ShapefileRead, ProjectionTextsDeclareTheReference) {
  // The first text names its zone and carries an EPSG code. The second has other names, another
  // parameter order and no code, yet must lead to the same reference.
  const std::string texts[] = {
      R"(PROJCS["JGD2011 / Japan Plane Rectangular CS IX",GEOGCS["JGD2011",DATUM["Japanese_Geodetic_Datum_2011",SPHEROID["GRS 1980",6378137,298.257222101]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",36],PARAMETER["central_meridian",139.833333333333],PARAMETER["scale_factor",0.9999],PARAMETER["false_easting",0],PARAMETER["false_northing",0],UNIT["metre",1],AUTHORITY["EPSG","6677"]])",
      R"(PROJCS["JGD_2011_Japan_Zone_9",GEOGCS["GCS_JGD_2011",DATUM["D_JGD_2011",SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",0.0],PARAMETER["False_Northing",0.0],PARAMETER["Central_Meridian",139.8333333333333],PARAMETER["Scale_Factor",0.9999],PARAMETER["Latitude_Of_Origin",36.0],UNIT["Meter",1.0]])",
  };
  for (const auto& text : texts) {
    // Without the declaration 10 and 10 would pass as degrees; a declared plane reference has to
    // win over that guess.
    const auto set = ShapefileFormat::Read(ZipOf({{"t.shp", OnePoint(10, 10)}, {"t.prj", support::ToBytes(text)}}));
    EXPECT_EQ(set.DeclaredRef, kPlane9) << text;
    EXPECT_EQ(set.DeclaredRefSource, ".prj");
    // Declared projected: small numbers are still plane coordinates.
    EXPECT_EQ(Features(set)[0].Geometry.Coordinates[0].X, 10);
  }
  const auto unknown = ShapefileFormat::Read(ZipOf({{"t.shp", OnePoint()}, {"t.prj", support::ToBytes("xyz")}}));
  EXPECT_EQ(unknown.DeclaredRef, std::nullopt);
  // An unreadable .prj gets a note of its own, different from the one for a missing .prj.
  EXPECT_EQ(ShapefileFormat::LastReadNote, ".prj から座標系を判定できませんでした。入力座標系を選んでください");
}

TEST(ShapefileRead, FirstFiftyPointsDecideGeographic) {
  // Gives the first point of 51, of which the one numbered bigAt has an x that cannot be a
  // longitude; 0 means none has.
  auto read = [](int bigAt) {
    ShpBuilder shp;
    for (int i = 1; i <= 51; ++i) shp.Point(i == bigAt ? 500000 : 139.5, 35.5);
    return Features(ShapefileFormat::Read(shp.Build()))[0].Geometry.Coordinates[0];
  };
  EXPECT_EQ(read(0).Lon, 139.5);
  // A single large value among the first fifty makes the whole set plane, so even the ordinary
  // first point has its 139.5 in Y. As number 51 it comes too late to matter.
  EXPECT_EQ(read(50).Lon, std::nullopt);
  EXPECT_EQ(read(50).Y, 139.5);
  EXPECT_EQ(read(51).Lon, 139.5);
}

// ---- Errors ----

TEST(ShapefileRead, Failures) {
  // One byte less than the 100-byte header. The file code is set so that the bytes are still
  // recognised as a main file and reach the length check.
  Bytes shortMain(99, 0);
  shortMain[2] = 0x27;
  shortMain[3] = 0x0A;  // 9994
  EXPECT_EQ(FailureOf(shortMain), kFailed + ".shp が短すぎます");
  EXPECT_EQ(FailureOf(ZipOf({{"t.shp", ShpBuilder(1, 9995).Point(1, 2).Build()}})),
            kFailed + ".shp のファイルコードが 9994 ではありません");
  // In an archive the extension says what the entry is, so a wrong code is reported as such. Bare
  // bytes have only the code to identify them, so the same content counts as no main file.
  EXPECT_EQ(FailureOf(ShpBuilder(1, 9995).Point(1, 2).Build()), kNoShp);
  try {
    // Null shapes are valid records without geometry, so the file reads correctly but yields
    // nothing, which has its own error kind.
    ShapefileFormat::Read(ShpBuilder(0).Null().Null().Build());
    FAIL();
  } catch (const GeoFileException& e) {
    EXPECT_EQ(e.Kind(), GeoFileErrorKind::NoPoints);
    EXPECT_EQ(std::string(e.what()), "点データが1件も見つかりませんでした");
  }
  Bytes damaged = ZipOf({{"t.shp", OnePoint()}});
  // Ten bytes less cut into the end record of the archive, without which its directory cannot be
  // found. This must be reported as a ZIP failure, not as a missing .shp.
  damaged.resize(damaged.size() - 10);
  try {
    ShapefileFormat::Read(damaged);
    FAIL();
  } catch (const GeoFileException& e) {
    EXPECT_EQ(e.Kind(), GeoFileErrorKind::ZipFailed);
    // Only the start is compared, leaving the detail after it open.
    EXPECT_TRUE(std::string(e.what()).starts_with("ZIP処理に失敗しました: ")) << e.what();
  }
}

}  // namespace shapefile_read_test
}  // namespace formats
