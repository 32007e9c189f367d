/*
 * Tests the parts below Read one at a time: the SQLite wrapper DB, the geometry blob parser, the
 * typing of attribute texts, and the JSON form of a reference. The database tests run real
 * statements in a scratch folder and compare SQLite's messages through ErrorOf. The blob tests
 * write bytes as hex, assembled from a few shared pieces, so that a case differs from a good blob
 * in one place. A blob that cannot be used gives no list, which is different from an empty list.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/GeoPackageFormat.h"
#include "geodata/GeoFileException.h"
#include "support/GpkgFixture.h"

namespace formats {
namespace gpkg_storage_test {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileException;
using geodata::GeometryKind;
using geodata::Zone;
using testing::Hex;
using testing::ScratchTmp;
using Value = GeoPackageFormat::Value;

// Runs the call and returns the message of a GeoFileException, or a marker if nothing was thrown.
// Other exceptions pass through and fail the test.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const GeoFileException& e) {
    return e.what();
  }
  return "(no error)";
}

const std::string kFailed = "ファイルの解析に失敗しました: ";

// ---------------------------------------------------------------------------
// Database handle

TEST(GpkgStorage, OpeningAMissingFileReadOnlyNamesSqlitesReason) {
  // The true asks for read-only, in which SQLite does not create the file. The bracketed reason is
  // SQLite's text, not the program's.
  EXPECT_EQ(ErrorOf([] { GeoPackageFormat::DB db("/missing/x.gpkg", true); }),
            kFailed + "GeoPackage を開けません（unable to open database file）");
}

TEST(GpkgStorage, HandleAfterCloseFailsAndASecondCloseDoesNothing) {
  ScratchTmp tmp;
  // With false the connection may write, and a missing file is created.
  GeoPackageFormat::DB db(tmp.Path() + "/a.gpkg", false);
  EXPECT_NE(db.Handle(), nullptr);
  db.Close();
  // A closed database must answer with an exception; handing SQLite a null or freed handle would
  // be undefined.
  EXPECT_EQ(ErrorOf([&] { (void)db.Handle(); }), kFailed + "GeoPackage SQL エラー: closed");
  db.Close();
  EXPECT_EQ(ErrorOf([&] { db.Exec("SELECT 1"); }), kFailed + "GeoPackage SQL エラー: closed");
}

// Covers three moments of failure: running a script, stepping an insert, and preparing a query.
// Each has to pass on SQLite's message behind the same prefix.
TEST(GpkgStorage, ExecAndInsertReportSqlitesMessages) {
  ScratchTmp tmp;
  GeoPackageFormat::DB db(tmp.Path() + "/a.gpkg", false);
  EXPECT_EQ(ErrorOf([&] { db.Exec("bogus"); }), kFailed + "GeoPackage SQL エラー: near \"bogus\": syntax error");
  db.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v)");
  db.Insert("INSERT INTO t VALUES (?, ?)", {Value(std::int64_t{1}), Value(std::string("a"))});
  // The statement itself is valid; it fails on execution because the insert before it has taken id
  // 1.
  EXPECT_EQ(ErrorOf([&] { db.Insert("INSERT INTO t VALUES (?, ?)", {Value(std::int64_t{1}), Value()}); }),
            kFailed + "GeoPackage SQL エラー: UNIQUE constraint failed: t.id");
  EXPECT_EQ(ErrorOf([&] { (void)db.Prepare("SELECT * FROM nowhere"); }),
            kFailed + "GeoPackage SQL エラー: no such table: nowhere");
}

TEST(GpkgStorage, InsertBindsEachKindAsItsSqlType) {
  ScratchTmp tmp;
  GeoPackageFormat::DB db(tmp.Path() + "/a.gpkg", false);
  // Columns without a type have no affinity, so SQLite stores each value as it was bound and
  // typeof shows the binding itself.
  db.Exec("CREATE TABLE t (a, b, c, d, e, f, g)");
  // A 32-bit variable has to end up as an integer in Value, not as a double; it reads back as a
  // 64-bit -7.
  const std::int32_t small = -7;
  // 1 << 40 does not fit in 32 bits and would be cut by the narrower bind call. The empty blob is
  // the other edge: SQLite binds NULL when it is given a null data pointer, and an empty vector
  // may have one.
  db.Insert("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)",
            {Value(), Value(std::string("text")), Value(1.5), Value(small), Value(std::int64_t{1} << 40),
             Value(support::Bytes{1, 2, 3}), Value(support::Bytes{})});
  std::vector<Value> row;
  db.Query(
      "SELECT typeof(a), typeof(b), typeof(c), typeof(d), typeof(e), typeof(f), typeof(g), d, e, length(f), b, "
      "length(g) FROM t",
      [&](const std::vector<std::string>&, const std::vector<Value>& values) { row = values; });
  ASSERT_EQ(row.size(), 12u);
  // The first seven result columns are the types in the order bound; the values follow from index
  // 7.
  const std::vector<std::string> types{"null", "text", "real", "integer", "integer", "blob", "blob"};
  for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(std::get<std::string>(row[i]), types[i]) << i;
  EXPECT_EQ(std::get<std::int64_t>(row[7]), -7);
  EXPECT_EQ(std::get<std::int64_t>(row[8]), std::int64_t{1} << 40);
  EXPECT_EQ(std::get<std::int64_t>(row[9]), 3);
  EXPECT_EQ(std::get<std::string>(row[10]), "text");
  // Length 0 confirms an empty blob. For a NULL, length would be NULL too, and std::get would
  // throw.
  EXPECT_EQ(std::get<std::int64_t>(row[11]), 0);
}

TEST(GpkgStorage, QueryGivesNamesAndValuesAndFinalizesWhenTheCallbackThrows) {
  ScratchTmp tmp;
  GeoPackageFormat::DB db(tmp.Path() + "/a.gpkg", false);
  // Exec accepts several statements in one string. The row has one value of each SQLite storage
  // class, and the text is outside ASCII to check that UTF-8 survives.
  db.Exec("CREATE TABLE t (n INTEGER, r REAL, s TEXT, b BLOB, z); INSERT INTO t VALUES (5, 0.5, 'あ', x'00ff', NULL)");
  std::vector<std::string> names;
  std::vector<Value> values;
  // Names and values are copied out so that they can be checked after the query has ended.
  db.Query("SELECT * FROM t", [&](const std::vector<std::string>& n, const std::vector<Value>& v) {
    names = n;
    values = v;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"n", "r", "s", "b", "z"}));
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(std::get<std::int64_t>(values[0]), 5);
  EXPECT_EQ(std::get<double>(values[1]), 0.5);
  EXPECT_EQ(std::get<std::string>(values[2]), "あ");
  EXPECT_EQ(std::get<support::Bytes>(values[3]), (support::Bytes{0x00, 0xff}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(values[4]));

  // The callback's own exception must reach the caller unchanged, not wrapped as an SQL error.
  EXPECT_THROW(db.Query("SELECT * FROM t", [](const auto&, const auto&) { throw std::runtime_error("stop"); }),
               std::runtime_error);
  // Asked with a null statement, SQLite returns the first one still open on the connection. Null
  // therefore means the throwing callback left none; an open statement would make sqlite3_close
  // refuse.
  EXPECT_EQ(sqlite3_next_stmt(db.Handle(), nullptr), nullptr);
}

TEST(GpkgStorage, ConnectionsAreDefensiveWithAnUntrustedSchema) {
  ScratchTmp tmp;
  // This connection is writable, unlike the one that only reads a file, and must have the same two
  // settings.
  GeoPackageFormat::DB db(tmp.Path() + "/a.gpkg", false);
  int defensive = -1;
  int trusted = -1;
  sqlite3_db_config(db.Handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  sqlite3_db_config(db.Handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
  EXPECT_EQ(defensive, 1);
  EXPECT_EQ(trusted, 0);
}

TEST(GpkgStorage, TempPathIsAFreshGuidNameInTheTemporaryFolder) {
  ScratchTmp tmp;
  // Two calls in a row have to differ, so that reads running side by side do not share a file.
  const std::string a = GeoPackageFormat::TempPath(".gpkg");
  const std::string b = GeoPackageFormat::TempPath(".gpkg");
  // The name is a GUID in upper-case hex, in groups of 8, 4, 4, 4 and 12 digits.
  const std::regex pattern(tmp.Path() +
                           "/qrnv_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.gpkg");
  EXPECT_TRUE(std::regex_match(a, pattern)) << a;
  EXPECT_TRUE(std::regex_match(b, pattern)) << b;
  EXPECT_NE(a, b);
  // TempPath makes up a name but creates nothing; creating the file is left to the caller.
  EXPECT_TRUE(tmp.Entries().empty());
  // Deleting a path that does not exist is quiet, so cleanup code can call it without checking
  // first.
  EXPECT_NO_THROW(GeoPackageFormat::TryDelete(a));
}

// ---------------------------------------------------------------------------
// Geometry blobs. x = -12000.5 and y = 35000.25 (little- and big-endian), z = 13.5.

const std::string kX = "000000004070C7C0";
const std::string kY = "000000000817E140";
// The same eight bytes as kX in reverse order, for blobs that declare big-endian.
const std::string kXBig = "C0C7704000000000";
const std::string kYBig = "40E1170800000000";
const std::string kZ = "0000000000002B40";
// An M value has no place in the result; the parser has to read past it.
const std::string kM = "000000000000F03F";
const std::string kNaN = "000000000000F87F";
// Plain WKB: byte order 1 for little-endian, type 1 for a point, then x and y.
const std::string kPoint = "01 01000000" + kX + kY;
// A GeoPackage header: the letters GP, version 0, flags 01 for little-endian without an envelope,
// and a four-byte srs id.
const std::string kHeader = "4750 00 01 00000000 ";

// projected says which fields are filled: X and Y when true, Lat and Lon when false.
std::optional<GeoPackageFormat::GeometryList> Parse(const std::string& hex, bool projected = true) {
  return GeoPackageFormat::ParseGeoPackageBinary(Hex(hex), projected);
}

// The one projected point of a blob, checked to be X 35000.25, Y -12000.5.
void ExpectThePoint(const std::optional<GeoPackageFormat::GeometryList>& list, std::optional<double> height = {}) {
  // An ASSERT in a helper leaves just the helper, which is enough to keep the lines below from
  // using an empty optional.
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 1u);
  ASSERT_EQ(list->front().Kind, GeometryKind::Point);
  const auto& p = list->front().Coordinates.front();
  EXPECT_EQ(p.X, 35000.25);
  EXPECT_EQ(p.Y, -12000.5);
  EXPECT_FALSE(p.Lat.has_value());
  // Compares optionals, so calling without a height demands that the point has none.
  EXPECT_EQ(p.Height, height);
}

TEST(GpkgBlob, HeadersOfBothByteOrdersAndEveryEnvelopeKindGiveThePoint) {
  ExpectThePoint(Parse("4750 00 01 151A0000 " + kPoint));
  // With flags 00 the srs id is big-endian, and the WKB after it has its own order byte, also 00.
  ExpectThePoint(Parse("4750 00 00 00001A15 00 00000001" + kXBig + kYBig));
  // Bits 1 to 3 of the flags give the envelope kind and so its size: 03 is kind 1 with four
  // doubles, 05 and 07 have six, 09 has eight. A wrong size would make the parser start the WKB at
  // the wrong byte.
  const std::vector<std::pair<std::string, int>> envelopes{{"03", 32}, {"05", 48}, {"07", 48}, {"09", 64}};
  for (const auto& [flags, bytes] : envelopes) {
    SCOPED_TRACE(flags);
    // Two hex digits make one byte, so 32 bytes need 64 zeros.
    ExpectThePoint(Parse("4750 00 " + flags + " 151A0000 " + std::string(2 * bytes, '0') + kPoint));
  }
}

TEST(GpkgBlob, UnrecognisedHeadersGiveNone) {
  // In order: envelope kind 5, which is not defined; the empty flag; the extended flag; a wrong
  // second magic letter; and three blobs that stop before the header is complete.
  for (const std::string& blob : std::vector<std::string>{"4750 00 0B 151A0000 " + std::string(128, '0') + kPoint,
                                 "4750 00 11 151A0000 " + kPoint, "4750 00 21 151A0000 " + kPoint,
                                 "4758 00 01 151A0000 " + kPoint, "4750 00", "", "4750 00 01 1A00"}) {
    EXPECT_FALSE(Parse(blob).has_value()) << blob;
  }
}

TEST(GpkgBlob, TypeCodesGiveHeightsAsTheirFlagsSay) {
  // The height can be announced in two ways: by the high bit of the type code, or by adding 1000
  // as in 1001 (E903). 2001 has an M value and no height, 3001 has both. The bit 0x20000000 puts a
  // four-byte srs id before the coordinates. A NaN height counts as none.
  ExpectThePoint(Parse(kHeader + "01 01000080" + kX + kY + kZ), 13.5);
  ExpectThePoint(Parse(kHeader + "01 E9030000" + kX + kY + kZ), 13.5);
  ExpectThePoint(Parse(kHeader + "01 D1070000" + kX + kY + kM));
  ExpectThePoint(Parse(kHeader + "01 B90B0000" + kX + kY + kZ + kM), 13.5);
  ExpectThePoint(Parse(kHeader + "01 01000020 E6100000" + kX + kY));
  ExpectThePoint(Parse(kHeader + "01 E9030000" + kX + kY + kNaN));
  // A missing M value is too few bytes.
  EXPECT_FALSE(Parse(kHeader + "01 B90B0000" + kX + kY + kZ).has_value());
  // Codes 0, 8, 10001 and 4001. Enough bytes follow for four doubles, so it is the code that is
  // refused and not the length.
  for (const char* code : {"00000000", "08000000", "11270000", "A10F0000"}) {
    EXPECT_FALSE(Parse(kHeader + "01 " + code + kX + kY + kZ + kM).has_value()) << code;
  }
}

TEST(GpkgBlob, GeographicTablesReadLongitudeThenLatitude) {
  // Passing false marks the table as geographic: the first number, 139.7, becomes the longitude.
  const auto list = Parse(kHeader + "01 01000000 6666666666766140 CDCCCCCCCCCC4140", false);
  ASSERT_TRUE(list.has_value());
  const auto& p = list->front().Coordinates.front();
  EXPECT_EQ(p.Lat, 35.6);
  EXPECT_EQ(p.Lon, 139.7);
  EXPECT_FALSE(p.X.has_value());
}

TEST(GpkgBlob, MembersCarryTheirOwnByteOrder) {
  // The multipoint is little-endian, its second member big-endian. A parser that kept the outer
  // order would misread that member's type and coordinates.
  const auto list = Parse(kHeader + "01 04000000 02000000" + kPoint + "00 00000001" + kXBig + kYBig);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 1u);
  ASSERT_EQ(list->front().Kind, GeometryKind::MultiPoint);
  ASSERT_EQ(list->front().Coordinates.size(), 2u);
  for (const auto& p : list->front().Coordinates) {
    EXPECT_EQ(p.X, 35000.25);
    EXPECT_EQ(p.Y, -12000.5);
  }
}

TEST(GpkgBlob, ShapesThatCannotStandGiveNone) {
  // A valid line of two points, used below both as a wrong member and as a right one.
  const std::string line2 = "01 02000000 02000000" + kX + kY + kY + kX;
  EXPECT_FALSE(Parse(kHeader + "01 04000000 01000000" + line2).has_value());
  EXPECT_FALSE(Parse(kHeader + "01 02000000 01000000" + kX + kY).has_value());
  // Two points make no outer ring, so the whole polygon is refused.
  EXPECT_FALSE(Parse(kHeader + "01 03000000 01000000 02000000" + kX + kY + kY + kX).has_value());
  EXPECT_FALSE(Parse(kHeader + "01 03000000 00000000").has_value());
  EXPECT_FALSE(Parse(kHeader + "01 05000000 01000000" + kPoint).has_value());
  // The accepted counterpart: the same multi-line with a line inside shows that the case above
  // failed because of the member's kind.
  EXPECT_TRUE(Parse(kHeader + "01 05000000 01000000" + line2).has_value());
}

TEST(GpkgBlob, PolygonsKeepTheirClosingPointAndDropTwoPointHoles) {
  // Four points, the last equal to the first.
  const std::string outer = "04000000" + kX + kY + kY + kX + kY + kY + kX + kY;
  const auto list = Parse(kHeader + "01 03000000 02000000" + outer + "02000000" + kX + kX + kY + kY);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->front().Kind, GeometryKind::Polygon);
  const auto& rings = list->front().Polygons.front();
  EXPECT_EQ(rings.Outer.size(), 4u);
  EXPECT_EQ(rings.Outer.front(), rings.Outer.back());
  // A hole of two points encloses nothing and is left out, while the polygon around it stays
  // usable.
  EXPECT_TRUE(rings.Holes.empty());
}

TEST(GpkgBlob, CollectionsAreFlattenedIntoTheirMembers) {
  const auto two = Parse(kHeader + "01 07000000 02000000" + kPoint + kPoint);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->size(), 2u);
  // A collection inside a collection leaves no trace: its point follows the first one in the same
  // flat list.
  const auto nested = Parse(kHeader + "01 07000000 02000000" + kPoint + "01 07000000 01000000" + kPoint);
  ASSERT_TRUE(nested.has_value());
  ASSERT_EQ(nested->size(), 2u);
  EXPECT_EQ((*nested)[1].Kind, GeometryKind::Point);
  // An empty collection is valid and gives a list without members, so it must not be mistaken for
  // a blob that failed to parse.
  const auto empty = Parse(kHeader + "01 07000000 00000000");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  // One bad member, here a line of one point, makes the whole blob unusable; the good point before
  // it is not returned.
  EXPECT_FALSE(Parse(kHeader + "01 07000000 02000000" + kPoint + "01 02000000 01000000" + kX + kY).has_value());
}

// Wraps the point in the given number of collections, each with one member.
std::string Nested(int levels) {
  std::string hex = kHeader;
  for (int i = 0; i < levels; ++i) hex += "0107000000 01000000";
  return hex + kPoint;
}

TEST(GpkgBlob, NestingIsCutOffAtThirtyTwoLevels) {
  // The point counts as a level too: 31 collections and the point make 32, which is still
  // accepted, and one more is refused.
  ExpectThePoint(Parse(Nested(31)));
  EXPECT_FALSE(Parse(Nested(32)).has_value());
  // Parsing goes one level deeper for each collection, so the limit has to stop it long before the
  // stack runs out.
  EXPECT_FALSE(Parse(Nested(10000)).has_value());
}

TEST(GpkgBlob, CountsBeyondTheBytesLeftGiveNoneWithoutReserving) {
  // The count claims 2,147,483,647 points of 16 bytes each, about 34 GB, with 20 bytes left.
  // Counts must be held against the remaining bytes before memory is reserved, or the call would
  // end in an allocation failure.
  EXPECT_FALSE(Parse(kHeader + "01 02000000 FFFFFF7F" + std::string(40, '0')).has_value());
  EXPECT_FALSE(Parse(kHeader + "01 03000000 FFFFFFFF" + std::string(40, '0')).has_value());
  EXPECT_FALSE(Parse(kHeader + "01 07000000 FFFFFFFF" + kPoint).has_value());
  EXPECT_FALSE(Parse(kHeader + "01 04000000 FFFFFF7F" + kPoint).has_value());
}

// ---------------------------------------------------------------------------
// Attribute typing

TEST(GpkgTyping, SqlTypeFollowsTheNumberGrammar) {
  // The whole column gets one type. A single text that is no number makes it TEXT, and a real
  // among integers makes it REAL. 9223372036854775808 is one above the largest 64-bit integer and
  // falls to REAL; 1e999 is beyond a double and stays TEXT, as does a column without values.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"007", "12"}, "TEXT"},    {{"12", "3.5"}, "REAL"}, {{"12", "-7"}, "INTEGER"},
      {{"+5"}, "INTEGER"},        {{"1e3"}, "REAL"},       {{".5", "5."}, "REAL"},
      {{"9223372036854775808"}, "REAL"},                   {{"NaN"}, "TEXT"},
      {{"Infinity"}, "TEXT"},     {{" 5"}, "TEXT"},        {{"1,000"}, "TEXT"},
      {{"0x10"}, "TEXT"},         {{}, "TEXT"},            {{"+-5"}, "TEXT"},
      {{"1e999"}, "TEXT"},        {{"."}, "TEXT"},         {{"1e"}, "TEXT"},
      {{"-0.25", "2E-3"}, "REAL"}};
  for (const auto& [texts, type] : cases) {
    EXPECT_EQ(GeoPackageFormat::SqlType(texts), type) << ::testing::PrintToString(texts);
  }
}

TEST(GpkgTyping, KeepsTextOnlyForLeadingZeros) {
  // Turning "007" into 7 would lose its zeros, so such codes stay text. The sign is skipped before
  // the check, and a lone zero or one before a decimal point is an ordinary number.
  for (const char* text : {"007", "-012", "00"}) EXPECT_TRUE(GeoPackageFormat::KeepsText(text)) << text;
  for (const char* text : {"0", "0.5", "-0.25", "-0"}) EXPECT_FALSE(GeoPackageFormat::KeepsText(text)) << text;
}

TEST(GpkgTyping, TypedValueStoresNumbersOnlyWhenTheyRead) {
  // An empty text is stored as NULL.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(GeoPackageFormat::TypedValue("", "INTEGER")));
  EXPECT_EQ(std::get<std::int64_t>(GeoPackageFormat::TypedValue("12", "INTEGER")), 12);
  // SQLite lets a value differ from its column's declared type, so a text that does not read as a
  // number is kept instead of being dropped or turned into 0.
  EXPECT_EQ(std::get<std::string>(GeoPackageFormat::TypedValue("abc", "INTEGER")), "abc");
  EXPECT_EQ(std::get<double>(GeoPackageFormat::TypedValue("1e3", "REAL")), 1000.0);
  EXPECT_EQ(std::get<std::string>(GeoPackageFormat::TypedValue("NaN", "REAL")), "NaN");
  EXPECT_EQ(std::get<std::string>(GeoPackageFormat::TypedValue("007", "TEXT")), "007");
}

// ---------------------------------------------------------------------------
// Reference description

TEST(GpkgCoordRefJson, WritesDatumThenZoneAndReadsEitherOrder) {
  // The text is compared exactly, so the order of the keys and the lack of spaces are part of the
  // written form.
  EXPECT_EQ(GeoPackageFormat::CoordRefJson(CoordRef(Datum::Jgd2011, Zone::Jp(9))),
            "{\"datum\":\"jgd2011\",\"zone\":\"jp:9\"}");
  EXPECT_EQ(GeoPackageFormat::CoordRefFromJson("{\"zone\":\"jp:9\",\"datum\":\"tokyo\"}"),
            CoordRef(Datum::Tokyo, Zone::Jp(9)));
  EXPECT_EQ(GeoPackageFormat::CoordRefFromJson("{\"datum\":\"jgd2024b\",\"zone\":\"utm:54\"}"),
            CoordRef(Datum::Jgd2024B, Zone::Utm(54)));
  // A missing key, a number in place of a text, broken JSON, an array, a plane zone that does not
  // exist and an empty text give no reference, and none of them may throw.
  for (const char* text : {"{\"datum\":\"tokyo\"}", "{\"datum\":1,\"zone\":\"jp:9\"}", "not json",
                           "[\"jgd2011\",\"jp:9\"]", "{\"datum\":\"jgd2011\",\"zone\":\"jp:99\"}", ""}) {
    EXPECT_FALSE(GeoPackageFormat::CoordRefFromJson(text).has_value()) << text;
  }
}

}  // namespace gpkg_storage_test
}  // namespace formats
