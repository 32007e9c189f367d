#pragma once
// GeoPackages for tests, made by SQL scripts run through the SQLite library
// (geometry blobs as hex literals), never by the code under test; and a
// private scratch folder that stands as $TMPDIR for one test.

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../support/env_guard.h"
#include "support/Bytes.h"

namespace formats::testing {

// The three GeoPackage tables without rows.
inline const char* const kGpkgSchema =
    "CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY,"
    " organization TEXT NOT NULL, organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL,"
    " description TEXT);\n"
    "CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL,"
    " identifier TEXT, description TEXT DEFAULT '', last_change DATETIME, min_x DOUBLE, min_y DOUBLE,"
    " max_x DOUBLE, max_y DOUBLE, srs_id INTEGER);\n"
    "CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL,"
    " geometry_type_name TEXT NOT NULL, srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL);\n";

// A gpkg_spatial_ref_sys row.
inline std::string SrsRow(int srsId, const std::string& name, const std::string& organization, int coordsysId,
                          const std::string& definition = "undefined", const std::string& description = "") {
  auto q = [](const std::string& s) {
    std::string out = "'";
    for (char c : s) {
      out += c;
      if (c == '\'') out += '\'';
    }
    return out + "'";
  };
  return "INSERT INTO gpkg_spatial_ref_sys VALUES (" + q(name) + ", " + std::to_string(srsId) + ", " +
         q(organization) + ", " + std::to_string(coordsysId) + ", " + q(definition) + ", " + q(description) +
         ");\n";
}

// The name as an SQL identifier: in double quotes, each one inside doubled.
inline std::string Ident(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// A feature table "name" (its geometry column "geom") listed in gpkg_contents
// and gpkg_geometry_columns; columns are the SQL column definitions after geom.
inline std::string FeatureTable(const std::string& name, int srsId, const std::string& columns = "") {
  return "CREATE TABLE " + Ident(name) + " (fid INTEGER PRIMARY KEY AUTOINCREMENT, geom BLOB" +
         (columns.empty() ? "" : ", " + columns) + ");\n" + "INSERT INTO gpkg_contents (table_name, data_type, srs_id) VALUES ('" +
         name + "', 'features', " + std::to_string(srsId) + ");\n" +
         "INSERT INTO gpkg_geometry_columns VALUES ('" + name + "', 'geom', 'GEOMETRY', " + std::to_string(srsId) +
         ", 0, 0);\n";
}

// Little-endian GeoPackage point blobs as SQL hex literals: header with
// srs_id 0 and no envelope, then WKB Point (x, y) as typed bytes.
// 139.7, 35.6 (geographic) and -12000.5, 35000.25 (plane).
inline const char* const kBlobLonLat = "X'475000010000000001010000006666666666766140CDCCCCCCCCCC4140'";
inline const char* const kBlobPlane = "X'47500001000000000101000000000000004070C7C0000000000817E140'";

// Bytes from hexadecimal digits; blanks between them are ignored.
inline support::Bytes Hex(const std::string& digits) {
  support::Bytes out;
  int high = -1;
  for (char c : digits) {
    if (c == ' ') continue;
    const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// The bytes of the database the script makes.
inline support::Bytes GpkgBytes(const std::string& script) {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  char* error = nullptr;
  if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error != nullptr ? error : "exec";
    sqlite3_free(error);
    sqlite3_close(db);
    throw std::runtime_error("fixture script: " + message);
  }
  sqlite3_int64 size = 0;
  unsigned char* data = sqlite3_serialize(db, "main", &size, 0);
  support::Bytes bytes(data, data + size);
  sqlite3_free(data);
  sqlite3_close(db);
  return bytes;
}

// The rows a query gives on the database of the bytes, each row's columns
// joined by "|" (NULL as the empty text, numbers as SQLite prints them).
inline std::vector<std::string> Rows(const support::Bytes& bytes, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), copy);
  sqlite3_deserialize(db, "main", copy, static_cast<sqlite3_int64>(bytes.size()),
                      static_cast<sqlite3_int64>(bytes.size()), SQLITE_DESERIALIZE_FREEONCLOSE);
  std::vector<std::string> rows;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i > 0) row += '|';
        if (const unsigned char* text = sqlite3_column_text(st, i)) {
          row.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
        }
      }
      rows.push_back(row);
    }
  } else {
    rows.push_back(std::string("SQL error: ") + sqlite3_errmsg(db));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// A fresh folder set as $TMPDIR for the scope, removed with all it holds.
class ScratchTmp {
 public:
  ScratchTmp() : path_(Make()), env_("TMPDIR", path_) {}
  ~ScratchTmp() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    return names;
  }

 private:
  static std::string Make() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gpkgtest.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return pattern;
  }
  std::string path_;
  support::testing::EnvGuard env_;
};

}  // namespace formats::testing
