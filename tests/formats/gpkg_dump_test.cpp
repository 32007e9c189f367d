/*
 * Builds small GeoPackages from SQL, saves them in a scratch folder and compares the text dump
 * with fixed strings. Dump turns a script into bytes, Save puts them on disk, and
 * GeoPackageFormat::DumpText reads the path back. Most expected texts are written out whole, so a
 * change in spacing, number style or a message breaks them. The later tests cover the row limit,
 * input that SQLite cannot open or query, an endless view, and the file staying untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>

#include "formats/GeoPackageFormat.h"
#include "support/GpkgFixture.h"

namespace formats {
namespace gpkg_dump_test {

using testing::FeatureTable;
using testing::GpkgBytes;
using testing::kGpkgSchema;
using testing::ScratchTmp;
using testing::SrsRow;

const std::string kUndefinedRows = SrsRow(-1, "Undefined cartesian SRS", "NONE", -1) +
                                   SrsRow(0, "Undefined geographic SRS", "NONE", 0);
// Ends in a newline on purpose: a test that appends "\n" gets the empty line between this section
// and what follows.
const std::string kSrsLines =
    "■ 座標参照系（gpkg_spatial_ref_sys）\n"
    "  srs_id=-1  Undefined cartesian SRS  [NONE:-1]\n"
    "  srs_id=0  Undefined geographic SRS  [NONE:0]\n";

class GpkgDump : public ::testing::Test {
 protected:
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before the
  // path is handed to a reader. A second call with the same name overwrites the first file.
  std::string Save(const support::Bytes& bytes, const std::string& name = "a.gpkg") {
    const std::string path = tmp_.Path() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string Dump(const std::string& script, std::int32_t limit = 200) {
    return GeoPackageFormat::DumpText(Save(GpkgBytes(script)), limit);
  }
  // gtest builds a new fixture object for each test, so one test's a.gpkg does not reach the next
  // through this member.
  ScratchTmp tmp_;
};

TEST_F(GpkgDump, AFileWithoutFeatureTablesShowsItsReferenceRows) {
  EXPECT_EQ(Dump(kGpkgSchema + kUndefinedRows), kSrsLines + "\n（地物テーブルがありません）");
}

TEST_F(GpkgDump, TablesShowTitleColumnsHeaderAndCells) {
  // The three bytes X'616263' are no geometry blob, so the dump falls back to their count. The
  // REAL values sit around the switch to exponents: 0.0001 and 1e14 are written out, 1.5e-5 and
  // 1e15 are not.
  const std::string text = Dump(
      kGpkgSchema + kUndefinedRows + FeatureTable("points", 0, "name TEXT, n REAL, b BLOB") +
      "INSERT INTO points (geom, name, n, b) VALUES "
      "(X'47500001151A000001E9030000000000004070C7C0000000000817E1400000000000002B40', 'A', 0.0001, X'0102030405'),"
      "(X'616263', NULL, 123.5, NULL), (NULL, 'c', 1e14, NULL), (NULL, 'd', 1e15, NULL), (NULL, 'e', 1.5e-5, NULL);");
  // The inserts leave fid out, so SQLite numbers the rows 1 to 5. Geometry shows x before y here,
  // as stored in the blob, without the axis swap that Read makes for plane tables.
  EXPECT_EQ(text, kSrsLines +
                      "\n■ テーブル points（GEOMETRY・srs_id 0・5 件）\n"
                      "  列: fid INTEGER, geom BLOB, name TEXT, n REAL, b BLOB\n"
                      "fid | geom | name | n | b\n"
                      "1 | 点 1点 (-12000.500000000, 35000.250000000, 13.500) | A | 0.0001 | <blob 5 bytes>\n"
                      "2 | <幾何 3 bytes> | NULL | 123.5 | NULL\n"
                      "3 | NULL | c | 100000000000000 | NULL\n"
                      "4 | NULL | d | 1E+15 | NULL\n"
                      "5 | NULL | e | 1.5E-05 | NULL");
}

std::string Rows(int n) {
  std::string script = kGpkgSchema + kUndefinedRows + FeatureTable("p", 0);
  for (int i = 0; i < n; ++i) script += "INSERT INTO p (geom) VALUES (NULL);\n";
  return script;
}

TEST_F(GpkgDump, TheRowLimitIsSaidWhenItCutsTheTable) {
  // The dump has no newline after its last line, hence the + 1.
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n') + 1; };
  const std::string cut = Dump(Rows(250));
  EXPECT_TRUE(cut.ends_with("\n200 | NULL\n…（先頭 200 件を表示）")) << cut.substr(cut.size() - 80);
  // 3 lines for the references, 4 for the empty line, title, columns and header, 200 rows, and 1
  // for the cut note: 208.
  EXPECT_EQ(lines(cut), 3 + 4 + 200 + 1);
  // Exactly as many rows as the limit is the edge case: nothing was cut, so no note may appear.
  const std::string whole = Dump(Rows(200));
  EXPECT_TRUE(whole.ends_with("\n200 | NULL")) << whole.substr(whole.size() - 80);
  // With no rows the header line is left out too, and the text ends at the column list.
  EXPECT_EQ(Dump(Rows(0)), kSrsLines + "\n■ テーブル p（GEOMETRY・srs_id 0・0 件）\n  列: fid INTEGER, geom BLOB");
}

TEST_F(GpkgDump, WhatCannotBeOpenedOrQueriedIsSaidWithoutRaising) {
  const std::string missing = tmp_.Path() + "/missing.gpkg";
  EXPECT_EQ(GeoPackageFormat::DumpText(missing, 200), "（GeoPackage を開けません）");
  // SQLite creates a missing file when it is opened with default flags; showing a file must not
  // leave a new one behind.
  EXPECT_FALSE(std::filesystem::exists(missing));
  // SQLite looks at a file's content at the first query, not at opening, so plain text gets past
  // the open. The dump then shows the heading without rows.
  EXPECT_EQ(GeoPackageFormat::DumpText(Save(support::ToBytes("plain text, no database\n"), "t.gpkg"), 200),
            "■ 座標参照系（gpkg_spatial_ref_sys）\n\n（地物テーブルがありません）");
  // Losing the reference table must not hide the feature table, which is listed from other tables.
  const std::string noSrs = Dump(kGpkgSchema + FeatureTable("p", 0) + "DROP TABLE gpkg_spatial_ref_sys;");
  EXPECT_EQ(noSrs, "■ 座標参照系（gpkg_spatial_ref_sys）\n\n■ テーブル p（GEOMETRY・srs_id 0・0 件）\n"
                   "  列: fid INTEGER, geom BLOB");
}

// The recursive part has no stop condition, so counting or listing the rows would go on forever.
// The test asks for the table's title and that the call returns; it leaves open what stands in
// place of the rows.
TEST_F(GpkgDump, AViewThatNeverEndsIsShownWithoutHanging) {
  const std::string text = Dump(
      kGpkgSchema + kUndefinedRows +
      "CREATE VIEW v AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
      "SELECT n AS fid, NULL AS geom FROM r;\n"
      "INSERT INTO gpkg_contents (table_name, data_type, srs_id) VALUES ('v', 'features', 0);\n"
      "INSERT INTO gpkg_geometry_columns VALUES ('v', 'geom', 'POINT', 0, 0, 0);\n");
  EXPECT_NE(text.find("■ テーブル v"), std::string::npos) << text;
}

TEST_F(GpkgDump, TheFileShownIsNotChanged) {
  const support::Bytes bytes = GpkgBytes(Rows(3));
  const std::string path = Save(bytes);
  (void)GeoPackageFormat::DumpText(path, 200);
  std::ifstream file(path, std::ios::binary);
  const support::Bytes after((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, bytes);
  // One entry means that no journal or other side file was left next to a.gpkg.
  EXPECT_EQ(tmp_.Entries().size(), 1u);
}

}  // namespace gpkg_dump_test
}  // namespace formats
