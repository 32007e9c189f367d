/*
 * Builds small conversion results in memory, has GeoPackageFormat write them to bytes, and checks
 * those bytes with SQL queries, by reading them back, through a text dump and with GDAL's ogrinfo.
 * Vertex, Feature and Results assemble the input from the inside out, and the fixture's Write
 * turns it into a file image under a fixed clock. Expected texts are compared whole, so table
 * definitions, column order, notes and messages are part of what is pinned. The write summary, the
 * read note, the note hooks and the registered reader and writer outlive a single call, so tests
 * that depend on them set them first, and tests that register hooks take them off at the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "formats/FormatNotes.h"
#include "formats/GeoFileIO.h"
#include "formats/GeoPackageFormat.h"
#include "geodata/CrsWkt.h"
#include "geodata/FormatSettings.h"
#include "geodata/GeoFileException.h"
#include "geodata/RecordList.h"
#include "support/GpkgFixture.h"
#include "support/OutputTimestamp.h"

namespace formats {
namespace gpkg_write_test {

using geodata::AttributeMap;
using geodata::ConversionResultSet;
using geodata::ConvertedFeature;
using geodata::ConvertedPoint;
using geodata::CoordinateValue;
using geodata::CoordRef;
using geodata::Datum;
using geodata::FileWriteOptions;
using geodata::GeoFeatureRecord;
using geodata::GeoFileException;
using geodata::GeoFileFormat;
using geodata::Zone;
using testing::Rows;
using testing::ScratchTmp;
using Geometry = geodata::Geometry<ConvertedPoint>;
using Strings = std::vector<std::string>;

// The default target of the helpers below. It has an EPSG code, so written files carry srs_id 6677
// for it.
const CoordRef kPlane9{Datum::Jgd2011, Zone::Jp(9)};
// Prefix shared by several expected messages. The error for a result with no writable feature
// comes without it.
const std::string kFailed = "ファイルの解析に失敗しました: ";

// A vertex converted to the plane reference at (X north, Y east), with an
// orthometric height when given, in the given zone; its source carries X and Y.
ConvertedPoint Vertex(double x, double y, std::optional<double> height = 13.5, int zone = 9,
                      CoordRef ref = kPlane9) {
  geodata::GeoPointRecord source;
  source.X = x;
  source.Y = y;
  ConvertedPoint p(source);
  CoordinateValue v(ref);
  v.X = x;
  v.Y = y;
  // Latitude and longitude are the same for every vertex and do not follow x and y, so only the
  // plane coordinates and the height can be compared meaningfully.
  v.Latitude = 35.5;
  v.Longitude = 139.5;
  v.PassedOrthometricHeight = height;
  // A geographic reference has no zone, so the zone argument is ignored there and 0 is stored. For
  // an automatic zone this number is what the writer resolves the reference from.
  v.ZoneNumber = ref.Zone.IsProjected() ? zone : 0;
  // Values is matched by position to the result's OutputRefs, so this single entry answers to the
  // first and only reference that Results passes on.
  p.Values.push_back(v);
  p.Wgs84Latitude = 35.5;
  p.Wgs84Longitude = 139.5;
  return p;
}

// Name, attributes and layer travel in the source record, while the geometry is handed over
// separately in its converted form. A feature without a layer ends up with NULL in the layer
// column.
ConvertedFeature Feature(Geometry geometry, std::string name, AttributeMap attributes = {},
                         std::optional<std::string> layer = std::nullopt) {
  GeoFeatureRecord source;
  source.Name = std::move(name);
  source.Attributes = std::move(attributes);
  source.Layer = std::move(layer);
  return ConvertedFeature(source, std::move(geometry));
}

// The input reference stays kPlane9 even when a test picks other output references, which is where
// the input column in the expected table definition gets its name.
ConversionResultSet Results(std::vector<ConvertedFeature> features, std::vector<CoordRef> refs = {kPlane9}) {
  ConversionResultSet r;
  r.Features = std::move(features);
  r.OutputRefs = std::move(refs);
  r.InputRef = kPlane9;
  return r;
}

// Pins the output clock for each test and supplies a scratch directory. Tests that look at
// tmp_.Entries() after a write expect it to be empty, whether the write succeeded or threw.
class GpkgWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed time reappears as last_change in gpkg_contents. It also lets two writes of equal
    // content be compared byte for byte, which a running clock would spoil.
    support::OutputTimestamp::SetClock([] {
      return std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours(4) +
             std::chrono::minutes(5) + std::chrono::seconds(6);
    });
  }
  // An empty function drops the fixed clock, so tests that run later in the same process do not
  // inherit it.
  void TearDown() override { support::OutputTimestamp::SetClock({}); }

  support::Bytes Write(const ConversionResultSet& results) {
    FileWriteOptions options;
    // The stem shows up in the contents table, where the description reads "Tovrel pts".
    options.SourceStem = "pts";
    return GeoPackageFormat::Write(results, options);
  }
  // Gives back the message of a failed write so that tests can compare the exact text. Exceptions
  // of other types are not caught and fail the test through the framework.
  std::string WriteError(const ConversionResultSet& results) {
    try {
      (void)Write(results);
    } catch (const GeoFileException& e) {
      return e.what();
    }
    // A write that unexpectedly succeeds yields this text, so the comparison fails with a readable
    // difference.
    return "(no error)";
  }

  ScratchTmp tmp_;
};

TEST_F(GpkgWrite, APointsOnlyFileHasTheGeoPackageStructure) {
  const auto bytes = Write(Results({Feature(Geometry::Point(Vertex(35000.25, -12000.5)), "A")}));
  // These two header values are how readers recognise an SQLite file as a GeoPackage, before any
  // table is looked at.
  EXPECT_EQ(Rows(bytes, "PRAGMA application_id"), Strings{"1196444487"});
  EXPECT_EQ(Rows(bytes, "PRAGMA user_version"), Strings{"10300"});
  // integrity_check answers with the single row "ok" when the database is sound, whereas
  // foreign_key_check returns one row per violation and so must return none.
  EXPECT_EQ(Rows(bytes, "PRAGMA integrity_check"), Strings{"ok"});
  EXPECT_TRUE(Rows(bytes, "PRAGMA foreign_key_check").empty());
  // SQLite keeps the text of a CREATE statement as it was given, so even a changed space or line
  // break in the writer's definitions shows up here. Ordering by rowid also pins the creation
  // order, with referenced tables ahead of those that refer to them, and a further gpkg table
  // would make the lists differ.
  EXPECT_EQ(Rows(bytes, "SELECT sql FROM sqlite_master WHERE name LIKE 'gpkg%' AND type='table' ORDER BY rowid"),
            (Strings{"CREATE TABLE gpkg_spatial_ref_sys (\n"
                     "  srs_name TEXT NOT NULL, srs_id INTEGER NOT NULL PRIMARY KEY, organization TEXT NOT NULL,\n"
                     "  organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, description TEXT)",
                     "CREATE TABLE gpkg_contents (\n"
                     "  table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL, identifier TEXT UNIQUE, "
                     "description TEXT DEFAULT '',\n"
                     "  last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),\n"
                     "  min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER,\n"
                     "  CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id))",
                     "CREATE TABLE gpkg_geometry_columns (\n"
                     "  table_name TEXT NOT NULL, column_name TEXT NOT NULL, geometry_type_name TEXT NOT NULL,\n"
                     "  srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL,\n"
                     "  CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name),\n"
                     "  CONSTRAINT uk_gc_table_name UNIQUE (table_name),\n"
                     "  CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),\n"
                     "  CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id))"}));
  // The rows -1, 0 and 4326 are required by the GeoPackage standard; the fourth belongs to the
  // output reference. Rows joins the columns of a result row with "|".
  EXPECT_EQ(Rows(bytes, "SELECT srs_id, srs_name, organization, organization_coordsys_id FROM gpkg_spatial_ref_sys "
                        "ORDER BY srs_id"),
            (Strings{"-1|Undefined cartesian SRS|NONE|-1", "0|Undefined geographic SRS|NONE|0",
                     "4326|WGS 84 geodetic|EPSG|4326", "6677|JGD2011 / Japan Plane Rectangular CS IX|EPSG|6677"}));
  // The definition has to be exactly what CrsWkt gives for the reference, and the description
  // keeps datum and zone as JSON.
  EXPECT_EQ(Rows(bytes, "SELECT definition, description FROM gpkg_spatial_ref_sys WHERE srs_id = 6677"),
            Strings{*geodata::CrsWkt::Wkt(kPlane9) + "|Tovrel CoordRef {\"datum\":\"jgd2011\",\"zone\":\"jp:9\"}"});
  EXPECT_TRUE(tmp_.Entries().empty());
}

TEST_F(GpkgWrite, ReferencesWithoutASeparateWgs84RowOrWithoutAnEpsgCode) {
  // When WGS 84 itself is the output reference, its row takes the place of the standard 4326 row.
  // Adding both would collide on the srs_id primary key, so three rows remain and 4326 carries the
  // output reference's own name and description.
  const CoordRef wgs(Datum::Wgs84);
  const auto geographic = Write(Results({Feature(Geometry::Point(Vertex(0, 0, 1.0, 0, wgs)), "A")}, {wgs}));
  EXPECT_EQ(Rows(geographic, "SELECT srs_id, srs_name, description FROM gpkg_spatial_ref_sys ORDER BY srs_id"),
            (Strings{"-1|Undefined cartesian SRS|undefined cartesian coordinate reference system",
                     "0|Undefined geographic SRS|undefined geographic coordinate reference system",
                     "4326|" + geodata::CrsWkt::Name(wgs) +
                         "|Tovrel CoordRef {\"datum\":\"wgs84\",\"zone\":\"geographic\"}"}));

  // This reference is filed under the organization Tovrel with the number 90209, used both as
  // srs_id and as the organization's code.
  const CoordRef own(Datum::Jgd2024B, Zone::Jp(9));
  const auto bytes = Write(Results({Feature(Geometry::Point(Vertex(35000.25, -12000.5, 1.0, 9, own)), "A")}, {own}));
  EXPECT_EQ(Rows(bytes, "SELECT srs_id, organization, organization_coordsys_id FROM gpkg_spatial_ref_sys "
                        "WHERE srs_id > 4326"),
            Strings{"90209|Tovrel|90209"});
  // Reading the file back must give the same datum and zone, so the number is enough of a link for
  // a reference outside EPSG. The source text names organization and code.
  const auto set = GeoPackageFormat::Read(bytes);
  EXPECT_EQ(set.DeclaredRef, own);
  EXPECT_EQ(set.DeclaredRefSource, "gpkg_spatial_ref_sys（Tovrel:90209）");
}

// The numbers end up as srs_id in written files, so a changed numbering would give the same
// reference a different id in new files. A reference that fixes its own zone, or has none, needs
// no second argument; the automatic one gets its zone there, as in Tokyo with 9 giving 90909.
TEST(GpkgWriteIds, QrnvSrsIdNumbersDatumAndZone) {
  EXPECT_EQ(GeoPackageFormat::QrnvSrsId(CoordRef(Datum::Jgd2024, Zone::Utm(54)), std::nullopt), 90204);
  EXPECT_EQ(GeoPackageFormat::QrnvSrsId(CoordRef(Datum::Wgs84), std::nullopt), 90000);
  EXPECT_EQ(GeoPackageFormat::QrnvSrsId(CoordRef(Datum::Tokyo, Zone::JpAuto), 9), 90909);
  EXPECT_EQ(GeoPackageFormat::QrnvSrsId(CoordRef(Datum::Jgd2024BD, Zone::Utm(53)), std::nullopt), 90703);
}

TEST_F(GpkgWrite, AnAutoZoneMustResolveToOneZone) {
  const CoordRef autoRef(Datum::Jgd2011, Zone::JpAuto);
  // Both vertices were placed in zone 9, so the automatic reference is written as the fixed one:
  // EPSG 6677, with jp:9 instead of the automatic zone in the description.
  const auto one = Write(Results({Feature(Geometry::Point(Vertex(1, 2, 3.0, 9, autoRef)), "A"),
                                  Feature(Geometry::Point(Vertex(4, 5, 3.0, 9, autoRef)), "B")},
                                 {autoRef}));
  EXPECT_EQ(Rows(one, "SELECT srs_id, description FROM gpkg_spatial_ref_sys WHERE srs_id > 4326"),
            Strings{"6677|Tovrel CoordRef {\"datum\":\"jgd2011\",\"zone\":\"jp:9\"}"});
  const std::string zones = kFailed + "GeoPackage は 1 ファイル 1 座標参照系です。系を自動にすると頂点ごとに系が変わる（";
  // One file holds one reference, so vertices in zones 9 and 8 cannot share it. The message lists
  // the zones in ascending order, not in the order they were met.
  EXPECT_EQ(WriteError(Results({Feature(Geometry::Point(Vertex(1, 2, 3.0, 9, autoRef)), "A"),
                                Feature(Geometry::Point(Vertex(4, 5, 3.0, 8, autoRef)), "B")},
                               {autoRef})),
            zones + "[8, 9]）ので、系を固定してください");
  // With no vertices there is no zone to resolve, so an automatic reference fails with an empty
  // list. Having no output reference at all is a different error.
  EXPECT_EQ(WriteError(Results({}, {autoRef})), zones + "[]）ので、系を固定してください");
  EXPECT_EQ(WriteError(Results({}, {})), kFailed + "出力座標系が指定されていません");
  EXPECT_TRUE(tmp_.Entries().empty());
}

TEST_F(GpkgWrite, FamiliesBecomeTablesWithTypedColumns) {
  // The values "1.5" and "2" share one column, and a single fraction is enough to make it REAL.
  // The fixed columns come first, then the attributes, then the columns for the input and output
  // references.
  const auto bytes = Write(Results({Feature(Geometry::Point(Vertex(1, 2)), "A", {{"height", "1.5"}}),
                                    Feature(Geometry::Point(Vertex(3, 4)), "B", {{"height", "2"}})}));
  EXPECT_EQ(Rows(bytes, "SELECT sql FROM sqlite_master WHERE name='points'"),
            Strings{"CREATE TABLE \"points\" (fid INTEGER PRIMARY KEY AUTOINCREMENT, geom POINT, \"name\" TEXT, "
                    "\"layer\" TEXT, \"height\" REAL, \"入力_JGD2011_9系\" TEXT, \"JGD2011_9系\" TEXT, \"CCQ\" TEXT)"});
  // A table is created only for a geometry family that occurs, so no lines or polygons table is
  // listed.
  EXPECT_EQ(Rows(bytes, "SELECT table_name FROM gpkg_contents"), Strings{"points"});

  const Geometry square = Geometry::Polygon({Vertex(0, 0), Vertex(0, 10), Vertex(10, 10)});
  // Point and MultiPoint go into the same points table. Since they differ in type, that table is
  // declared as GEOMETRY, while polygons keeps the narrower POLYGON.
  const auto mixed = Write(Results({Feature(Geometry::Point(Vertex(1, 2)), "A"), Feature(square, "S"),
                                    Feature(Geometry::MultiPoint({Vertex(1, 2), Vertex(3, 4)}), "M")}));
  EXPECT_EQ(Rows(mixed, "SELECT table_name, identifier FROM gpkg_contents ORDER BY rowid"),
            (Strings{"points|points", "polygons|polygons"}));
  EXPECT_EQ(Rows(mixed, "SELECT geometry_type_name FROM gpkg_geometry_columns ORDER BY rowid"),
            (Strings{"GEOMETRY", "POLYGON"}));
}

TEST_F(GpkgWrite, IdentifiersAndColumnNames) {
  // Writes one point per given value, with the value as its "fid" attribute, to see whether source
  // identifiers can serve as the table's primary key.
  auto withFids = [&](Strings fids) {
    std::vector<ConvertedFeature> features;
    for (std::size_t i = 0; i < fids.size(); ++i) {
      features.push_back(Feature(Geometry::Point(Vertex(1, 2)), "P" + std::to_string(i), {{"fid", fids[i]}}));
    }
    return Write(Results(std::move(features)));
  };
  // Distinct whole numbers are taken over as the row ids, and no extra column is needed to keep
  // them.
  const auto distinct = withFids({"1", "2", "3"});
  EXPECT_EQ(Rows(distinct, "SELECT fid FROM points ORDER BY fid"), (Strings{"1", "2", "3"}));
  EXPECT_EQ(Rows(distinct, "SELECT count(*) FROM pragma_table_info('points') WHERE name = 'src_fid'"), Strings{"0"});
  // A repeated value cannot be a primary key, so the rows are numbered 1, 2, 3 and the source
  // values 1, 1, 2 are kept in src_fid.
  const auto repeated = withFids({"1", "1", "2"});
  EXPECT_EQ(Rows(repeated, "SELECT fid, src_fid FROM points ORDER BY fid"), (Strings{"1|1", "2|1", "3|2"}));

  // Keys are taken in sorted order: "", "NAME", "Name", a"b, "geom". The empty one becomes "col".
  // "NAME" is dropped because it equals the feature's name in both features. "Name" clashes with
  // the name column, as SQLite ignores case, and becomes "Name_2". The double quote turns into a
  // single one, and "geom" gives way to the geometry column as "geom_2".
  const auto named = Write(Results({Feature(Geometry::Point(Vertex(1, 2)), "A",
                                            {{"geom", "g"}, {"Name", "other"}, {"a\"b", "q"}, {"", "e"}, {"NAME", "A"}}),
                                    Feature(Geometry::Point(Vertex(1, 2)), "B", {{"NAME", "B"}})}));
  // Columns 0 and 1 are fid and geom, so the range starts at name and ends at the last renamed
  // attribute.
  EXPECT_EQ(Rows(named, "SELECT name FROM pragma_table_info('points') WHERE cid BETWEEN 2 AND 7 ORDER BY cid"),
            (Strings{"name", "layer", "col", "Name_2", "a'b", "geom_2"}));
}

TEST_F(GpkgWrite, ValuesAreStoredByTheirColumnsType) {
  // The leading zeros of "007" would be lost in a number, so the whole code column stays text and
  // "12" is stored as text too. Column n holds plain whole numbers and becomes INTEGER. An empty
  // value and a missing layer are both stored as NULL, which Rows prints as an empty field.
  const auto bytes = Write(Results({Feature(Geometry::Point(Vertex(1, 2)), "A", {{"code", "007"}, {"n", "1"}, {"e", ""}}, "L1"),
                                    Feature(Geometry::Point(Vertex(1, 2)), "B", {{"code", "12"}, {"n", "2"}})}));
  EXPECT_EQ(Rows(bytes, "SELECT code, typeof(code), n, typeof(n), typeof(e), layer, typeof(layer) FROM points "
                        "ORDER BY fid"),
            (Strings{"007|text|1|integer|null|L1|text", "12|text|2|integer|null||null"}));
}

TEST_F(GpkgWrite, BlobsCarryEastingNorthingAndHeight) {
  // Easting is stored before northing, the reverse of Vertex's argument order. A point has no
  // envelope, so the length is 8 bytes of header, 5 of byte order and type, and three 8-byte
  // doubles: 37.
  const auto withZ = Write(Results({Feature(Geometry::Point(Vertex(35000.25, -12000.5, 13.5)), "A")}));
  EXPECT_EQ(Rows(withZ, "SELECT hex(substr(geom,1,13)), length(geom), hex(substr(geom, 14)) FROM points"),
            Strings{"47500001151A000001E9030000|37|000000004070C7C0000000000817E1400000000000002B40"});
  // Without a height the type is the plain point and one double is dropped, which gives 8 + 5 + 16
  // = 29 bytes.
  const auto flat = Write(Results({Feature(Geometry::Point(Vertex(35000.25, -12000.5, std::nullopt)), "A")}));
  EXPECT_EQ(Rows(flat, "SELECT hex(substr(geom,1,13)), length(geom) FROM points"),
            Strings{"47500001151A00000101000000|29"});

  // Other than a point, a line carries an envelope of four doubles after the 8-byte header. The
  // geometry proper therefore starts at byte 41, counting from 1 as substr does. The envelope
  // covers x and y only, although these vertices have heights.
  const auto line = Write(Results({Feature(Geometry::Line({Vertex(1, 2), Vertex(3, -4)}), "L")}));
  // Envelope: minimum x (easting) -4, maximum x 2, minimum y (northing) 1, maximum y 3.
  EXPECT_EQ(Rows(line, "SELECT hex(substr(geom,1,8)), hex(substr(geom,9,32)), hex(substr(geom,41,5)) FROM lines"),
            Strings{"47500003151A0000|00000000000010C0" "0000000000000040" "000000000000F03F" "0000000000000840"
                    "|01EA030000"});

  // The outer ring has three points and is closed on writing by repeating the first, giving four.
  // The hole has only two points, too few for a ring, and is left out, so the ring count is 1.
  const Geometry open = Geometry::Polygon({Vertex(0, 0), Vertex(0, 10), Vertex(10, 10)},
                                          {{Vertex(1, 1), Vertex(1, 2)}});
  // This ring is already closed, so no fifth point may be added.
  const Geometry closed = Geometry::Polygon({Vertex(0, 0), Vertex(0, 10), Vertex(10, 10), Vertex(0, 0)});
  const auto rings = Write(Results({Feature(open, "O"), Feature(closed, "C")}));
  // Ring count, then the outer ring's point count: 1 ring of 4 points each time.
  EXPECT_EQ(Rows(rings, "SELECT hex(substr(geom,46,8)) FROM polygons ORDER BY fid"),
            (Strings{"0100000004000000", "0100000004000000"}));

  // Cleared first, so that the count checked below can only come from the write that follows.
  GeoPackageFormat::LastWriteSummary.reset();
  // One vertex without a height is enough to write the whole line in 2D, since a geometry has a
  // single type for all its points. The summary counts such features.
  const auto partly = Write(Results({Feature(Geometry::Line({Vertex(1, 2), Vertex(3, 4, std::nullopt)}), "L")}));
  EXPECT_EQ(Rows(partly, "SELECT hex(substr(geom,41,5)) FROM lines"), Strings{"0102000000"});
  EXPECT_EQ(GeoPackageFormat::LastWriteSummary->TwoDFeatures, 1);
}

TEST_F(GpkgWrite, TheZColumnSaysWhetherZIsOnEveryRowSomeOrNone) {
  // The column's codes follow the GeoPackage standard: 1 when each row has Z, 0 when none has, and
  // 2 when it is optional, as with one height given and one absent.
  const std::vector<std::pair<std::vector<std::optional<double>>, std::string>> cases{
      {{1.0, 2.0}, "1"}, {{std::nullopt, std::nullopt}, "0"}, {{1.0, std::nullopt}, "2"}};
  for (const auto& [heights, z] : cases) {
    std::vector<ConvertedFeature> features;
    for (const auto& h : heights) features.push_back(Feature(Geometry::Point(Vertex(35000.25, -12000.5, h)), "P"));
    const auto bytes = Write(Results(std::move(features)));
    EXPECT_EQ(Rows(bytes, "SELECT * FROM gpkg_geometry_columns"), Strings{"points|geom|POINT|6677|" + z + "|0"});
  }
  // The extent is in file order, easting as x and northing as y: the eastings -12000.5 and
  // -12100.0 give min_x -12100.0 and max_x -12000.5, the northings 35000.25 and 35010.0 give min_y
  // and max_y.
  const auto bytes = Write(Results({Feature(Geometry::Point(Vertex(35000.25, -12000.5)), "P"),
                                    Feature(Geometry::Point(Vertex(35010.0, -12100.0)), "Q")}));
  EXPECT_EQ(Rows(bytes, "SELECT * FROM gpkg_contents"),
            Strings{"points|features|points|Tovrel pts|2026-03-01T04:05:06Z|-12100.0|35000.25|-12000.5|35010.0|6677"});
}

TEST_F(GpkgWrite, NotesComeThroughTheHooks) {
  // Connects the format's summary and read note to the hooks that FormatSettings calls; the Take
  // functions below go through them.
  FormatNotes::Register();
  ConvertedPoint unplaced = Vertex(1, 2);
  unplaced.Values[0].reset();  // converted, but not into the target reference
  (void)Write(Results({Feature(Geometry::Point(Vertex(1, 2, std::nullopt)), "A"),
                       Feature(Geometry::Point(Vertex(1, 2, std::nullopt)), "B"),
                       Feature(Geometry::Point(Vertex(1, 2, std::nullopt)), "C"), Feature(Geometry::Point(unplaced), "D")}));
  // A, B and C are written without Z and counted as such. D has no coordinates in the target
  // reference, so it is left out of the table count and reported in a line of its own.
  EXPECT_EQ(geodata::FormatSettings::TakeWriteNotes(GeoFileFormat::Gpkg, false, {kPlane9}, 0, false),
            (Strings{"GeoPackage: 座標参照系 JGD2011 / Japan Plane Rectangular CS IX / テーブル points（POINT・3件）",
                     "標高に換算できない頂点を含む地物 3件は Z 無し（2D）で書き出しました",
                     "⚠️ 幾何を作れなかった地物 1件は書き出していません"}));
  // Asking on behalf of another format must not bring up GeoPackage's notes.
  EXPECT_TRUE(geodata::FormatSettings::TakeWriteNotes(GeoFileFormat::Csv, false, {kPlane9}, 0, false).empty());

  // These all have heights and usable geometries, so neither the 2D line nor the skipped line may
  // appear, and the summary line has to name both tables with their counts.
  std::vector<ConvertedFeature> many;
  for (int i = 0; i < 12; ++i) many.push_back(Feature(Geometry::Point(Vertex(1, 2)), "P"));
  for (int i = 0; i < 3; ++i) {
    many.push_back(Feature(Geometry::Polygon({Vertex(0, 0), Vertex(0, 10), Vertex(10, 10)}), "A"));
  }
  (void)Write(Results(std::move(many)));
  const auto lines = geodata::FormatSettings::TakeWriteNotes(GeoFileFormat::Gpkg, false, {kPlane9}, 0, false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("/ テーブル points（POINT・12件）・polygons（POLYGON・3件）")) << lines[0];

  // Set by hand to test only the wording and routing of the note, without needing a file that
  // provokes one.
  GeoPackageFormat::LastReadNote = "note";
  EXPECT_EQ(geodata::FormatSettings::TakeReadNotes(GeoFileFormat::Gpkg), Strings{"⚠️ GeoPackage: note"});
  // The note is still set on this thread, yet another thread must not see it: the state belongs to
  // the thread that did the reading or writing. The join completes the checks before the note is
  // cleared below.
  std::thread([] {
    EXPECT_TRUE(geodata::FormatSettings::TakeReadNotes(GeoFileFormat::Gpkg).empty());
    EXPECT_TRUE(geodata::FormatSettings::TakeWriteNotes(GeoFileFormat::Gpkg, false, {kPlane9}, 0, false).empty());
  }).join();
  EXPECT_TRUE(geodata::FormatSettings::TakeReadNotes(GeoFileFormat::Csv).empty());
  GeoPackageFormat::LastReadNote.clear();
  EXPECT_TRUE(geodata::FormatSettings::TakeReadNotes(GeoFileFormat::Gpkg).empty());

  // Hooks and registration reach beyond this test. Taking them off restores the unregistered state
  // that the registration test expects when both run in one process.
  geodata::FormatSettings::SetReadNoteHook({});
  geodata::FormatSettings::SetWriteNoteHook({});
  GeoFileIO::Restore(GeoFileFormat::Gpkg, {});
}

TEST_F(GpkgWrite, RegistrationConnectsReaderAndWriter) {
  // The content does not matter: with no reader registered, the call has to fail with the "not
  // ported" message and not with a parsing error.
  const support::Bytes junk{1, 2, 3};
  const std::string notPorted = kFailed + "GeoPackage は ZOVA にまだ移植していません（S-3 以降）";
  try {
    (void)GeoFileIO::Read(junk, GeoFileFormat::Gpkg);
    // Reached only if the read did not throw. FAIL returns from the test, so the registration
    // below is not run.
    FAIL();
  } catch (const GeoFileException& e) {
    EXPECT_EQ(std::string(e.what()), notPorted);
  }
  // After this one call, both directions work through GeoFileIO, shown by writing a point and
  // reading the same bytes back.
  FormatNotes::Register();
  FileWriteOptions options;
  const auto bytes = GeoFileIO::Write(Results({Feature(Geometry::Point(Vertex(35000.25, -12000.5)), "A")}),
                                      GeoFileFormat::Gpkg, options);
  const auto set = GeoFileIO::Read(bytes, GeoFileFormat::Gpkg);
  ASSERT_EQ(set.Features.size(), 1u);
  EXPECT_EQ(set.Features[0].Name, "A");
  geodata::FormatSettings::SetReadNoteHook({});
  geodata::FormatSettings::SetWriteNoteHook({});
  GeoFileIO::Restore(GeoFileFormat::Gpkg, {});
}

TEST_F(GpkgWrite, WhatIsWrittenReadsBackBitForBit) {
  // Numbers such as 35010.1 have no exact binary form, so the exact comparisons below would show
  // any detour through rounded text or a narrower type.
  const Geometry line = Geometry::Line({Vertex(35000.125, -12000.0625, 1.25), Vertex(35010.1, -11990.7, 2.5)});
  const Geometry area = Geometry::Polygon({Vertex(0.1, 0.2), Vertex(0.1, 10.3), Vertex(10.7, 10.3)},
                                          {{Vertex(1.1, 1.2), Vertex(1.1, 2.3), Vertex(2.9, 2.3)}});
  const auto bytes = Write(Results({Feature(Geometry::Point(Vertex(35000.25, -12000.5, 13.5)), "P", {{"h", "1.5"}}),
                                    Feature(line, "L", {{"h", "2"}}), Feature(area, "A", {{"c", "007"}})}));
  // A leftover note that a clean read has to wipe, otherwise it would be reported for the wrong
  // file.
  GeoPackageFormat::LastReadNote = "stale";
  const auto set = GeoPackageFormat::Read(bytes);
  EXPECT_EQ(set.DeclaredRef, kPlane9);
  EXPECT_EQ(set.DeclaredRefSource, "gpkg_spatial_ref_sys（EPSG:6677）");
  EXPECT_EQ(GeoPackageFormat::LastReadNote, "");
  // Tables come in name order: lines, points, polygons.
  ASSERT_EQ(set.Features.size(), 3u);
  EXPECT_EQ(set.Features[0].Name, "L");
  EXPECT_EQ(set.Features[1].Name, "P");
  const auto& p = set.Features[1].Geometry.Coordinates[0];
  EXPECT_EQ(p.X, 35000.25);
  EXPECT_EQ(p.Y, -12000.5);
  EXPECT_EQ(p.Height, 13.5);
  // Attributes return as the text that went in, although h was typed per table: fractional in
  // points, whole in lines.
  EXPECT_EQ(*set.Features[1].Attributes.Find("h"), "1.5");
  const auto& l = set.Features[0].Geometry.Coordinates;
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].X, 35000.125);
  EXPECT_EQ(l[0].Y, -12000.0625);
  EXPECT_EQ(l[1].X, 35010.1);
  EXPECT_EQ(l[1].Y, -11990.7);
  EXPECT_EQ(l[1].Height, 2.5);
  EXPECT_EQ(*set.Features[0].Attributes.Find("h"), "2");
  // Three points went in for the outer ring and for the hole. Each comes back with four, because
  // the closing point added on writing is kept on reading.
  const auto& rings = set.Features[2].Geometry.Polygons[0];
  ASSERT_EQ(rings.Outer.size(), 4u);
  EXPECT_EQ(rings.Outer[2].X, 10.7);
  EXPECT_EQ(rings.Outer[3].X, 0.1);
  ASSERT_EQ(rings.Holes.size(), 1u);
  EXPECT_EQ(rings.Holes[0].size(), 4u);
  EXPECT_EQ(*set.Features[2].Attributes.Find("c"), "007");
  EXPECT_TRUE(tmp_.Entries().empty());
}

// Features held compactly (each with a name) that count the records made and
// how many of them went into a fresh object: a walk that makes one record at
// a time starts with a fresh object and reuses it for every record, where
// making all records at once takes a fresh object for each.
class FeatureTable final : public geodata::RecordTable<ConvertedFeature> {
 public:
  explicit FeatureTable(std::vector<ConvertedFeature> features) : features_(std::move(features)) {}
  std::size_t Count() const override { return features_.size(); }
  void Make(std::size_t i, ConvertedFeature& out) const override {
    ++made;
    // Has to run before the assignment, which fills in the name. An object still without a name
    // has not been used yet, so this count works only if every feature in the table has a
    // non-empty name.
    if (out.Source.Name.empty()) ++fresh;
    out = features_[i];
  }
  // Mutable because Make is const in the interface but still has to count.
  mutable std::size_t made = 0;
  mutable std::size_t fresh = 0;

 private:
  std::vector<ConvertedFeature> features_;
};

TEST_F(GpkgWrite, ACompactResultIsWrittenAsItsRecordsOneAtATime) {
  // Runs once with a fixed zone and once with an automatic one, since the latter also has to find
  // its zone from the records.
  for (const CoordRef ref : {kPlane9, CoordRef(Datum::Jgd2011, Zone::JpAuto)}) {
    SCOPED_TRACE(ref.DisplayName());
    auto at = [&](double x, double y, int zone = 9) { return Vertex(x, y, 2.0, zone, ref); };
    // Unconverted features lie in zone 8: an automatic zone must not see them.
    auto failed = [&](Geometry geometry, std::string name) {
      // The vertices do have values, so only the failed vertex count marks the feature as
      // unconverted. Its "bogus" attribute would give away a writer that collects columns from
      // such features.
      ConvertedFeature feature = Feature(std::move(geometry), std::move(name), {{"bogus", "1"}});
      feature.FailedVertexCount = 1;
      return feature;
    };
    // The mix covers all three families, a point table with distinct fids 3, 7 and 9, and L2, a
    // line with one vertex that cannot form a geometry.
    const std::vector<ConvertedFeature> features{
        Feature(Geometry::Point(at(10, 20)), "P1", {{"name", "P1"}, {"h", "1.5"}, {"fid", "3"}}),
        Feature(Geometry::Line({at(0, 0), at(5, 5)}), "L1", {{"kind", "road"}}),
        failed(Geometry::Line({at(1, 1, 8), at(2, 2, 8)}), "F"),
        Feature(Geometry::Point(at(11, 21)), "P2", {{"code", "007"}, {"fid", "7"}, {"h", "2"}}),
        Feature(Geometry::Polygon({at(0, 0), at(0, 10), at(10, 10)}), "S", {{"area", "12.5"}}, "L"),
        Feature(Geometry::Line({at(3, 3)}), "L2", {{"kind", "path"}, {"w", "x"}}),
        failed(Geometry::Polygon({at(0, 0, 8), at(0, 1, 8), at(1, 1, 8)}), "G"),
        Feature(Geometry::MultiPoint({at(12, 22), at(13, 23)}), "M", {{"fid", "9"}, {"name", "other"}})};

    const auto expected = Write(Results(features, {ref}));
    // The one skipped feature is L2. F and G are left out earlier as unconverted and do not count
    // here.
    ASSERT_EQ(GeoPackageFormat::LastWriteSummary->Skipped, 1);
    // Keys by first sight, each feature's sorted; "name" stays as it differs
    // once, "fid" becomes the rows' own; the unconverted features add nothing.
    EXPECT_EQ(Rows(expected, "SELECT fid, name FROM points ORDER BY fid"), (Strings{"3|P1", "7|P2", "9|M"}));
    EXPECT_EQ(Rows(expected, "SELECT name || ' ' || type FROM pragma_table_info('points') WHERE cid BETWEEN 1 AND 6"),
              (Strings{"geom GEOMETRY", "name TEXT", "layer TEXT", "h REAL", "name_2 TEXT", "code TEXT"}));
    // L2 gets no row, yet its attribute w still has a column in the next check: columns are
    // collected from converted features, before it is known whether a geometry can be built.
    EXPECT_EQ(Rows(expected, "SELECT fid, name FROM lines"), Strings{"1|L1"});
    EXPECT_EQ(Rows(expected, "SELECT name FROM pragma_table_info('lines') WHERE cid BETWEEN 4 AND 5"),
              (Strings{"kind", "w"}));
    EXPECT_EQ(Rows(expected, "SELECT name, layer, area FROM polygons"), Strings{"S|L|12.5"});
    EXPECT_EQ(Rows(expected, "SELECT count(*) FROM pragma_table_info('polygons') WHERE name = 'bogus'"),
              Strings{"0"});

    // The test keeps its own share of the table so that it can read the counters after the write.
    auto table = std::make_shared<FeatureTable>(features);
    ConversionResultSet compact = Results({}, {ref});
    compact.Features = geodata::ConvertedFeatureList(table);
    // Equality of the whole file covers column order, types, row ids and the resolved zone at
    // once.
    EXPECT_EQ(Write(compact), expected);
    // Whole walks only, each through one object.
    EXPECT_GE(table->fresh, 1u);
    // With 8 features, two walks through one object each make 16 records and 2 fresh objects.
    // Making all at once would give 8 fresh ones and miss the product, as would a walk that stops
    // early.
    EXPECT_EQ(table->made, table->fresh * features.size()) << table->fresh << " fresh objects";
  }
}

TEST_F(GpkgWrite, FailuresLeaveNoFileAndTheSummaryAsItWas) {
  // A recognisable summary is put in place first, so that a failed write which replaced or cleared
  // it would be noticed.
  GeoPackageFormat::LastWriteSummary = GeoPackageWriteSummary{"kept", {}, 0, 0};
  // A line of one vertex is no geometry, and with no other feature there is nothing to write,
  // which is an error and not an empty file.
  EXPECT_EQ(WriteError(Results({Feature(Geometry::Line({Vertex(1, 2)}), "L")})),
            "書き出せる地物（点・線・面）が1件もありませんでした（全頂点の変換に失敗した地物は書き出しません）");
  EXPECT_EQ(GeoPackageFormat::LastWriteSummary->SrsName, "kept");
  EXPECT_TRUE(tmp_.Entries().empty());
}

TEST_F(GpkgWrite, TheDumpShowsAWrittenFile) {
  const auto bytes = Write(Results({Feature(Geometry::Point(Vertex(35000.25, -12000.5, 13.5)), "A"),
                                    Feature(Geometry::Point(Vertex(1, 2)), "B"), Feature(Geometry::Point(Vertex(3, 4)), "C")}));
  const std::string path = tmp_.Path() + "/shown.gpkg";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before DumpText opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string text = GeoPackageFormat::DumpText(path, 200);
  // The leading line breaks tie each text to the start of a line. The geometry is shown as
  // easting, northing, height.
  for (const char* expected : {"\n■ テーブル points（POINT・srs_id 6677・3 件）\n", "\n  列: fid INTEGER, geom POINT, name TEXT, layer TEXT",
                               "\nfid | geom | name | layer | ", "\n1 | 点 1点 (-12000.500000000, 35000.250000000, 13.500) | A"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
}

// GDAL opens what is written: every table, its features, coordinates and values.
TEST_F(GpkgWrite, OgrinfoReadsTheWrittenFile) {
  // The tool is optional on a development machine, so the test is skipped, not failed, where it is
  // missing.
  if (std::system("command -v ogrinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "ogrinfo not installed";
  // The second vertex has no height, so the line is expected as a plain LINESTRING below, without
  // Z.
  const Geometry line = Geometry::Line({Vertex(35000.25, -12000.5), Vertex(35010.75, -11990.0, std::nullopt)});
  const Geometry area =
      Geometry::Polygon({Vertex(0, 0, std::nullopt), Vertex(0, 100, std::nullopt), Vertex(100, 100, std::nullopt)});
  const auto bytes = Write(Results({Feature(Geometry::Point(Vertex(35000.25, -12000.5, 13.5)), "P1", {{"h", "1.5"}}),
                                    Feature(Geometry::Point(Vertex(35001.5, -12001.25, std::nullopt)), "P2",
                                            {{"h", "2"}}),
                                    Feature(line, "L1", {}, "roads"), Feature(area, "A1", {{"code", "007"}})}));
  const std::string path = tmp_.Path() + "/out.gpkg";
  { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())); }
  // Opens the file read-only and merges error output into the result, so that warnings can be
  // searched for as well. The output is read to its end before pclose, whose result must be 0. If
  // the pipe cannot be opened, the empty text makes the searches below fail.
  auto run = [&](const std::string& args) {
    std::string output;
    if (FILE* pipe = ::popen(("ogrinfo -ro " + args + " '" + path + "' 2>&1").c_str(), "r")) {
      char buffer[4096];
      std::size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
      EXPECT_EQ(::pclose(pipe), 0) << output;
    }
    return output;
  };
  const std::string all = run("-al");
  // Searched for in the text, because a message may be printed even when the exit status is 0.
  EXPECT_EQ(all.find("ERROR"), std::string::npos) << all;
  EXPECT_EQ(all.find("Warning"), std::string::npos) << all;
  // The two counts belong to the points table and to the single-feature tables. Coordinates appear
  // with easting first, and 007 stays a string.
  for (const char* expected :
       {"Layer name: points", "Layer name: lines", "Layer name: polygons", "Feature Count: 2", "Feature Count: 1",
        "POINT Z (-12000.5 35000.25 13.5)", "POINT (-12001.25 35001.5)", "LINESTRING (-12000.5 35000.25,-11990 35010.75)",
        "POLYGON ((0 0,100 0,100 100,0 0))", "h (Real) = 1.5", "code (String) = 007", "layer (String) = roads",
        "name (String) = P1"}) {
    EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
  }
  const std::string summary = run("-so -al");
  // Shows that GDAL connects the layers to the EPSG reference through the definition stored in the
  // file.
  EXPECT_NE(summary.find("ID[\"EPSG\",6677]"), std::string::npos) << summary;
}

}  // namespace gpkg_write_test
}  // namespace formats
