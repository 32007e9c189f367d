#pragma once
// GeoPackage (OGC GeoPackage 1.3: an SQLite database with gpkg_spatial_ref_sys,
// gpkg_contents, gpkg_geometry_columns and one table per feature layer).
//
// The storage layer below is shared by the reader, the writer and the text
// dump: a small RAII handle over one connection, the temporary file through
// which bytes become a database, the geometry blob ("GP" header + WKB) and
// the typing of attribute columns. A database that came from outside is
// untrusted: its connection runs in SQLite's defensive mode with the schema
// untrusted, every SQL text is fixed and every name or value from the file is
// bound or quoted, and every count in a blob is checked against the bytes
// left before anything is reserved.
//
// GeoPackage is registered with GeoFileIO at start rather than built in; until
// then reading or writing it gives GeoFileIO::NotPorted.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "geodata/ConversionResult.h"
#include "geodata/CoordRef.h"
#include "geodata/GeoFeature.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/Geometry.h"
#include "support/Bytes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace formats {

// What the last GeoPackage write did, for the conversion log.
struct GeoPackageWriteSummary {
  std::string SrsName;
  std::vector<std::string> Tables;  // "points（POINT・12件）"
  std::int32_t TwoDFeatures = 0;
  std::int32_t Skipped = 0;
  bool operator==(const GeoPackageWriteSummary&) const = default;
};

struct GeoPackageFormat {
  // A column value as read or bound: NULL, INTEGER, REAL, TEXT (UTF-8) or BLOB.
  using Value = std::variant<std::monostate, std::int64_t, double, std::string, support::Bytes>;
  using RowCallback =
      std::function<void(const std::vector<std::string>& names, const std::vector<Value>& values)>;

  struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept;
  };
  // A prepared statement, finalized when it goes.
  using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

  // One open database file. Every failure raises GeoFileException ParseFailed.
  class DB {
   public:
    // Read-only: SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX; otherwise
    // READWRITE | CREATE | FULLMUTEX. The connection is defensive, with an
    // untrusted schema, and loads no extension.
    DB(const std::string& path, bool readOnly);
    ~DB();
    DB(const DB&) = delete;
    DB& operator=(const DB&) = delete;

    // The open connection; raises "GeoPackage SQL エラー: closed" after Close.
    sqlite3* Handle() const;
    // Closes the connection; a second call does nothing.
    void Close() noexcept;

    // Runs a script of one or more statements.
    void Exec(const std::string& sql);
    // Prepares the first statement of the text.
    Statement Prepare(const std::string& sql);
    // Steps the statement and calls back once per row with the column names
    // and the row's values. SQLITE_DONE ends it; any other result raises.
    void Query(const std::string& sql, const RowCallback& onRow);
    // Binds parameter k (from 1) to the k-th value and steps once.
    void Insert(const std::string& sql, const std::vector<Value>& values);
    // The same on a statement prepared once: reset, rebound and stepped.
    void Insert(sqlite3_stmt* statement, const std::vector<Value>& values);

   private:
    [[noreturn]] void RaiseSql() const;
    static int OnProgress(void* self) noexcept;
    sqlite3* db_ = nullptr;
    // Progress calls left before a read-only query is stopped (see the constructor).
    std::uint64_t progressLeft_ = 0;
  };

  // "<temporary folder>/qrnv_<GUID in upper case><extension>"; nothing is created.
  static std::string TempPath(const std::string& extension);
  // Deletes the path and its "-journal", "-wal" and "-shm" files, each
  // failure ignored on its own.
  static void TryDelete(const std::string& path) noexcept;
  // Creates a new file of mode 0600 at the path with the bytes, never
  // through an existing name or link. Raises ParseFailed
  // "GeoPackage を開けません（<system text>）".
  static void CreateTemporaryCopy(const std::string& path, support::BytesView bytes);

  // A cursor over a byte array; every read that finds too few bytes gives
  // none and leaves the position.
  class Reader {
   public:
    explicit Reader(support::BytesView bytes) : bytes_(bytes) {}
    std::optional<std::uint8_t> U8();
    std::optional<std::uint32_t> U32();
    std::optional<double> F64();
    std::size_t Position() const { return position_; }
    // May move past the end; the next read then fails.
    void Skip(std::size_t count) { position_ = count > Remaining() ? bytes_.size() + 1 : position_ + count; }
    std::size_t Remaining() const { return position_ >= bytes_.size() ? 0 : bytes_.size() - position_; }
    bool LittleEndian = true;

   private:
    support::BytesView bytes_;
    std::size_t position_ = 0;
  };

  // A byte sink; numbers always little-endian.
  class Writer {
   public:
    void Byte(std::uint8_t value) { Bytes.push_back(value); }
    void U32(std::uint32_t value);
    void F64(double value);
    support::Bytes Bytes;
  };

  using GeometryList = std::vector<geodata::Geometry<geodata::GeoPointRecord>>;
  // The WKB nesting cut-off: the blob's own geometry is level 1.
  static constexpr int kMaxWkbDepth = 32;

  // The geometries of a GeoPackage blob, or none when it is not recognised.
  // Projected: WKB x is the easting Y and y the northing X; else x is the
  // longitude and y the latitude.
  static std::optional<GeometryList> ParseGeoPackageBinary(support::BytesView blob, bool projected);
  static std::optional<GeometryList> ParseWkb(Reader& cursor, bool projected, int depth = 1);

  struct Envelope {
    double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  };
  struct EncodedGeometry {
    support::Bytes Blob;
    bool HasZ = false;
    Envelope Box;
  };
  // The blob of a converted geometry in the output reference at the target
  // index, or none when it cannot be written.
  static std::optional<EncodedGeometry> GeoPackageBinary(const geodata::Geometry<geodata::ConvertedPoint>& geometry,
                                                         std::size_t targetIndex, std::int32_t srsId, bool projected);

  // "INTEGER", "REAL" or "TEXT" for a column of these non-empty texts.
  static std::string SqlType(const std::vector<std::string>& texts);
  // The value to store: none for "", a number for a column of that type when
  // the text is one, else the text.
  static Value TypedValue(const std::string& text, const std::string& sqlType);
  // A number-like text whose leading zeros must be kept.
  static bool KeepsText(std::string_view text);

  // One row of gpkg_spatial_ref_sys.
  struct SRS {
    std::int32_t SrsId = 0;
    std::string SrsName;
    std::string Organization;
    std::int32_t OrganizationCoordsysId = -1;
    std::string Definition;
    std::string Description;
    std::optional<geodata::CoordRef> Ref;
  };

  // One feature table.
  struct Table {
    std::string Name;
    std::string GeomColumn;
    std::int32_t SrsId = -1;
    std::string TypeName;
    bool operator==(const Table&) const = default;
  };

  // {"datum":"jgd2011","zone":"jp:9"}
  static std::string CoordRefJson(const geodata::CoordRef& ref);
  static std::optional<geodata::CoordRef> CoordRefFromJson(std::string_view text);

  // --- Reading ---------------------------------------------------------
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  static geodata::GeoFeatureSet ReadFrom(DB& db);
  static std::optional<geodata::CoordRef> CoordRefFor(const SRS& srs);
  // "nan", "inf", "-inf", else JsonOutValue::FormatDouble.
  static std::string ShortestDescription(double value);

  // --- Writing ---------------------------------------------------------
  // One feature table per family, written in this order.
  enum class Family { Points, Lines, Polygons };
  // "points", "lines", "polygons".
  static std::string FamilyName(Family family);
  // "POINT", "MULTIPOINT", "LINESTRING", "MULTILINESTRING", "POLYGON", "MULTIPOLYGON".
  static std::string WkbTypeName(geodata::GeometryKind kind);
  // The own srs_id of a reference without an EPSG code: 90000 + 100 × the
  // datum's position + 0 (geographic), the plane zone, or the UTM zone + 50.
  static std::int32_t QrnvSrsId(const geodata::CoordRef& ref, std::optional<std::int32_t> resolvedZone);
  // The GeoPackage of the complete features in the target reference.
  static support::Bytes Write(const geodata::ConversionResultSet& results, const geodata::FileWriteOptions& options);
  // The summary of the last successful write on this thread.
  static inline thread_local std::optional<GeoPackageWriteSummary> LastWriteSummary;

  // --- Showing ---------------------------------------------------------
  // The spatial reference rows and, per feature table, its reference, row
  // count, columns and first rows (at most limit), as text. Opens the file
  // itself read-only; never raises: "（GeoPackage を開けません）" when it
  // cannot be opened.
  static std::string DumpText(const std::string& path, std::int32_t limit);

  // Registers the GeoPackage reader and writer with GeoFileIO.
  static void Register();

  // The warning of the last successful read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;

  // Test seams, per thread: a fixed temporary name instead of TempPath's,
  // and a callback seeing the temporary file while a read or write has it open.
  struct Testing {
    static inline thread_local std::string FixedTempPath;
    static inline thread_local std::function<void(const std::string& path, sqlite3* db)> OnTemporaryOpen;
    // The benchmark times the write with and without its final VACUUM.
    static inline thread_local bool SkipVacuum = false;
  };
};

}  // namespace formats
