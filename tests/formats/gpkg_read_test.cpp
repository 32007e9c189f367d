/*
 * Reads whole GeoPackages, built in memory from SQL scripts, through GeoPackageFormat::Read and
 * checks the resulting feature set, the note and the error texts. ReadScript is the path for good
 * input and ReadError turns a refusal into a string. Read also works through static state:
 * LastReadNote, and the Testing hooks that expose or fix the temporary copy. A test that sets a
 * hook has to reset it, or it would act on later reads. The last tests check the temporary file's
 * mode, its removal and its behaviour at symbolic links.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/GeoPackageFormat.h"
#include "geodata/CrsWkt.h"
#include "geodata/GeoFileException.h"
#include "support/GpkgFixture.h"

namespace formats {
namespace gpkg_read_test {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFeatureSet;
using geodata::GeoFileException;
using geodata::GeometryKind;
using geodata::Zone;
using testing::FeatureTable;
using testing::GpkgBytes;
using testing::kBlobLonLat;
using testing::kBlobPlane;
using testing::kGpkgSchema;
using testing::ScratchTmp;
using testing::SrsRow;

const std::string kFailed = "ファイルの解析に失敗しました: ";
// Ids -1 and 0 are the undefined references that the GeoPackage standard requires in each file;
// neither can tell the reader where the points lie.
const std::string kUndefinedRows = SrsRow(-1, "Undefined cartesian SRS", "NONE", -1) +
                                   SrsRow(0, "Undefined geographic SRS", "NONE", 0);
const std::string kEpsg6677 = SrsRow(6677, "JGD2011 / Japan Plane Rectangular CS IX", "EPSG", 6677);
const std::string kEpsg4326 = SrsRow(4326, "WGS 84 geodetic", "EPSG", 4326);

// One row holding a geometry blob in the table.
std::string Row(const std::string& table, const std::string& blob) {
  // The blob is pasted in as SQL, so a caller passes a literal such as X'0102', NULL or 'text'.
  // Ident quotes the table name, which the test with a"b relies on.
  return "INSERT INTO " + testing::Ident(table) + " (geom) VALUES (" + blob + ");\n";
}

// Puts the schema in front, so scripts given here hold just the reference rows, tables and data.
GeoFeatureSet ReadScript(const std::string& script) {
  return GeoPackageFormat::Read(GpkgBytes(kGpkgSchema + script));
}

// A GeoFileException becomes its text, and success a marker that differs from the messages
// expected here. Another exception type passes through and fails the test, which is wanted:
// refusals must come as this one type.
std::string ReadError(const support::Bytes& bytes) {
  try {
    (void)GeoPackageFormat::Read(bytes);
  } catch (const GeoFileException& e) {
    return e.what();
  }
  return "(no error)";
}

// ---------------------------------------------------------------------------
// References and notes

struct RefCase {
  // Shown by SCOPED_TRACE, so that a failure in the loop says which case it belongs to.
  std::string Title;
  std::string Script;
  // Empty when no table's reference could be decided; the label is then empty too.
  std::optional<CoordRef> Declared;
  std::string Label;
  // The whole text expected in LastReadNote, empty when there is nothing to tell the user.
  std::string Note;
};

TEST(GpkgRead, DeclaredReferenceLabelAndNoteFollowTheSpatialReferenceRows) {
  // The WKT comes from the program's own writer, so the case that falls back to it also checks
  // that reader and writer agree.
  const std::string jgd2011Wkt = *geodata::CrsWkt::Wkt(CoordRef(Datum::Jgd2011, Zone::Geographic));
  // Datum and zone stand as JSON behind a fixed prefix in the description column; the case after
  // this one's first use has the other accepted prefix.
  const std::string tovrel = "Tovrel CoordRef {\"datum\":\"jgd2024b\",\"zone\":\"jp:9\"}";
  // A description with datum and zone decides the reference even when the definition is
  // "undefined"; if its combination is refused, the WKT does. With several tables the first
  // decided one rules: a at 6677 and b at 4326 gives zone 9 and a note naming both. References are
  // compared, not ids, so 6677 and 100 for the same EPSG code give no note. Undecided tables are
  // listed beside a decided one, and srs_id 5, which has no row, is called undefined.
  const std::vector<RefCase> cases{
      {"undefined geographic", kUndefinedRows + FeatureTable("points", 0) + Row("points", kBlobLonLat), std::nullopt,
       "", "座標参照系を判定できません: points: srs_id 0（Undefined geographic SRS）。画面で選んでください"},
      {"EPSG 4326", kEpsg4326 + FeatureTable("p", 4326) + Row("p", kBlobLonLat), CoordRef(Datum::Wgs84),
       "gpkg_spatial_ref_sys（EPSG:4326）", ""},
      {"own description", SrsRow(90209, "x", "Tovrel", 90209, "undefined", tovrel) + FeatureTable("p", 90209) +
                              Row("p", kBlobPlane),
       CoordRef(Datum::Jgd2024B, Zone::Jp(9)), "gpkg_spatial_ref_sys（Tovrel:90209）", ""},
      {"older prefix",
       SrsRow(90209, "x", "Tovrel", 90209, "undefined",
              "JP-Plenvar Pro CoordRef {\"datum\":\"jgd2024b\",\"zone\":\"jp:9\"}") +
           FeatureTable("p", 90209) + Row("p", kBlobPlane),
       CoordRef(Datum::Jgd2024B, Zone::Jp(9)), "gpkg_spatial_ref_sys（Tovrel:90209）", ""},
      {"refused description, then WKT",
       SrsRow(99999, "x", "Tovrel", 99999, jgd2011Wkt, "Tovrel CoordRef {\"datum\":\"tokyo\",\"zone\":\"utm:54\"}") +
           FeatureTable("p", 99999) + Row("p", kBlobLonLat),
       CoordRef(Datum::Jgd2011), "gpkg_spatial_ref_sys（Tovrel:99999）", ""},
      {"two references", kEpsg6677 + kEpsg4326 + FeatureTable("a", 6677) + FeatureTable("b", 4326) +
                             Row("a", kBlobPlane) + Row("b", kBlobLonLat),
       CoordRef(Datum::Jgd2011, Zone::Jp(9)), "gpkg_spatial_ref_sys（EPSG:6677）",
       "テーブルごとに座標参照系が違います（JGD2011 / 9系 / WGS84）。先頭の系で読みました"},
      {"one reference under two ids",
       kEpsg6677 + SrsRow(100, "again", "EPSG", 6677) + FeatureTable("a", 6677) + FeatureTable("b", 100) +
           Row("a", kBlobPlane) + Row("b", kBlobPlane),
       CoordRef(Datum::Jgd2011, Zone::Jp(9)), "gpkg_spatial_ref_sys（EPSG:6677）", ""},
      {"undecided tables beside a decided one",
       kUndefinedRows + kEpsg6677 + FeatureTable("a", 6677) + FeatureTable("b", 0) + FeatureTable("c", 5) +
           Row("a", kBlobPlane) + Row("b", kBlobPlane) + Row("c", kBlobPlane),
       CoordRef(Datum::Jgd2011, Zone::Jp(9)), "gpkg_spatial_ref_sys（EPSG:6677）",
       "座標参照系を判定できないテーブル: b: srs_id 0（Undefined geographic SRS）、c: srs_id 5（未定義）"},
  };
  for (const RefCase& c : cases) {
    SCOPED_TRACE(c.Title);
    // Set anew for each case, so the cases with an empty note prove that Read clears the old one.
    GeoPackageFormat::LastReadNote = "stale";
    const GeoFeatureSet set = ReadScript(c.Script);
    EXPECT_EQ(set.DeclaredRef, c.Declared);
    EXPECT_EQ(set.DeclaredRefSource, c.Label);
    EXPECT_EQ(GeoPackageFormat::LastReadNote, c.Note);
  }
}

// WKB stores the easting or longitude first. The table's reference decides where the pair goes:
// latitude and longitude for EPSG 4326, X north and Y east for the plane zone.
TEST(GpkgRead, TablesMapWkbAxesByTheirReference) {
  const GeoFeatureSet geographic = ReadScript(kEpsg4326 + FeatureTable("p", 4326) + Row("p", kBlobLonLat));
  ASSERT_EQ(geographic.Features.size(), 1u);
  const auto& g = geographic.Features[0].Geometry.Coordinates.front();
  EXPECT_EQ(g.Lat, 35.6);
  EXPECT_EQ(g.Lon, 139.7);
  const GeoFeatureSet plane = ReadScript(kEpsg6677 + FeatureTable("p", 6677) + Row("p", kBlobPlane));
  const auto& p = plane.Features[0].Geometry.Coordinates.front();
  EXPECT_EQ(p.X, 35000.25);
  EXPECT_EQ(p.Y, -12000.5);
}

// ---------------------------------------------------------------------------
// Rows

TEST(GpkgRead, NamesComeFromNameColumnsThenIdentifiersThenTheRunningNumber) {
  // Each table reaches one step of the fallback. In named, the name column is NULL, so the next
  // name column gives "A". roads has no name column and uses its fid 17. t has no key column
  // either and gets the running number, which counts across the whole read: its single row is the
  // third feature, hence t_3.
  const GeoFeatureSet set = ReadScript(
      kEpsg6677 + FeatureTable("named", 6677, "\"name\" TEXT, \"名称\" TEXT") +
      "INSERT INTO named (geom, name, 名称) VALUES (" + kBlobPlane + ", NULL, 'A');\n" +
      FeatureTable("roads", 6677) + "INSERT INTO roads (fid, geom) VALUES (17, " + kBlobPlane + ");\n" +
      "CREATE TABLE t (geom BLOB, v TEXT);\n"
      "INSERT INTO gpkg_contents (table_name, data_type, srs_id) VALUES ('t', 'features', 6677);\n"
      "INSERT INTO gpkg_geometry_columns VALUES ('t', 'geom', 'POINT', 6677, 0, 0);\n" +
      Row("t", kBlobPlane));
  ASSERT_EQ(set.Features.size(), 3u);
  EXPECT_EQ(set.Features[0].Name, "A");
  EXPECT_EQ(set.Features[1].Name, "roads_17");
  EXPECT_EQ(set.Features[2].Name, "t_3");
  EXPECT_EQ(set.Features[0].Layer, "named");
  // A point's vertex carries the feature's name and attributes.
  const auto& vertex = set.Features[0].Geometry.Coordinates.front();
  EXPECT_EQ(vertex.Name, "A");
  EXPECT_EQ(*vertex.Attributes, set.Features[0].Attributes);
}

TEST(GpkgRead, ACollectionRowGivesOneFeaturePerMember) {
  // Bare WKB without the GeoPackage header, since members inside a collection have none of their
  // own.
  const std::string point = "0101000000000000004070C7C0000000000817E140";
  // The row holds a collection of two points. Both features come from one row, so they share its
  // layer and attributes, and a number in brackets keeps their names apart.
  const GeoFeatureSet set =
      ReadScript(kEpsg6677 + FeatureTable("p", 6677, "name TEXT, kind TEXT") +
                 "INSERT INTO p (geom, name, kind) VALUES (X'4750000100000000010700000002000000" + point + point +
                 "', 'R', 'k');\n");
  ASSERT_EQ(set.Features.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(set.Features[i].Name, "R(" + std::to_string(i + 1) + ")");
    EXPECT_EQ(set.Features[i].Layer, "p");
    ASSERT_NE(set.Features[i].Attributes.Find("kind"), nullptr);
    EXPECT_EQ(*set.Features[i].Attributes.Find("kind"), "k");
  }
}

TEST(GpkgRead, ValuesBecomeTextsAndTheGeometryColumnNoAttribute) {
  // The numbers test the shortest text form: 3.0 loses its fraction and 1e20 takes an exponent.
  // The blob is described by its length, without its bytes.
  const GeoFeatureSet set = ReadScript(kEpsg6677 + FeatureTable("p", 6677, "a REAL, b REAL, c REAL, d INTEGER, e BLOB, f TEXT") +
                                       "INSERT INTO p (geom, a, b, c, d, e, f) VALUES (" + kBlobPlane +
                                       ", 0.1, 3.0, 1e20, -5, zeroblob(12), NULL);\n");
  ASSERT_EQ(set.Features.size(), 1u);
  // The NULL in f gives no entry at all rather than an empty text, and geom is missing because it
  // became the geometry. fid stays as an ordinary attribute.
  const geodata::AttributeMap expected{{"fid", "1"},  {"a", "0.1"},  {"b", "3"},
                                       {"c", "1e+20"}, {"d", "-5"}, {"e", "<blob 12 bytes>"}};
  EXPECT_EQ(set.Features[0].Attributes, expected);
  EXPECT_EQ(set.Features[0].Name, "p_1");
}

TEST(GpkgRead, RowsWithoutAUsableGeometryAreSkippedAndCounted) {
  // Six of the nine rows have no usable geometry: one flagged as empty, NULL, a zero-length blob,
  // one flagged as an extended type, two bytes that are no header, and a text. The road's 72 zeros
  // are 36 bytes: 4 for the srs id and 32 for the envelope that flag 03 announces.
  const GeoFeatureSet set = ReadScript(
      kEpsg6677 + FeatureTable("points", 6677) + Row("points", kBlobPlane) + Row("points", kBlobPlane) +
      Row("points", "X'4750001100000000'") + Row("points", "NULL") + Row("points", "X''") +
      Row("points", "X'4750002100000000" + std::string("0101000000000000004070C7C0000000000817E140'")) +
      Row("points", "X'0102'") + Row("points", "'text'") + FeatureTable("roads", 6677) +
      Row("roads", "X'47500003" + std::string(72, '0') + "010200000002000000" +
                       "000000004070C7C0000000000817E140000000000817E140000000004070C7C0'"));
  // A bad row is counted and passed over; it does not fail the read while other rows give
  // features.
  EXPECT_EQ(set.SkippedCount, 6);
  EXPECT_EQ(set.Summary, "2テーブル（points・roads）/ 点 2・線 1");
  EXPECT_TRUE(set.Headers.empty());
  EXPECT_EQ(set.EncodingLabel, "");
}

TEST(GpkgRead, TablesNamedWithQuotesAndViewsRead) {
  // The quote in the table name must be doubled wherever it stands in SQL, or the read would end
  // in a syntax error. The view selects the same single row, which therefore appears twice, once
  // under each layer.
  const GeoFeatureSet set = ReadScript(
      kEpsg6677 + FeatureTable("a\"b", 6677) + Row("a\"b", kBlobPlane) +
      "CREATE VIEW v AS SELECT fid, geom FROM \"a\"\"b\";\n"
      "INSERT INTO gpkg_contents (table_name, data_type, srs_id) VALUES ('v', 'features', 6677);\n"
      "INSERT INTO gpkg_geometry_columns VALUES ('v', 'geom', 'POINT', 6677, 0, 0);\n");
  ASSERT_EQ(set.Features.size(), 2u);
  // The layer is the plain name, without SQL quoting.
  EXPECT_EQ(set.Features[0].Layer, "a\"b");
  EXPECT_EQ(set.Features[1].Layer, "v");
}

// ---------------------------------------------------------------------------
// Errors

TEST(GpkgRead, RefusesWhatIsNoGeoPackage) {
  const std::string notSqlite = kFailed + "GeoPackage（SQLite）ではありません";
  // The magic string is 16 bytes with its closing NUL; this text has 15 and is too short to be a
  // header.
  EXPECT_EQ(ReadError(support::ToBytes("SQLite format 3")), notSqlite);
  EXPECT_EQ(ReadError(support::ToBytes("SQLite format 4 and more bytes")), notSqlite);
  EXPECT_EQ(ReadError({}), notSqlite);

  // Each script gets one step further: no reference table, a listed table that does not exist, no
  // feature table, and at last tables without a usable geometry. The final message has no "failed"
  // prefix, because the file itself could be read.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"CREATE TABLE x (a);", kFailed + "GeoPackage SQL エラー: no such table: gpkg_spatial_ref_sys"},
      {kGpkgSchema + FeatureTable("p", 0) + "DROP TABLE p;", kFailed + "GeoPackage SQL エラー: no such table: p"},
      {kGpkgSchema + kUndefinedRows,
       kFailed + "GeoPackage に地物テーブル（gpkg_contents の features）がありません"},
      {kGpkgSchema + kUndefinedRows + FeatureTable("p", 0) + FeatureTable("q", 0) + Row("q", "NULL"),
       "点データが1件も見つかりませんでした"},
  };
  for (const auto& [script, message] : cases) {
    // A failed read leaves the note as it was, unlike a successful one, which replaces it.
    GeoPackageFormat::LastReadNote = "kept";
    EXPECT_EQ(ReadError(GpkgBytes(script)), message) << script;
    EXPECT_EQ(GeoPackageFormat::LastReadNote, "kept");
  }
}

TEST(GpkgRead, AViewThatNeverEndsStopsWithAnError) {
  // The view makes rows out of nothing, without end: the read must stop on
  // its work budget instead of running forever.
  const support::Bytes endless = GpkgBytes(
      kGpkgSchema + kEpsg6677 +
      "CREATE VIEW v AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
      "SELECT n AS fid, NULL AS geom FROM r;\n"
      "INSERT INTO gpkg_contents (table_name, data_type, srs_id) VALUES ('v', 'features', 6677);\n"
      "INSERT INTO gpkg_geometry_columns VALUES ('v', 'geom', 'POINT', 6677, 0, 0);\n");
  // "interrupted" is SQLite's own text for a stopped statement; the bracketed part tells the user
  // why. Since the view's geometry is NULL, no feature is ever made, so a limit on features would
  // not stop this read.
  EXPECT_EQ(ReadError(endless), kFailed + "GeoPackage SQL エラー: interrupted（ファイルの大きさに比べて処理が多すぎます。終わらないビューなど）");
}

// A feature table large enough for several pages, made last so that the
// file's last page is one of its leaves.
support::Bytes ManyRows() {
  std::string script = kGpkgSchema + kEpsg6677 + FeatureTable("p", 6677, "note TEXT");
  for (int i = 0; i < 300; ++i) {
    // The notes alone are 30,000 bytes, more than seven pages of 4096 bytes.
    script += "INSERT INTO p (geom, note) VALUES (" + std::string(kBlobPlane) + ", '" + std::string(100, 'n') + "');\n";
  }
  return GpkgBytes(script);
}

TEST(GpkgRead, ADamagedPageFailsTheReadInsteadOfEndingTheTable) {
  ScratchTmp tmp;
  const support::Bytes intact = ManyRows();
  // Shows that the file is readable before it is damaged, so the later failure comes from the
  // damage.
  EXPECT_EQ(GeoPackageFormat::Read(intact).Features.size(), 300u);
  support::Bytes damaged = intact;
  // Bytes 16 and 17 of an SQLite header hold the page size, high byte first: 0x10 and 0x00 give
  // 4096.
  const std::size_t pageSize = 256u * damaged[16] + damaged[17];
  // Keeps the damage away from the pages at the front that hold the schema; otherwise the read
  // would fail before it reached the table.
  ASSERT_GT(damaged.size(), 4 * pageSize);
  // 0xFF is no valid page type, so SQLite reports corruption when the scan arrives at this page.
  // Rows from earlier pages have been delivered by then, and a reader that took the error for the
  // end would return a shortened table.
  std::fill(damaged.end() - static_cast<std::ptrdiff_t>(pageSize), damaged.end(), 0xFF);
  // rfind with position 0 tests for a prefix; the rest of the message is SQLite's and is left
  // open.
  EXPECT_EQ(ReadError(damaged).rfind(kFailed + "GeoPackage SQL エラー: ", 0), 0u) << ReadError(damaged);
  EXPECT_TRUE(tmp.Entries().empty());
}

// ---------------------------------------------------------------------------
// The temporary copy

TEST(GpkgRead, TheTemporaryCopyIsPrivateAndGoneAfterEveryRead) {
  // While this object lives, the temporary copy is made in its folder, so Entries shows whether
  // something was left behind.
  ScratchTmp tmp;
  const support::Bytes good = GpkgBytes(kGpkgSchema + kEpsg6677 + FeatureTable("p", 6677) + Row("p", kBlobPlane));
  // Without this flag the test would pass even if the hook was never called.
  bool seen = false;
  // Called while the copy exists and is open, the one moment at which its mode and the
  // connection's settings can be looked at.
  GeoPackageFormat::Testing::OnTemporaryOpen = [&](const std::string& path, sqlite3* db) {
    struct stat st {};
    // lstat does not follow links, so a link at this name would show up as one in the next check.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask keeps the permission bits and the set-id and sticky bits; reading and writing by
    // the owner is the whole of what is allowed.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(path.rfind(tmp.Path() + "/qrnv_", 0), 0u);
    int defensive = -1;
    int trusted = -1;
    // A value of -1 asks for the setting without changing it, and the answer lands in the last
    // argument. Because the variables start at -1, a call that writes nothing fails the
    // comparison.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
    EXPECT_EQ(defensive, 1);
    EXPECT_EQ(trusted, 0);
    seen = true;
  };
  EXPECT_EQ(GeoPackageFormat::Read(good).Features.size(), 1u);
  // The hook is static and refers to local variables, so it must be gone before they are.
  GeoPackageFormat::Testing::OnTemporaryOpen = nullptr;
  EXPECT_TRUE(seen);
  EXPECT_TRUE(tmp.Entries().empty());

  // The copy has to disappear on the error path as well.
  EXPECT_NE(ReadError(GpkgBytes("CREATE TABLE x (a);")), "(no error)");
  EXPECT_TRUE(tmp.Entries().empty());

  support::Bytes wal = good;
  // Header bytes 18 and 19 set to 2 mark the database as using write-ahead logging. Reading one
  // normally creates -wal and -shm files, so this checks that it still opens and that nothing
  // stays behind.
  wal[18] = 2;
  wal[19] = 2;
  EXPECT_EQ(GeoPackageFormat::Read(wal).Features.size(), 1u);
  EXPECT_TRUE(tmp.Entries().empty());
}

TEST(GpkgRead, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
  ScratchTmp tmp;
  const std::string target = tmp.Path() + "/target";
  { std::ofstream(target) << "keep"; }
  // Two kinds of link: this one leads to an existing file, which a careless open would overwrite.
  const std::string fixed = tmp.Path() + "/fixed.gpkg";
  ASSERT_EQ(::symlink(target.c_str(), fixed.c_str()), 0);
  // This one leads to nothing; an open that creates files through links would make the target.
  const std::string dangling = tmp.Path() + "/dangling.gpkg";
  ASSERT_EQ(::symlink((tmp.Path() + "/nothing").c_str(), dangling.c_str()), 0);
  const support::Bytes good = GpkgBytes(kGpkgSchema + kEpsg6677 + FeatureTable("p", 6677) + Row("p", kBlobPlane));
  for (const std::string& name : {fixed, dangling}) {
    // Replaces the random name, so the copy has to be created where a link already stands. It is
    // cleared straight after the read because it is static.
    GeoPackageFormat::Testing::FixedTempPath = name;
    EXPECT_EQ(ReadError(good).rfind(kFailed + "GeoPackage を開けません（", 0), 0u) << ReadError(good);
    GeoPackageFormat::Testing::FixedTempPath.clear();
  }
  std::stringstream content;
  content << std::ifstream(target).rdbuf();
  EXPECT_EQ(content.str(), "keep");
  // The dangling link's target must still not exist.
  EXPECT_EQ(::access((tmp.Path() + "/nothing").c_str(), F_OK), -1);
  struct stat st {};
  EXPECT_EQ(::lstat(fixed.c_str(), &st), 0);
  // The link is still in place: cleaning up after the failure must not remove an entry that the
  // read did not create.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(GpkgRead, ShortestDescriptionNamesNonFiniteValues) {
  // NaN and the infinities have no shortest decimal form, so they need fixed names; 0.1 shows that
  // ordinary values keep the fewest digits that read back the same.
  EXPECT_EQ(GeoPackageFormat::ShortestDescription(std::nan("")), "nan");
  EXPECT_EQ(GeoPackageFormat::ShortestDescription(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(GeoPackageFormat::ShortestDescription(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(GeoPackageFormat::ShortestDescription(0.1), "0.1");
}

}  // namespace gpkg_read_test
}  // namespace formats
