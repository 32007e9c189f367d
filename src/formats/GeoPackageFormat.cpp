/*
 * Reads and writes GeoPackage files, which are SQLite databases, by passing the bytes through a
 * private temporary file that the database layer opens by path. Reading loads the reference
 * systems, then the feature tables, and turns each geometry blob into features with the recursive
 * WKB parser. Writing walks the results several times: once to learn zones, columns and types,
 * then per geometry family for the blobs and again for the rows, so these walks must give the
 * features in the same order. A text dump opens a given path directly. Successful calls also leave
 * a read note or a write summary in shared state, and test hooks can replace the temporary path or
 * see the open connection.
 */
#include "formats/GeoPackageFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "formats/GeoFileIO.h"
#include "geodata/CrsWkt.h"
#include "geodata/GeoFileException.h"
#include "support/FixedDecimal.h"
#include "support/InvariantInt.h"
#include "support/JsonOutValue.h"
#include "support/OutputTimestamp.h"
#include "support/TemporaryFolder.h"
#include "support/Text.h"

namespace formats {

using geodata::CoordRef;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeoPointRecord;
using Geometry = geodata::Geometry<GeoPointRecord>;

namespace {

// Throws and does not return, so a caller may go on as if the checked condition held.
[[noreturn]] void ParseFailed(std::string detail) {
  throw GeoFileException(GeoFileErrorKind::ParseFailed, std::move(detail));
}

constexpr const char* kSqlError = "GeoPackage SQL エラー: ";
// Ends with an open full-width bracket, so whoever appends the detail must also append the closing
// one.
constexpr const char* kCannotOpen = "GeoPackage を開けません（";
// Shown in place of SQLite's own text when the progress handler has stopped a statement.
constexpr const char* kTooMuchWork = "interrupted（ファイルの大きさに比べて処理が多すぎます。終わらないビューなど）";

// Work budget of a read-only connection, in virtual-machine steps.
constexpr std::uint64_t kBaseSteps = 1'000'000;
// Together with the base this scales the budget to the file, while a tiny file still gets a
// million steps for the schema and the fixed queries.
constexpr std::uint64_t kStepsPerByte = 1'024;
// The handler is called about once per this many steps, so the budget is counted in calls and not
// in single steps.
constexpr int kProgressInterval = 10'000;

// Reads the error the connection holds at this moment, so it must run before any further call on
// that connection replaces it. The result is a copy, which outlives the handle; a null handle
// gives an empty text.
std::string ErrorText(sqlite3* db) {
  if (db != nullptr && sqlite3_errcode(db) == SQLITE_INTERRUPT) return kTooMuchWork;
  const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
  return message != nullptr ? message : "";
}

}  // namespace

// ---------------------------------------------------------------------------
// Database handle

void GeoPackageFormat::StatementFinalizer::operator()(sqlite3_stmt* statement) const noexcept {
  // The return code repeats the error of the last step, which Query and Insert have already
  // reported, so it is dropped.
  sqlite3_finalize(statement);
}

// The destructor does not run when a constructor throws, so each failing path here closes the
// local handle itself. The member takes over the connection only once all settings have been
// confirmed.
GeoPackageFormat::DB::DB(const std::string& path, bool readOnly) {
  const int flags = readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX
                             : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails, because the message is stored in
    // it. The text is copied first, since closing frees it.
    const std::string message = db != nullptr ? ErrorText(db) : "open failed";
    sqlite3_close(db);
    ParseFailed(kCannotOpen + message + "）");
  }
  // The file may come from anyone: its schema may not call functions with
  // side effects, and nothing may write the schema or shadow tables directly.
  int state = 0;
  // Each call writes the resulting setting back into state, and that value is compared too: a
  // success code alone would not show that the switch really has the wanted position. The first
  // mismatch ends the chain and refuses the file.
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &state) != SQLITE_OK || state != 1 ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &state) != SQLITE_OK || state != 0 ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &state) != SQLITE_OK || state != 0) {
    sqlite3_close(db);
    ParseFailed(std::string(kCannotOpen) + "defensive mode unavailable）");
  }
  db_ = db;
  if (readOnly) {
    // A view in the file may recurse without end (WITH RECURSIVE) and make
    // rows out of nothing. Reading real rows costs a few dozen steps per
    // stored byte at most, so a budget of 1,024 steps per byte of the file
    // never stops a sound read and ends a runaway one.
    struct stat info {};
    // When the size cannot be learnt it counts as zero, which leaves the base budget alone.
    const std::uint64_t size = ::stat(path.c_str(), &info) == 0 && info.st_size > 0
                                   ? static_cast<std::uint64_t>(info.st_size)
                                   : 0;
    // A file of 100,000 bytes gets 1,000,000 + 102,400,000 steps, that is 10,340 handler calls. An
    // empty one gets 100. The budget is shared by all statements of the connection and is not
    // renewed for each query.
    progressLeft_ = (kBaseSteps + size * kStepsPerByte) / kProgressInterval;
    // SQLite keeps this pointer for as long as the connection is open, so the object must stay at
    // its address until Close.
    sqlite3_progress_handler(db_, kProgressInterval, &DB::OnProgress, this);
  }
}

// SQLite calls this in the middle of a statement; a nonzero return makes that statement fail with
// SQLITE_INTERRUPT. A budget of n lets n calls pass. Once it is used up it stays at zero, so later
// statements that run long enough to reach the handler are stopped as well.
int GeoPackageFormat::DB::OnProgress(void* self) noexcept {
  auto* db = static_cast<DB*>(self);
  if (db->progressLeft_ == 0) return 1;
  --db->progressLeft_;
  return 0;
}

GeoPackageFormat::DB::~DB() { Close(); }

sqlite3* GeoPackageFormat::DB::Handle() const {
  // Exec and Prepare fetch the connection through here, so using the object after Close gives an
  // ordinary error and does not hand SQLite a null handle.
  if (db_ == nullptr) ParseFailed(std::string(kSqlError) + "closed");
  return db_;
}

// May be called twice: Read and Write close early, and the destructor then finds nothing left to
// do.
void GeoPackageFormat::DB::Close() noexcept {
  if (db_ == nullptr) return;
  // Every statement is owned and finalized by the operation that made it,
  // so the connection closes at once.
  sqlite3_close(db_);
  db_ = nullptr;
}

void GeoPackageFormat::DB::RaiseSql() const { ParseFailed(kSqlError + ErrorText(db_)); }

// Runs every statement in the text, as the schema script needs, and discards any rows.
void GeoPackageFormat::DB::Exec(const std::string& sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(Handle(), sql.c_str(), nullptr, nullptr, &error);
  if (rc == SQLITE_OK) return;
  // The message was allocated by SQLite, so it is copied before sqlite3_free releases it, and
  // freed before the throw.
  std::string detail = error != nullptr ? error : "exec failed";
  sqlite3_free(error);
  ParseFailed(kSqlError + detail);
}

// Compiles the first statement of the text only, since no tail pointer is asked for.
GeoPackageFormat::Statement GeoPackageFormat::DB::Prepare(const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(Handle(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  // Owned before the check, so the throw below cannot leak it. A text without a statement compiles
  // successfully to null, which counts as a failure as well.
  Statement statement(raw);
  if (rc != SQLITE_OK || !statement) RaiseSql();
  return statement;
}

// Steps through the result and hands each row to the callback. Both vectors passed to it are
// reused for the next row, so a callback must copy what it wants to keep. If the callback throws,
// unwinding finalizes the statement.
void GeoPackageFormat::DB::Query(const std::string& sql, const RowCallback& onRow) {
  Statement statement = Prepare(sql);
  sqlite3_stmt* st = statement.get();
  const int count = sqlite3_column_count(st);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // SQLite gives a null name when it runs out of memory.
    const char* name = sqlite3_column_name(st, i);
    names.emplace_back(name != nullptr ? name : "");
  }
  std::vector<Value> values(static_cast<std::size_t>(count));
  for (;;) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) {
      // A damaged page or an I/O error must not pass for the end of a table.
      const std::string message = ErrorText(db_);
      // The message was copied above because finalizing is another call on the connection and may
      // change the stored error.
      statement.reset();
      ParseFailed(kSqlError + message);
    }
    for (int i = 0; i < count; ++i) {
      Value& v = values[static_cast<std::size_t>(i)];
      // SQLite types each value and not each column, so the same column may hold an integer in one
      // row and text in the next. The type is asked before the value is fetched, because fetching
      // may convert it.
      switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
          v = static_cast<std::int64_t>(sqlite3_column_int64(st, i));
          break;
        case SQLITE_FLOAT:
          v = sqlite3_column_double(st, i);
          break;
        case SQLITE_TEXT: {
          // The text is fetched before its length: fetching may convert the encoding, and the
          // length must be that of the converted bytes. Passing the length on keeps any zero bytes
          // inside the text.
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
          const int length = sqlite3_column_bytes(st, i);
          // Assigned in place, so that a column keeps its buffer from row to row.
          if (auto* held = std::get_if<std::string>(&v)) {
            held->assign(text != nullptr ? text : "", text != nullptr ? static_cast<std::size_t>(length) : 0);
          } else {
            v = text != nullptr ? std::string(text, static_cast<std::size_t>(length)) : std::string();
          }
          break;
        }
        case SQLITE_BLOB: {
          const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, i));
          const int length = sqlite3_column_bytes(st, i);
          // SQLite returns a null pointer for a blob of no bytes. Both ends are then null and the
          // result is an empty byte array, which stays distinct from NULL, held as monostate.
          const std::uint8_t* end = data != nullptr ? data + length : data;
          if (auto* held = std::get_if<support::Bytes>(&v)) {
            held->assign(data, end);
          } else {
            v = support::Bytes(data, end);
          }
          break;
        }
        default:
          v = std::monostate{};
          break;
      }
    }
    onRow(names, values);
  }
}

// Compiles for a single row. Write's row loop uses the other overload, so that one compiled
// statement serves a whole table.
void GeoPackageFormat::DB::Insert(const std::string& sql, const std::vector<Value>& values) {
  Statement statement = Prepare(sql);
  Insert(statement.get(), values);
}

// Binds the values by position and runs the statement once. Text and blobs are bound without a
// copy (SQLITE_STATIC), so the values must live until the step is done. Clearing first means that
// a list shorter than the parameters leaves the rest NULL and does not repeat the previous row.
void GeoPackageFormat::DB::Insert(sqlite3_stmt* st, const std::vector<Value>& values) {
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  static const std::uint8_t kNoBytes = 0;  // a blob of no bytes still needs a pointer, else it binds NULL
  // SQLite counts parameters from 1.
  int k = 1;
  for (const Value& value : values) {
    int rc = SQLITE_OK;
    if (const auto* text = std::get_if<std::string>(&value)) {
      rc = sqlite3_bind_text64(st, k, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
    } else if (const auto* real = std::get_if<double>(&value)) {
      rc = sqlite3_bind_double(st, k, *real);
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
      rc = sqlite3_bind_int64(st, k, *integer);
    } else if (const auto* bytes = std::get_if<support::Bytes>(&value)) {
      rc = sqlite3_bind_blob64(st, k, bytes->empty() ? &kNoBytes : bytes->data(), bytes->size(), SQLITE_STATIC);
    } else {
      rc = sqlite3_bind_null(st, k);
    }
    if (rc != SQLITE_OK) RaiseSql();
    ++k;
  }
  const int rc = sqlite3_step(st);
  if (rc != SQLITE_DONE) {
    // Copied before the reset, which is a further call on the same connection.
    const std::string message = ErrorText(db_);
    sqlite3_reset(st);
    ParseFailed(kSqlError + message);
  }
  sqlite3_reset(st);
}

// ---------------------------------------------------------------------------
// Temporary file

std::string GeoPackageFormat::TempPath(const std::string& extension) {
  // Sixteen random bytes make the name hard to guess and a clash with an existing file very
  // unlikely; a failing generator is an error, not a reason for a weaker name.
  std::array<unsigned char, 16> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    ParseFailed(std::string(kCannotOpen) + "random bytes unavailable）");
  }
  // Keeps the low four bits and sets the high ones to 4: 0xAB becomes 0x4B. The next line keeps
  // six bits in the same way, so 0xFF becomes 0xBF.
  random[6] = static_cast<unsigned char>((random[6] & 0x0F) | 0x40);  // version 4
  random[8] = static_cast<unsigned char>((random[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string guid;
  for (std::size_t i = 0; i < random.size(); ++i) {
    // A dash before bytes 4, 6, 8 and 10 gives groups of 8, 4, 4, 4 and 12 hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) guid += '-';
    guid += kHex[random[i] >> 4];
    guid += kHex[random[i] & 0x0F];
  }
  std::string folder = support::TemporaryFolder();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + "qrnv_" + guid + extension;
}

void GeoPackageFormat::TryDelete(const std::string& path) noexcept {
  // Besides the database itself, SQLite may leave a rollback journal, a write-ahead log and its
  // shared-memory file under these suffixes. Names that do not exist are simply passed over.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    (void)::unlink((path + suffix).c_str());
  }
}

void GeoPackageFormat::CreateTemporaryCopy(const std::string& path, support::BytesView bytes) {
  // Exclusive and without following links: the name is ours alone, and only
  // its owner may read the copy of the user's data.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Takes the error number as an argument because the close and unlink calls made before it may
  // overwrite errno. It throws, so nothing after a call to it runs.
  auto fail = [](int error) { ParseFailed(kCannotOpen + std::error_code(error, std::system_category()).message() + "）"); };
  if (fd < 0) fail(errno);
  std::size_t done = 0;
  // One write may take fewer bytes than offered, so the loop goes on from where the last one
  // ended. No bytes at all skip it and leave an empty file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal came before anything was written; the same piece is offered again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of zero sets no errno, so a general I/O error stands in for it.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(path.c_str());
      fail(error);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on closing, so this result counts as well and the
  // incomplete file is removed.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    fail(error);
  }
}

namespace {

// A new private temporary file holding the bytes, deleted with its side files
// when the scope ends. Nothing is deleted when it could not be made: the name
// may then belong to someone else.
class OwnedTemporary {
 public:
  // If creating the file throws, the object was never complete and its destructor does not run.
  // That is what keeps a file of the same name that was already there.
  explicit OwnedTemporary(support::BytesView bytes)
      : path_(GeoPackageFormat::Testing::FixedTempPath.empty() ? GeoPackageFormat::TempPath(".gpkg")
                                                               : GeoPackageFormat::Testing::FixedTempPath) {
    GeoPackageFormat::CreateTemporaryCopy(path_, bytes);
  }
  ~OwnedTemporary() { GeoPackageFormat::TryDelete(path_); }
  // A copy would delete the file while the other object still uses it.
  OwnedTemporary(const OwnedTemporary&) = delete;
  OwnedTemporary& operator=(const OwnedTemporary&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Byte cursor and sink

std::optional<std::uint8_t> GeoPackageFormat::Reader::U8() {
  // A read with too few bytes left gives none and does not move the position; the other reads
  // below behave alike.
  if (Remaining() < 1) return std::nullopt;
  return bytes_[position_++];
}

// Built byte by byte, so neither the byte order nor the alignment rules of the machine matter. The
// bytes 01 00 00 00 give 1 in little-endian order and 16,777,216 in big-endian order. LittleEndian
// affects the values read after it is set.
std::optional<std::uint32_t> GeoPackageFormat::Reader::U32() {
  if (Remaining() < 4) return std::nullopt;
  const std::uint8_t* p = bytes_.data() + position_;
  position_ += 4;
  if (LittleEndian) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  return static_cast<std::uint32_t>(p[3]) | static_cast<std::uint32_t>(p[2]) << 8 |
         static_cast<std::uint32_t>(p[1]) << 16 | static_cast<std::uint32_t>(p[0]) << 24;
}

std::optional<double> GeoPackageFormat::Reader::F64() {
  if (Remaining() < 8) return std::nullopt;
  const std::uint8_t* p = bytes_.data() + position_;
  position_ += 8;
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) {
    // The first byte is shifted by 0 in little-endian order and by 56 in big-endian order.
    const int shift = LittleEndian ? 8 * i : 8 * (7 - i);
    bits |= static_cast<std::uint64_t>(p[i]) << shift;
  }
  return std::bit_cast<double>(bits);
}

// The writer knows little-endian order only. This must agree with the flags byte in
// GeoPackageBinary and with the order byte that BodyWriter::Type writes.
void GeoPackageFormat::Writer::U32(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) Bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void GeoPackageFormat::Writer::F64(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) Bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// ---------------------------------------------------------------------------
// Reading geometry

std::optional<GeoPackageFormat::GeometryList> GeoPackageFormat::ParseGeoPackageBinary(support::BytesView blob,
                                                                                      bool projected) {
  // Walks the blob header in order, since the flags decide how the later parts are read and how
  // long they are, and then passes the same cursor to ParseWkb. Any header it does not accept
  // gives none, which ReadFrom counts as a skipped row.
  Reader cursor(blob);
  const auto g = cursor.U8();
  const auto p = cursor.U8();
  if (!g || !p || *g != 'G' || *p != 'P') return std::nullopt;
  if (!cursor.U8()) return std::nullopt;  // version, ignored
  const auto flags = cursor.U8();
  if (!flags) return std::nullopt;
  // Holds for the header alone. ParseWkb sets the order again from the first byte of each
  // geometry.
  cursor.LittleEndian = (*flags & 0x01) != 0;
  // An extended geometry type is marked by this bit; its body need not be WKB, so it is refused.
  if ((*flags & 0x20) != 0) return std::nullopt;
  if (!cursor.U32()) return std::nullopt;  // srs_id, not used
  // Bits 1 to 3 select the envelope. Flags of 0x03 mean little-endian with kind 1: four values, so
  // 32 bytes are skipped and the WKB starts at byte 40. Kinds above 4 have no entry in the table
  // and are refused before the lookup.
  const int envelopeKind = (*flags >> 1) & 0x07;
  static constexpr std::array<std::size_t, 5> kEnvelopeValues{0, 4, 6, 6, 8};
  if (envelopeKind > 4) return std::nullopt;
  // The stored envelope is not used for anything; it is stepped over to reach the body.
  cursor.Skip(8 * kEnvelopeValues[static_cast<std::size_t>(envelopeKind)]);
  // A blob marked as empty gives none, so its row counts as skipped.
  if ((*flags & 0x10) != 0) return std::nullopt;
  return ParseWkb(cursor, projected);
}

namespace {

struct Dimensions {
  bool Z = false;
  bool M = false;
  // 16 bytes for a flat point, 24 with Z or M, and 32 with both.
  std::size_t PointBytes() const { return 8 * (2 + (Z ? 1 : 0) + (M ? 1 : 0)); }
};

// WKB stores x before y. In a projected system the record's X takes the y value and its Y the x
// value; otherwise y is the latitude and x the longitude. VertexXyz makes the matching swap when
// writing, so a change to one needs the other.
std::optional<GeoPointRecord> ReadPoint(GeoPackageFormat::Reader& c, Dimensions dims, bool projected) {
  const auto x = c.F64();
  const auto y = c.F64();
  if (!x || !y) return std::nullopt;
  std::optional<double> z;
  if (dims.Z) {
    z = c.F64();
    if (!z) return std::nullopt;
  }
  // M has no place in the record but must still be read, or the next point would start eight bytes
  // too early.
  if (dims.M && !c.F64()) return std::nullopt;
  GeoPointRecord point;
  if (projected) {
    point.X = *y;
    point.Y = *x;
  } else {
    point.Lat = *y;
    point.Lon = *x;
  }
  // NaN marks a missing height within a geometry that has Z; the point is kept without one.
  if (z && !std::isnan(*z)) point.Height = *z;
  return point;
}

// A counted point list; the count is checked against the bytes left first.
std::optional<std::vector<GeoPointRecord>> ReadPoints(GeoPackageFormat::Reader& c, Dimensions dims, bool projected) {
  const auto count = c.U32();
  // Dividing avoids the overflow that multiplying the count could bring. With 40 bytes left and 16
  // per point, a count of 3 fails before the reserve, so a damaged count cannot claim gigabytes. A
  // count of zero passes and leaves the decision to the caller.
  if (!count || *count > c.Remaining() / dims.PointBytes()) return std::nullopt;
  std::vector<GeoPointRecord> points;
  points.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto point = ReadPoint(c, dims, projected);
    if (!point) return std::nullopt;
    points.push_back(std::move(*point));
  }
  return points;
}

// A member count; every member needs at least its byte order and type.
std::optional<std::uint32_t> MemberCount(GeoPackageFormat::Reader& c) {
  const auto count = c.U32();
  // With 12 bytes left at most 2 members can follow. Zero members are allowed.
  if (!count || *count > c.Remaining() / 5) return std::nullopt;
  return count;
}

}  // namespace

// Reads one geometry and leaves the cursor right behind it, which lets the members of a
// multi-geometry or collection be read one after another by recursion. A failure at any depth
// fails the whole. Apart from collections, a success gives exactly one geometry.
std::optional<GeoPackageFormat::GeometryList> GeoPackageFormat::ParseWkb(Reader& c, bool projected, int depth) {
  // Collections nest without a bound in the format; a cut-off keeps the
  // recursion off the end of the stack.
  if (depth > kMaxWkbDepth) return std::nullopt;
  const auto order = c.U8();
  if (!order) return std::nullopt;
  // Anything but 1 counts as big-endian. A member sets its own order and does not restore the
  // outer one; this works because an outer geometry reads nothing of its own after its members.
  c.LittleEndian = *order == 1;
  const auto type = c.U32();
  if (!type) return std::nullopt;
  // Z and M can be marked in two ways, and both are accepted: by the high bits here, or by the
  // thousands of the type number below. 0x80000001 is a point with Z, and so is 1001.
  Dimensions dims{(*type & 0x80000000u) != 0, (*type & 0x40000000u) != 0};
  if ((*type & 0x20000000u) != 0 && !c.U32()) return std::nullopt;  // SRID, ignored
  // Clears the top four bits, which leaves the type number with its thousands.
  const std::uint32_t base = *type & 0x0FFFFFFFu;
  const std::uint32_t digit = base / 1000;
  if (digit > 3) return std::nullopt;
  if (digit == 1 || digit == 3) dims.Z = true;
  if (digit == 2 || digit == 3) dims.M = true;
  // For type 3002 the digit is 3, giving Z and M, and the code is 2, a line.
  const std::uint32_t code = base - 1000 * digit;

  GeometryList result;
  switch (code) {
    case 1: {
      auto point = ReadPoint(c, dims, projected);
      if (!point) return std::nullopt;
      result.push_back(Geometry::Point(std::move(*point)));
      return result;
    }
    case 2: {
      auto points = ReadPoints(c, dims, projected);
      // A line needs two points; a shorter one is refused rather than kept as a point.
      if (!points || points->size() < 2) return std::nullopt;
      result.push_back(Geometry::Line(std::move(*points)));
      return result;
    }
    case 3: {
      const auto rings = c.U32();
      // Each ring has at least its four-byte count, which bounds the number of rings by the bytes
      // left.
      if (!rings || *rings == 0 || *rings > c.Remaining() / 4) return std::nullopt;
      std::vector<GeoPointRecord> outer;
      std::vector<std::vector<GeoPointRecord>> holes;
      for (std::uint32_t i = 0; i < *rings; ++i) {
        auto ring = ReadPoints(c, dims, projected);
        if (!ring) return std::nullopt;
        if (i == 0) {
          // Without a usable outer ring there is no polygon. A hole with fewer than three points
          // is read all the same, to move the cursor past it, and then left out.
          if (ring->size() <= 2) return std::nullopt;
          outer = std::move(*ring);
        } else if (ring->size() > 2) {
          holes.push_back(std::move(*ring));
        }
      }
      result.push_back(Geometry::Polygon(std::move(outer), std::move(holes)));
      return result;
    }
    case 4:
    case 5:
    case 6: {
      const auto count = MemberCount(c);
      if (!count) return std::nullopt;
      static constexpr std::array<geodata::GeometryKind, 3> kMemberKind{
          geodata::GeometryKind::Point, geodata::GeometryKind::Line, geodata::GeometryKind::Polygon};
      // Codes 4, 5 and 6 map to indexes 0, 1 and 2, the kind each member must have.
      const geodata::GeometryKind memberKind = kMemberKind[code - 4];
      std::vector<GeoPointRecord> points;
      std::vector<std::vector<GeoPointRecord>> lines;
      std::vector<geodata::PolygonRings<GeoPointRecord>> polygons;
      for (std::uint32_t i = 0; i < *count; ++i) {
        auto member = ParseWkb(c, projected, depth + 1);
        // One member that is unreadable or of another kind refuses the whole geometry. The test
        // for an empty list comes first because front needs an element.
        if (!member || member->empty() || member->front().Kind != memberKind) return std::nullopt;
        Geometry& first = member->front();
        if (code == 4) {
          points.push_back(std::move(first.Coordinates.front()));
        } else if (code == 5) {
          lines.push_back(std::move(first.Coordinates));
        } else {
          polygons.push_back(std::move(first.Polygons.front()));
        }
      }
      if (code == 4) result.push_back(Geometry::MultiPoint(std::move(points)));
      if (code == 5) result.push_back(Geometry::MultiLine(std::move(lines)));
      if (code == 6) result.push_back(Geometry::MultiPolygon(std::move(polygons)));
      return result;
    }
    case 7: {
      const auto count = MemberCount(c);
      if (!count) return std::nullopt;
      for (std::uint32_t i = 0; i < *count; ++i) {
        auto member = ParseWkb(c, projected, depth + 1);
        if (!member) return std::nullopt;
        // Nested collections are flattened: a point beside a collection of a line and a polygon
        // gives three geometries. A collection without members gives an empty list and not none,
        // so ReadFrom makes no feature of it and counts no skip either.
        for (auto& g : *member) result.push_back(std::move(g));
      }
      return result;
    }
    default:
      return std::nullopt;
  }
}

// ---------------------------------------------------------------------------
// Writing geometry

namespace {

// A vertex in WKB axis order, whatever the order of the values it came from.
struct Xyz {
  double X = 0;
  double Y = 0;
  std::optional<double> Z;
};

// Picks the converted value for the target system. None when that conversion is absent or lacks x
// or y, while a missing height leaves just Z empty. GeoPackageBinary relies on this difference: no
// x or y refuses the geometry, no height makes it flat.
std::optional<Xyz> VertexXyz(const geodata::ConvertedPoint& vertex, std::size_t targetIndex, bool projected) {
  if (targetIndex >= vertex.Values.size() || !vertex.Values[targetIndex]) return std::nullopt;
  const geodata::CoordinateValue& value = *vertex.Values[targetIndex];
  const auto& x = projected ? value.Y : value.Longitude;
  const auto& y = projected ? value.X : value.Latitude;
  if (!x || !y) return std::nullopt;
  return Xyz{*x, *y, value.OrthometricHeight()};
}

// Writes WKB bodies into out. It looks up coordinates without checking, so every vertex must
// already be known to have x and y, and a height too when Z is written; the first pass of
// GeoPackageBinary establishes that.
class BodyWriter {
 public:
  BodyWriter(std::size_t targetIndex, bool projected, bool withZ)
      : target_(targetIndex), projected_(projected), withZ_(withZ) {}

  void Type(std::uint32_t code) {
    // The byte 1 announces little-endian order, the only one the writer produces. A type with Z is
    // raised by 1000, so a polygon becomes 1003.
    out.Byte(1);
    out.U32(code + (withZ_ ? 1000 : 0));
  }
  void Point(const geodata::ConvertedPoint& vertex) {
    const Xyz p = *VertexXyz(vertex, target_, projected_);
    out.F64(p.X);
    out.F64(p.Y);
    if (withZ_) out.F64(*p.Z);
  }
  void Line(const std::vector<geodata::ConvertedPoint>& line) {
    out.U32(static_cast<std::uint32_t>(line.size()));
    for (const auto& v : line) Point(v);
  }
  // A ring written closed: the first vertex repeated when the last differs in x or y.
  void Ring(const std::vector<geodata::ConvertedPoint>& ring) {
    bool close = false;
    if (!ring.empty()) {
      const Xyz first = *VertexXyz(ring.front(), target_, projected_);
      const Xyz last = *VertexXyz(ring.back(), target_, projected_);
      close = first.X != last.X || first.Y != last.Y;
    }
    // The count comes before the points, so closing is decided first. Corners A, B, C are counted
    // as 4 and written A, B, C, A; a ring given as A, B, C, A stays at 4.
    out.U32(static_cast<std::uint32_t>(ring.size() + (close ? 1 : 0)));
    for (const auto& v : ring) Point(v);
    if (close) Point(ring.front());
  }
  void Polygon(const geodata::PolygonRings<geodata::ConvertedPoint>& rings) {
    // Starts at 1 for the outer ring. The count is written before the rings, so this loop and the
    // writing loop below must leave out the same holes.
    std::size_t kept = 1;
    for (const auto& hole : rings.Holes) kept += hole.size() >= 3 ? 1 : 0;
    out.U32(static_cast<std::uint32_t>(kept));
    Ring(rings.Outer);
    for (const auto& hole : rings.Holes) {
      if (hole.size() >= 3) Ring(hole);
    }
  }

  // Public, so that GeoPackageBinary can write member counts between the calls.
  GeoPackageFormat::Writer out;

 private:
  std::size_t target_;
  bool projected_;
  bool withZ_;
};

}  // namespace

std::optional<GeoPackageFormat::EncodedGeometry> GeoPackageFormat::GeoPackageBinary(
    const geodata::Geometry<geodata::ConvertedPoint>& geometry, std::size_t targetIndex, std::int32_t srsId,
    bool projected) {
  // The first pass checks all vertices before any byte is written. One vertex without x or y
  // refuses the whole geometry, and one without a height makes the whole geometry flat, because
  // the type number covers all its points.
  bool complete = true;
  bool allZ = true;
  std::size_t count = 0;
  // Starts inside out, so the first vertex sets all four sides.
  Envelope box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  geometry.ForEachVertex([&](const geodata::ConvertedPoint& vertex) {
    const auto p = VertexXyz(vertex, targetIndex, projected);
    if (!p) {
      complete = false;
      return;
    }
    ++count;
    allZ = allZ && p->Z.has_value();
    box.MinX = std::min(box.MinX, p->X);
    box.MaxX = std::max(box.MaxX, p->X);
    box.MinY = std::min(box.MinY, p->Y);
    box.MaxY = std::max(box.MaxY, p->Y);
  });
  if (!complete || count == 0) return std::nullopt;

  BodyWriter body(targetIndex, projected, allZ);
  using geodata::GeometryKind;
  switch (geometry.Kind) {
    case GeometryKind::Point:
      // A single geometry that is too short is refused. The multi kinds below drop their short
      // parts and are refused only when no part remains.
      if (geometry.Coordinates.empty()) return std::nullopt;
      body.Type(1);
      body.Point(geometry.Coordinates.front());
      break;
    case GeometryKind::MultiPoint:
      body.Type(4);
      body.out.U32(static_cast<std::uint32_t>(geometry.Coordinates.size()));
      // Every member repeats its own order byte and type, which is what ParseWkb expects of a
      // member.
      for (const auto& v : geometry.Coordinates) {
        body.Type(1);
        body.Point(v);
      }
      break;
    case GeometryKind::Line:
      if (geometry.Coordinates.size() < 2) return std::nullopt;
      body.Type(2);
      body.Line(geometry.Coordinates);
      break;
    case GeometryKind::MultiLine: {
      // The count is written before the lines, so its condition must match the one that skips
      // lines in the loop below; the polygons follow the same pattern.
      const auto kept = std::count_if(geometry.Lines.begin(), geometry.Lines.end(),
                                      [](const auto& line) { return line.size() >= 2; });
      if (kept == 0) return std::nullopt;
      body.Type(5);
      body.out.U32(static_cast<std::uint32_t>(kept));
      for (const auto& line : geometry.Lines) {
        if (line.size() < 2) continue;
        body.Type(2);
        body.Line(line);
      }
      break;
    }
    case GeometryKind::Polygon:
      if (geometry.Polygons.empty() || geometry.Polygons.front().Outer.size() < 3) return std::nullopt;
      body.Type(3);
      body.Polygon(geometry.Polygons.front());
      break;
    case GeometryKind::MultiPolygon: {
      const auto kept = std::count_if(geometry.Polygons.begin(), geometry.Polygons.end(),
                                      [](const auto& rings) { return rings.Outer.size() >= 3; });
      if (kept == 0) return std::nullopt;
      body.Type(6);
      body.out.U32(static_cast<std::uint32_t>(kept));
      for (const auto& rings : geometry.Polygons) {
        if (rings.Outer.size() < 3) continue;
        body.Type(3);
        body.Polygon(rings);
      }
      break;
    }
    default:
      return std::nullopt;
  }

  const bool isPoint = geometry.Kind == GeometryKind::Point;
  Writer header;
  header.Byte('G');
  header.Byte('P');
  header.Byte(0);
  // Flags 1 is little-endian without an envelope; 3 adds envelope kind 1, four values. A single
  // point goes without, since its box would just repeat its coordinates. A flat point thus takes 8
  // + 5 + 16 = 29 bytes.
  header.Byte(isPoint ? 1 : 3);
  header.U32(static_cast<std::uint32_t>(srsId));
  if (!isPoint) {
    // The blob wants both x values and then both y values. The gpkg_contents row has another
    // order: min_x, min_y, max_x, max_y.
    header.F64(box.MinX);
    header.F64(box.MaxX);
    header.F64(box.MinY);
    header.F64(box.MaxY);
  }
  EncodedGeometry encoded;
  encoded.Blob = std::move(header.Bytes);
  encoded.Blob.insert(encoded.Blob.end(), body.out.Bytes.begin(), body.out.Bytes.end());
  encoded.HasZ = allZ;
  encoded.Box = box;
  return encoded;
}

// ---------------------------------------------------------------------------
// Attribute typing: numbers by their own grammar, never the locale.

namespace {

// One leading "+" dropped; "+-" is no number (from_chars takes the "-" alone).
std::string_view WithoutPlus(std::string_view text) {
  // Returning a lone plus makes both parsers below fail. Dropping it from "+-5" would leave "-5",
  // which they would take as a number.
  if (text.starts_with("+-")) return "+";
  return text.starts_with('+') ? text.substr(1) : text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Accepts an optional sign and digits, nothing else; the check comes first because from_chars
// would stop quietly at trailing text. A value beyond 64 bits gives none, so a column holding
// 9223372036854775808 can still become REAL.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
  const std::string_view body = WithoutPlus(text);
  const std::size_t start = !body.empty() && body.front() == '-' ? 1 : 0;
  if (body.size() == start || !std::all_of(body.begin() + static_cast<std::ptrdiff_t>(start), body.end(), IsDigit)) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return value;
}

// Checks the whole text against a decimal grammar first, since from_chars alone would also take
// "inf" and "nan". Digits on either side of the point are enough: ".5" and "5." pass the check,
// while ".", "1e" and "1 " do not. A value out of range, such as 1e999, gives none.
std::optional<double> ParseReal(std::string_view text) {
  const std::string_view body = WithoutPlus(text);
  std::size_t i = !body.empty() && body.front() == '-' ? 1 : 0;
  std::size_t digits = 0;
  while (i < body.size() && IsDigit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && IsDigit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < body.size() && IsDigit(body[i])) ++i, ++exponent;
    if (exponent == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error != std::errc() || end != body.data() + body.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The column type of the non-empty texts seen so far, learnt one text at a
// time so that no column's texts are kept.
class ColumnTyper {
 public:
  // The integer and real flags only ever turn off, and the others only ever on, so the order of
  // the texts does not matter. "1" and "2.5" make REAL; a further "x" makes TEXT. An empty text is
  // no number and would force TEXT, so FamilySurvey leaves empty values out.
  void Add(std::string_view text) {
    any_ = true;
    keepsText_ = keepsText_ || GeoPackageFormat::KeepsText(text);
    integer_ = integer_ && ParseInteger(text).has_value();
    real_ = real_ && ParseReal(text).has_value();
  }
  std::string Type() const {
    // A column in which no text was seen is TEXT, and so is one where a number type would lose
    // leading zeros.
    if (!any_ || keepsText_) return "TEXT";
    if (integer_) return "INTEGER";
    return real_ ? "REAL" : "TEXT";
  }

 private:
  bool any_ = false;
  bool keepsText_ = false;
  bool integer_ = true;
  bool real_ = true;
};

}  // namespace

// Tells codes from numbers by a leading zero: "007" and "-05" keep their text, "0" and "0.5" may
// become numbers.
bool GeoPackageFormat::KeepsText(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return text.size() > 1 && text.front() == '0' && !text.starts_with("0.");
}

std::string GeoPackageFormat::SqlType(const std::vector<std::string>& texts) {
  ColumnTyper typer;
  for (const std::string& text : texts) typer.Add(text);
  return typer.Type();
}

// An empty text becomes NULL. A text that does not parse as the column's type is stored unchanged,
// which SQLite permits, so no value gets lost here.
GeoPackageFormat::Value GeoPackageFormat::TypedValue(const std::string& text, const std::string& sqlType) {
  if (text.empty()) return std::monostate{};
  if (sqlType == "INTEGER") {
    if (const auto value = ParseInteger(text)) return *value;
  } else if (sqlType == "REAL") {
    if (const auto value = ParseReal(text)) return *value;
  }
  return text;
}

// ---------------------------------------------------------------------------
// Reference description

std::string GeoPackageFormat::CoordRefJson(const CoordRef& ref) {
  // The strings are put in without escaping, so they must not contain quotes or backslashes.
  // CoordRefFromJson reads this form back from the description of a reference system.
  std::string text = "{\"datum\":\"";
  text += geodata::DatumExtensions::RawValue(ref.Datum);
  text += "\",\"zone\":\"";
  text += ref.Zone.StorageString();
  text += "\"}";
  return text;
}

std::optional<CoordRef> GeoPackageFormat::CoordRefFromJson(std::string_view text) {
  // Exceptions are switched off for this parse: a malformed text comes back as a discarded value,
  // because a description found in a file may hold anything.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto datum = doc.find("datum");
  const auto zone = doc.find("zone");
  if (datum == doc.end() || zone == doc.end() || !datum->is_string() || !zone->is_string()) return std::nullopt;
  const auto d = geodata::DatumExtensions::FromRawValue(datum->get_ref<const std::string&>());
  const auto z = geodata::Zone::FromStorageString(zone->get_ref<const std::string&>());
  // A datum or zone name that is not known gives none, and the caller turns to its next clue.
  if (!d || !z) return std::nullopt;
  return CoordRef(*d, *z);
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// Column names are lower-cased before they are compared with these lists, so the entries must be
// in lower case.
constexpr std::array<std::string_view, 7> kNameColumns{"name", "名称", "点名", "title", "label", "点名称", "名前"};
constexpr std::array<std::string_view, 3> kIdColumns{"fid", "id", "ogc_fid"};
// Write puts the first of these before the JSON; all of them are accepted on reading. The trailing
// space belongs to the prefix, so what follows is the JSON alone.
constexpr std::array<std::string_view, 3> kDescriptionPrefixes{"Tovrel CoordRef ", "JP-Plenvar Pro CoordRef ",
                                                               "PlenvarPro CoordRef "};

// Doubles each quote inside the name, so a"b becomes "a""b". Table names come from the file and
// cannot be bound as parameters, so every statement that uses one passes it through here.
std::string QuotedName(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

template <class T>
const T* As(const GeoPackageFormat::Value& v) {
  return std::get_if<T>(&v);
}

std::string TextOf(const GeoPackageFormat::Value& v) {
  // Anything that is not text, NULL included, counts as empty.
  const auto* text = As<std::string>(v);
  return text != nullptr ? *text : std::string();
}

std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The attribute text of a column value; none for NULL.
std::optional<std::string> AttributeText(const GeoPackageFormat::Value& v) {
  if (const auto* integer = As<std::int64_t>(v)) return std::to_string(*integer);
  if (const auto* real = As<double>(v)) return GeoPackageFormat::ShortestDescription(*real);
  if (const auto* text = As<std::string>(v)) return *text;
  // The content of a blob does not become an attribute; its size is all that is shown.
  if (const auto* bytes = As<support::Bytes>(v)) return "<blob " + std::to_string(bytes->size()) + " bytes>";
  return std::nullopt;
}

}  // namespace

std::string GeoPackageFormat::ShortestDescription(double value) {
  // JSON has no form for these values, so they are named before the JSON number formatter is used.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return support::JsonOutValue::FormatDouble(value);
}

// Tries the clues in turn: the EPSG code of the organization, the description written by this
// class, the srs_id taken as an EPSG code, and last the WKT definition. A clue that leads nowhere
// falls through to the next one.
std::optional<CoordRef> GeoPackageFormat::CoordRefFor(const SRS& srs) {
  if (support::ToUpperInvariant(srs.Organization) == "EPSG") {
    if (auto ref = geodata::CrsWkt::CoordRefFromEpsg(srs.OrganizationCoordsysId)) return ref;
  }
  for (const std::string_view prefix : kDescriptionPrefixes) {
    if (!std::string_view(srs.Description).starts_with(prefix)) continue;
    auto ref = CoordRefFromJson(std::string_view(srs.Description).substr(prefix.size()));
    if (ref && ref->IsValidCombination()) return ref;
    // No prefix is the start of another, so after one match the others need not be tried.
    break;
  }
  // The format reserves 0 and -1 for undefined systems, so they must not be looked up as codes.
  if (srs.SrsId > 0) {
    if (auto ref = geodata::CrsWkt::CoordRefFromEpsg(srs.SrsId)) return ref;
  }
  if (!srs.Definition.empty()) return geodata::CrsWkt::CoordRefFromWkt(srs.Definition);
  return std::nullopt;
}

geodata::GeoFeatureSet GeoPackageFormat::Read(support::BytesView bytes) {
  static constexpr std::string_view kMagic = "SQLite format 3";
  // The database header begins with 16 bytes: these 15 characters and a zero byte. Bytes that
  // cannot be a database are refused here, before a file is made.
  if (bytes.size() < 16 || support::AsChars(bytes.first(kMagic.size())) != kMagic) {
    ParseFailed("GeoPackage（SQLite）ではありません");
  }
  // Declared before the database, so that the file goes after the connection closed.
  const OwnedTemporary file(bytes);
  DB db(file.Path(), true);
  if (Testing::OnTemporaryOpen) Testing::OnTemporaryOpen(file.Path(), db.Handle());
  geodata::GeoFeatureSet set = ReadFrom(db);
  db.Close();
  return set;
}

geodata::GeoFeatureSet GeoPackageFormat::ReadFrom(DB& db) {
  // Loaded before the tables, because the parsing of each geometry depends on whether its system
  // is projected.
  std::map<std::int32_t, SRS> references;
  db.Query("SELECT srs_id, srs_name, organization, organization_coordsys_id, definition, description "
           "FROM gpkg_spatial_ref_sys",
           [&](const std::vector<std::string>&, const std::vector<Value>& row) {
             const auto* id = As<std::int64_t>(row[0]);
             if (id == nullptr) return;
             SRS srs;
             srs.SrsId = static_cast<std::int32_t>(*id);
             srs.SrsName = TextOf(row[1]);
             srs.Organization = TextOf(row[2]);
             const auto* coordsys = As<std::int64_t>(row[3]);
             // Stands for a missing code; DeclaredRefSource then shows the organization without a
             // number.
             srs.OrganizationCoordsysId = coordsys != nullptr ? static_cast<std::int32_t>(*coordsys) : -1;
             srs.Definition = TextOf(row[4]);
             srs.Description = TextOf(row[5]);
             srs.Ref = CoordRefFor(srs);
             references[srs.SrsId] = std::move(srs);
           });

  std::vector<Table> tables;
  // The join leaves out tables without a geometry column. The ordering matters beyond looks: it
  // fixes the order of the features and which table's system becomes the declared one.
  db.Query("SELECT c.table_name, g.column_name, c.srs_id, g.geometry_type_name\n"
           "FROM gpkg_contents c JOIN gpkg_geometry_columns g ON c.table_name = g.table_name\n"
           "WHERE c.data_type = 'features' ORDER BY c.table_name",
           [&](const std::vector<std::string>&, const std::vector<Value>& row) {
             const auto* name = As<std::string>(row[0]);
             const auto* column = As<std::string>(row[1]);
             if (name == nullptr || column == nullptr) return;
             const auto* srsId = As<std::int64_t>(row[2]);
             // A missing srs_id is looked up as -1.
             tables.push_back(Table{*name, *column, srsId != nullptr ? static_cast<std::int32_t>(*srsId) : -1,
                                    TextOf(row[3])});
           });
  if (tables.empty()) ParseFailed("GeoPackage に地物テーブル（gpkg_contents の features）がありません");

  std::vector<geodata::GeoFeatureRecord> features;
  std::int32_t skipped = 0;
  std::vector<std::int32_t> usedSrsIds;
  std::vector<std::string> undecided;

  for (const Table& table : tables) {
    const auto found = references.find(table.SrsId);
    const SRS* srs = found != references.end() ? &found->second : nullptr;
    // A table whose system is unknown is read as longitude and latitude, and is listed as
    // undecided further down.
    const bool projected = srs != nullptr && srs->Ref && srs->Ref->Zone.IsProjected();
    // Keeps the ids in order of first use; the first one with a known system becomes the declared
    // system.
    if (std::find(usedSrsIds.begin(), usedSrsIds.end(), table.SrsId) == usedSrsIds.end()) {
      usedSrsIds.push_back(table.SrsId);
    }

    // What each column is, worked out once per table.
    std::vector<char> isGeometry;
    std::vector<char> isId;
    std::vector<char> isName;
    db.Query("SELECT * FROM " + QuotedName(table.Name),
             [&](const std::vector<std::string>& names, const std::vector<Value>& row) {
               // The names arrive with the first row, so the flags are worked out there; the
               // vectors are empty until then, which makes the sizes differ once. The geometry
               // column must match exactly, the others regardless of case.
               if (isGeometry.size() != names.size()) {
                 isGeometry.assign(names.size(), 0);
                 isId.assign(names.size(), 0);
                 isName.assign(names.size(), 0);
                 for (std::size_t i = 0; i < names.size(); ++i) {
                   const std::string lower = support::ToLowerInvariant(names[i]);
                   isGeometry[i] = names[i] == table.GeomColumn;
                   isId[i] = std::find(kIdColumns.begin(), kIdColumns.end(), lower) != kIdColumns.end();
                   isName[i] = std::find(kNameColumns.begin(), kNameColumns.end(), lower) != kNameColumns.end();
                 }
               }
               geodata::AttributeMap attributes;
               const support::Bytes* blob = nullptr;
               std::string identifier;
               std::string name;
               for (std::size_t i = 0; i < names.size(); ++i) {
                 if (isGeometry[i]) {
                   // Points into the row buffer, which holds good only until this callback
                   // returns.
                   blob = As<support::Bytes>(row[i]);
                   continue;
                 }
                 auto text = AttributeText(row[i]);
                 // A NULL makes no attribute, and it leaves the name or identifier open for a
                 // later column.
                 if (!text) continue;
                 // The first column with a non-empty value wins. The text stays an ordinary
                 // attribute as well, so it is copied here before the move below.
                 if (isId[i] && identifier.empty()) identifier = *text;
                 if (isName[i] && name.empty()) name = *text;
                 attributes.Set(names[i], std::move(*text));
               }
               std::optional<GeometryList> geometries;
               if (blob != nullptr && !blob->empty()) geometries = ParseGeoPackageBinary(*blob, projected);
               // A row with no blob, an empty one or one that cannot be read is counted and left
               // out; the remaining rows are still read.
               if (!geometries) {
                 ++skipped;
                 return;
               }
               std::string baseName = name;
               if (baseName.empty()) {
                 // In a table "roads" a row with id 7 becomes "roads_7". Without an id the number
                 // is that of the next feature, counted over all tables and without the skipped
                 // rows.
                 baseName = table.Name + "_" +
                            (identifier.empty() ? std::to_string(features.size() + 1) : identifier);
               }
               for (std::size_t k = 0; k < geometries->size(); ++k) {
                 std::string featureName =
                     geometries->size() == 1 ? baseName : baseName + "(" + std::to_string(k + 1) + ")";
                 Geometry& geometry = (*geometries)[k];
                 // For a single point, the point record carries the name and attributes too, not
                 // just the feature.
                 if (geometry.Kind == geodata::GeometryKind::Point && !geometry.Coordinates.empty()) {
                   geometry.Coordinates.front().Name = featureName;
                   geometry.Coordinates.front().Attributes = attributes;
                 }
                 // All but the last feature of the row copy the attributes; the last one may take
                 // them over.
                 const bool last = k + 1 == geometries->size();
                 features.emplace_back(std::move(geometry), std::move(featureName),
                                       last ? std::move(attributes) : attributes, table.Name);
               }
             });

    if (srs == nullptr || !srs->Ref) {
      undecided.push_back(table.Name + ": srs_id " + std::to_string(table.SrsId) + "（" +
                          (srs != nullptr ? srs->SrsName : std::string("未定義")) + "）");
    }
  }

  // Also reached when there were rows but all of them were skipped.
  if (features.empty()) throw GeoFileException(GeoFileErrorKind::NoPoints, "");

  geodata::GeoFeatureSet set;
  set.Features = std::move(features);
  set.SkippedCount = skipped;

  // Points into references, which is not changed any more from here on.
  std::vector<const SRS*> taken;
  for (const std::int32_t id : usedSrsIds) {
    const auto found = references.find(id);
    if (found != references.end() && found->second.Ref) taken.push_back(&found->second);
  }
  std::string note;
  if (!taken.empty()) {
    // One system is declared for the whole set. When the tables disagree, the note says so.
    const CoordRef declared = *taken.front()->Ref;
    set.DeclaredRef = declared;
    const SRS* source = *std::find_if(taken.begin(), taken.end(), [&](const SRS* s) { return *s->Ref == declared; });
    // Gives, for example, gpkg_spatial_ref_sys（EPSG:4326）.
    set.DeclaredRefSource = "gpkg_spatial_ref_sys（" + source->Organization +
                            (source->OrganizationCoordsysId >= 0
                                 ? ":" + std::to_string(source->OrganizationCoordsysId)
                                 : std::string()) +
                            "）";
    // Two srs_ids may describe the same system, so the systems are compared by Id and not by
    // srs_id.
    std::set<std::string> ids;
    std::vector<std::string> displayNames;
    for (const SRS* s : taken) {
      ids.insert(s->Ref->Id());
      displayNames.push_back(s->Ref->DisplayName());
    }
    if (ids.size() > 1) note = "テーブルごとに座標参照系が違います（" + Joined(displayNames, " / ") + "）。先頭の系で読みました";
    // Replaces the note on differing systems when both apply.
    if (!undecided.empty()) note = "座標参照系を判定できないテーブル: " + Joined(undecided, "、");
  } else {
    note = "座標参照系を判定できません: " + Joined(undecided, "、") + "。画面で選んでください";
  }

  std::vector<std::string> tableNames;
  for (const Table& table : tables) tableNames.push_back(table.Name);
  set.Summary = std::to_string(tables.size()) + "テーブル（" + Joined(tableNames, "・") + "）/ " + set.GeometrySummary();
  // Set as the last step, so a read that throws leaves the previous note in place. An empty note
  // means that every table had a known system and all agreed.
  LastReadNote = std::move(note);
  return set;
}

// ---------------------------------------------------------------------------
// Writing

std::string GeoPackageFormat::FamilyName(Family family) {
  // These are the names of the tables that Write creates, one per family.
  switch (family) {
    case Family::Points:
      return "points";
    case Family::Lines:
      return "lines";
    case Family::Polygons:
      return "polygons";
  }
  throw std::invalid_argument("GeoPackage family out of range");
}

// The names used in the geom column's type and in gpkg_geometry_columns. Write uses GEOMETRY
// instead when a table mixes kinds.
std::string GeoPackageFormat::WkbTypeName(geodata::GeometryKind kind) {
  using geodata::GeometryKind;
  switch (kind) {
    case GeometryKind::Point:
      return "POINT";
    case GeometryKind::MultiPoint:
      return "MULTIPOINT";
    case GeometryKind::Line:
      return "LINESTRING";
    case GeometryKind::MultiLine:
      return "MULTILINESTRING";
    case GeometryKind::Polygon:
      return "POLYGON";
    case GeometryKind::MultiPolygon:
      return "MULTIPOLYGON";
  }
  throw std::invalid_argument("geometry kind out of range");
}

// Makes an srs_id for a system without an EPSG code. A datum with the value 2 and the non-UTM zone
// 9 gives 90000 + 200 + 9 = 90209. A system that is not projected adds 0, as does an automatic
// zone that was not resolved.
std::int32_t GeoPackageFormat::QrnvSrsId(const CoordRef& ref, std::optional<std::int32_t> resolvedZone) {
  std::int32_t zonePart = 0;
  if (ref.Zone.IsProjected()) {
    const std::int32_t number = ref.Zone.IsAuto() ? resolvedZone.value_or(0) : ref.Zone.Number;
    zonePart = ref.Zone.IsUtm() ? number + 50 : number;
  }
  return 90000 + 100 * static_cast<std::int32_t>(ref.Datum) + zonePart;
}

namespace {

// The inserts into gpkg_spatial_ref_sys and gpkg_geometry_columns name no columns and rely on the
// order here, in which srs_name comes before srs_id. A change of the order must be made in both
// places.
constexpr const char* kSchema =
    "CREATE TABLE gpkg_spatial_ref_sys (\n"
    "  srs_name TEXT NOT NULL, srs_id INTEGER NOT NULL PRIMARY KEY, organization TEXT NOT NULL,\n"
    "  organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, description TEXT);\n"
    "CREATE TABLE gpkg_contents (\n"
    "  table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL, identifier TEXT UNIQUE, description TEXT "
    "DEFAULT '',\n"
    "  last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),\n"
    "  min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER,\n"
    "  CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id));\n"
    "CREATE TABLE gpkg_geometry_columns (\n"
    "  table_name TEXT NOT NULL, column_name TEXT NOT NULL, geometry_type_name TEXT NOT NULL,\n"
    "  srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL,\n"
    "  CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name),\n"
    "  CONSTRAINT uk_gc_table_name UNIQUE (table_name),\n"
    "  CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),\n"
    "  CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id));";

constexpr const char* kSrsInsert = "INSERT INTO gpkg_spatial_ref_sys VALUES (?,?,?,?,?,?)";

// The result selects the table and also serves as the index into Write's surveys.
GeoPackageFormat::Family FamilyOf(geodata::GeometryKind kind) {
  using geodata::GeometryKind;
  switch (kind) {
    case GeometryKind::Point:
    case GeometryKind::MultiPoint:
      return GeoPackageFormat::Family::Points;
    case GeometryKind::Line:
    case GeometryKind::MultiLine:
      return GeoPackageFormat::Family::Lines;
    default:
      return GeoPackageFormat::Family::Polygons;
  }
}

// "yyyy-MM-ddTHH:mm:ssZ" in UTC.
std::string Timestamp(std::chrono::system_clock::time_point at) {
  // Floor rounds towards the earlier day even before 1970, so the time of day below stays between
  // zero and 24 hours.
  const auto days = std::chrono::floor<std::chrono::days>(at);
  const std::chrono::year_month_day date{days};
  const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::seconds>(at - days)};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// A column name not yet taken (compared lower-cased), never "fid" or "geom".
std::string Unique(std::string name, std::string_view prefix, std::set<std::string>& taken) {
  // Double quotes become apostrophes before the name is checked for being taken, so names that
  // differ just in that are also told apart.
  std::replace(name.begin(), name.end(), '"', '\'');
  if (name.empty()) name = "col";
  const std::string base = std::string(prefix) + name;
  std::string candidate = base;
  for (int counter = 2;; ++counter) {
    // SQLite treats column names that differ in ASCII case as one, hence the lower-cased
    // comparison. With "name" taken, "Name" becomes "Name_2", then "Name_3". The result is entered
    // in taken, so one set must serve all columns of a table.
    const std::string lower = support::ToLowerInvariant(candidate);
    if (lower != "fid" && lower != "geom" && taken.insert(lower).second) return candidate;
    candidate = base + "_" + std::to_string(counter);
  }
}

support::Bytes ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  support::Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that could not be opened has its fail bit set but not the end-of-file bit, and is
  // reported here.
  if (!file.good() && !file.eof()) ParseFailed(std::string(kCannotOpen) + "read failed）");
  return bytes;
}

// The values of a column named "fid" (in any case) while every feature so far
// has a distinct whole number there.
struct FidColumn {
  // Once false it stays false, and the values gathered so far are dropped. While it is true,
  // Values has one entry per feature in order, and Write picks them by feature index.
  bool Valid = true;
  std::vector<std::int64_t> Values;
  std::set<std::int64_t> Distinct;

  void Add(const std::string* text) {
    if (!Valid) return;
    // Null means that the feature lacks the attribute, which spoils the column just as "1.5"
    // would. The values "5", "7", "5" fail at the third, because a primary key may not repeat.
    const auto number = text != nullptr ? ParseInteger(*text) : std::nullopt;
    if (number && Distinct.insert(*number).second) {
      Values.push_back(*number);
      return;
    }
    *this = FidColumn{false, {}, {}};
  }
};

// What the table of a family needs to know of its features before its first
// row, learnt one feature at a time: the records are not kept.
struct FamilySurvey {
  // Features added so far; while the first one is being added it is still zero, and the code below
  // depends on that.
  std::size_t Count = 0;
  // Keys in the order first seen, each feature's in ordinal order.
  std::vector<std::string> AttributeKeys;
  // The sets answer quickly whether a key is known, while the vectors keep the column order, which
  // a set alone would lose.
  std::set<std::string> SeenAttributes;
  std::vector<std::string> AnnotationKeys;
  std::set<std::string> SeenAnnotations;
  // "name" and "layer" keys with a value other than the feature's own name or layer.
  std::set<std::string> OwnDiffers;
  std::map<std::string, ColumnTyper> Typers;
  std::map<std::string, FidColumn> Fids;
  // Has a meaning only when Count is above zero.
  geodata::GeometryKind FirstKind = geodata::GeometryKind::Point;
  bool OneKind = true;

  // Must be called once per complete feature, in the order in which ForEachOfFamily later visits
  // them, because the fid values are matched to the rows by position.
  void Add(const geodata::ConversionResultSet& results, const geodata::ConvertedFeature& feature) {
    const geodata::GeoFeatureRecord& source = feature.Source;
    std::vector<std::string> keys;
    for (const auto& [key, value] : source.Attributes) {
      keys.push_back(key);
      // Empty values become NULL in the table and so say nothing about the type. A key with empty
      // values only gets no typer, and Write then makes its column TEXT.
      if (!value.empty()) Typers[key].Add(value);
      const std::string lower = support::ToLowerInvariant(key);
      if (lower == "name" || lower == "layer") {
        const std::string own = lower == "name" ? source.Name : source.Layer.value_or("");
        // A single differing value is enough to keep the column for the whole table.
        if (value != own) OwnDiffers.insert(key);
      }
      // A fid column first seen after the first feature misses a value.
      if (lower == "fid" && !Fids.contains(key)) Fids.emplace(key, FidColumn{Count == 0, {}, {}});
    }
    // Goes over all fid columns known so far, not just this feature's own keys, so that a feature
    // without the attribute is noticed.
    for (auto& [key, column] : Fids) column.Add(source.Attributes.Find(key));
    // Makes the column order independent of the order in which the attribute map is walked.
    std::sort(keys.begin(), keys.end(), support::OrdinalLess());
    for (auto& key : keys) {
      if (SeenAttributes.insert(key).second) AttributeKeys.push_back(std::move(key));
    }
    // Made again for each row rather than kept for every feature.
    for (const auto& [label, text] : results.Annotations(feature)) {
      if (SeenAnnotations.insert(label).second) AnnotationKeys.push_back(label);
    }
    if (Count == 0) FirstKind = feature.Geometry.Kind;
    OneKind = OneKind && feature.Geometry.Kind == FirstKind;
    // Counted last, since the tests for the first feature above need the count before this one.
    ++Count;
  }
};

// Calls f(feature, index) with each complete feature of the family in order,
// one at a time, index counting within the family.
template <class F>
void ForEachOfFamily(const geodata::ConversionResultSet& results, GeoPackageFormat::Family family, F&& f) {
  std::size_t index = 0;
  results.ForEachCompleteFeature([&](const geodata::ConvertedFeature& feature) {
    // The index also advances for features whose geometry cannot be encoded later, which keeps it
    // in step with both the blobs and the fid values.
    if (FamilyOf(feature.Geometry.Kind) == family) f(feature, index++);
  });
}

}  // namespace

support::Bytes GeoPackageFormat::Write(const geodata::ConversionResultSet& results,
                                       const geodata::FileWriteOptions& options) {
  if (results.OutputRefs.empty()) ParseFailed("出力座標系が指定されていません");
  // An index outside the list is moved to its nearest end: with three systems, -1 becomes 0 and 5
  // becomes 2. The list must not be empty here, which the check above ensures.
  const auto target = static_cast<std::size_t>(
      std::clamp<std::int64_t>(options.TargetRefIndex, 0, static_cast<std::int64_t>(results.OutputRefs.size()) - 1));
  const CoordRef ref = results.OutputRefs[target];

  // One walk learns the zones and each family's columns; the features are
  // made again for the rows, so a compact result is never made whole.
  std::set<std::int32_t> zones;
  std::array<FamilySurvey, 3> surveys;
  results.ForEachCompleteFeature([&](const geodata::ConvertedFeature& feature) {
    // An automatic zone is chosen for each vertex, so all vertices are asked which zones they
    // ended up in. Numbers of zero or below are not counted as zones.
    if (ref.Zone.IsAuto()) {
      feature.Geometry.ForEachVertex([&](const geodata::ConvertedPoint& vertex) {
        if (target < vertex.Values.size() && vertex.Values[target] && vertex.Values[target]->ZoneNumber > 0) {
          zones.insert(vertex.Values[target]->ZoneNumber);
        }
      });
    }
    // The family value is the index, so the three families must be numbered 0 to 2.
    surveys[static_cast<std::size_t>(FamilyOf(feature.Geometry.Kind))].Add(results, feature);
  });

  std::optional<std::int32_t> resolved;
  CoordRef described = ref;
  if (ref.Zone.IsAuto()) {
    // Also fails when no vertex has a zone, since then there is nothing to name the system by.
    if (zones.size() != 1) {
      std::string list;
      for (const std::int32_t zone : zones) list += (list.empty() ? "" : ", ") + std::to_string(zone);
      ParseFailed("GeoPackage は 1 ファイル 1 座標参照系です。系を自動にすると頂点ごとに系が変わる（[" + list +
                  "]）ので、系を固定してください");
    }
    resolved = *zones.begin();
    // The description stores the resolved zone, so that the file reads back as a definite system.
    // The lookups below still get the automatic reference along with the resolved number.
    described.Zone = ref.Zone.IsUtm() ? geodata::Zone::Utm(*resolved) : geodata::Zone::Jp(*resolved);
  }
  // The definition column may not be NULL, so a system without a WKT stops here, before any file
  // exists.
  const auto wkt = geodata::CrsWkt::Wkt(ref, resolved);
  if (!wkt) ParseFailed("出力座標系 " + ref.DisplayName() + " の WKT を作れません");
  const auto epsg = geodata::CrsWkt::Epsg(ref, resolved);
  const std::int32_t srsId = epsg.value_or(QrnvSrsId(ref, resolved));
  const std::string srsName = geodata::CrsWkt::Name(ref, resolved);
  const bool projected = ref.Zone.IsProjected();

  // SQLite takes an empty file as a new database. Making it first means that it is created
  // exclusively and with private permissions. Declared before the connection, it is deleted after
  // the connection has closed.
  const OwnedTemporary file({});
  DB db(file.Path(), false);
  if (Testing::OnTemporaryOpen) Testing::OnTemporaryOpen(file.Path(), db.Handle());
  // The file is ours until it is read back whole; a crash loses nothing that
  // flushing would have kept.
  db.Exec("PRAGMA synchronous = OFF;");
  // This and the next value are stored in the database header, where other programs look to
  // recognize the format and its version.
  db.Exec("PRAGMA application_id = 0x47504B47;");
  db.Exec("PRAGMA user_version = 10300;");
  db.Exec(kSchema);
  // The standard requires the two undefined systems and WGS 84 in every GeoPackage, even when no
  // table uses them.
  db.Insert(kSrsInsert, {std::string("Undefined cartesian SRS"), std::int64_t{-1}, std::string("NONE"),
                         std::int64_t{-1}, std::string("undefined"),
                         std::string("undefined cartesian coordinate reference system")});
  db.Insert(kSrsInsert, {std::string("Undefined geographic SRS"), std::int64_t{0}, std::string("NONE"),
                         std::int64_t{0}, std::string("undefined"),
                         std::string("undefined geographic coordinate reference system")});
  // srs_id is the primary key, so a second row for 4326 would fail. When it is the target, the
  // insert below provides it.
  if (srsId != 4326) {
    db.Insert(kSrsInsert, {std::string("WGS 84 geodetic"), std::int64_t{4326}, std::string("EPSG"),
                           std::int64_t{4326},
                           geodata::CrsWkt::Wkt(CoordRef(geodata::Datum::Wgs84)).value_or("undefined"),
                           std::string("longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid")});
  }
  // The description starts with the first of kDescriptionPrefixes, so CoordRefFor can restore the
  // exact reference even when there is no EPSG code.
  db.Insert(kSrsInsert, {srsName, std::int64_t{srsId}, std::string(epsg ? "EPSG" : "Tovrel"), std::int64_t{srsId},
                         *wkt, "Tovrel CoordRef " + CoordRefJson(described)});

  const std::string timestamp = Timestamp(support::OutputTimestamp::Now());

  GeoPackageWriteSummary summary;
  summary.SrsName = srsName;
  std::size_t rowsWritten = 0;
  for (const Family family : {Family::Points, Family::Lines, Family::Polygons}) {
    FamilySurvey& survey = surveys[static_cast<std::size_t>(family)];
    if (survey.Count == 0) continue;
    const std::string table = FamilyName(family);

    // Columns: the source attributes and the annotations, without the "name"
    // and "layer" attributes that only repeat the feature's own name or layer.
    std::vector<std::string>& attributeKeys = survey.AttributeKeys;
    const std::vector<std::string>& annotationKeys = survey.AnnotationKeys;
    // Both have columns of their own, filled from the feature. They are kept when at least one
    // feature has another value there, and Unique then gives them a new name.
    std::erase_if(attributeKeys, [&](const std::string& key) {
      const std::string lower = support::ToLowerInvariant(key);
      return (lower == "name" || lower == "layer") && !survey.OwnDiffers.contains(key);
    });
    // Distinct whole-number "fid" attributes become the rows' fid.
    std::vector<std::int64_t> fids;
    // Takes the first key that reads "fid" in any case. If its values are not usable as row ids it
    // stays an ordinary attribute and gets the prefix below, so "FID" becomes "src_FID".
    const auto fidKey = std::find_if(attributeKeys.begin(), attributeKeys.end(),
                                     [](const std::string& key) { return support::ToLowerInvariant(key) == "fid"; });
    if (fidKey != attributeKeys.end()) {
      FidColumn& column = survey.Fids.at(*fidKey);
      if (column.Valid) {
        // From here on a non-empty fids means that the rows bring their own ids. Otherwise the
        // insert leaves the column out and SQLite numbers the rows.
        fids = std::move(column.Values);
        attributeKeys.erase(fidKey);
      }
    }
    // The two columns every table has come first, so attribute k is at k + 2 in both columns and
    // types.
    std::set<std::string> taken{"name", "layer"};
    std::vector<std::string> columns{"name", "layer"};
    std::vector<std::string> types{"TEXT", "TEXT"};
    for (const std::string& key : attributeKeys) {
      columns.push_back(Unique(key, support::ToLowerInvariant(key) == "fid" ? "src_" : "", taken));
      const auto typer = survey.Typers.find(key);
      types.push_back(typer != survey.Typers.end() ? typer->second.Type() : ColumnTyper().Type());
    }
    for (const std::string& key : annotationKeys) {
      columns.push_back(Unique(geodata::ConversionResultSet::GisFieldName(key), "", taken));
      types.push_back("TEXT");
    }
    // A single and a multi kind can share a family, for example points and multipoints, and then
    // no single type name would be true.
    const std::string typeName = survey.OneKind ? WkbTypeName(survey.FirstKind) : "GEOMETRY";

    // The blobs first: the table's envelope and z flag come before its rows.
    std::vector<std::optional<EncodedGeometry>> blobs;
    blobs.reserve(survey.Count);
    std::size_t rows = 0;
    std::size_t rowsWithZ = 0;
    Envelope box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    ForEachOfFamily(results, family, [&](const geodata::ConvertedFeature& feature, std::size_t) {
      blobs.push_back(GeoPackageBinary(feature.Geometry, target, srsId, projected));
      const auto& blob = blobs.back();
      if (!blob) {
        ++summary.Skipped;
        return;
      }
      ++rows;
      if (blob->HasZ) {
        ++rowsWithZ;
      } else {
        ++summary.TwoDFeatures;
      }
      box.MinX = std::min(box.MinX, blob->Box.MinX);
      box.MinY = std::min(box.MinY, blob->Box.MinY);
      box.MaxX = std::max(box.MaxX, blob->Box.MaxX);
      box.MaxY = std::max(box.MaxY, blob->Box.MaxY);
    });
    // When none of its features could be encoded, the family gets no table and no entry in the
    // contents.
    if (rows == 0) continue;

    std::string create = "CREATE TABLE " + QuotedName(table) + " (fid INTEGER PRIMARY KEY AUTOINCREMENT, geom " +
                         typeName;
    for (std::size_t i = 0; i < columns.size(); ++i) create += ", " + QuotedName(columns[i]) + " " + types[i];
    db.Exec(create + ");");
    // The contents row goes before the gpkg_geometry_columns row, which refers to it by table
    // name.
    db.Insert("INSERT INTO gpkg_contents (table_name, data_type, identifier, description, last_change, min_x, "
              "min_y, max_x, max_y, srs_id) VALUES (?,?,?,?,?,?,?,?,?,?)",
              {table, std::string("features"), table, "Tovrel " + options.SourceStem, timestamp, box.MinX, box.MinY,
               box.MaxX, box.MaxY, std::int64_t{srsId}});
    // z: 1 when Z is on every row, 2 (optional) when rows differ, 0 when on none.
    const std::int64_t z = rowsWithZ == rows ? 1 : rowsWithZ > 0 ? 2 : 0;
    // The final 0 states that there are no M values, which the writer does not produce.
    db.Insert("INSERT INTO gpkg_geometry_columns VALUES (?,?,?,?,?,?)",
              {table, std::string("geom"), typeName, std::int64_t{srsId}, z, std::int64_t{0}});

    std::string insert = "INSERT INTO " + QuotedName(table) + " (" + (fids.empty() ? "" : "\"fid\",") + "\"geom\"";
    // Names and marks grow together. With own ids and just name and layer there are four of each:
    // fid, geom, name, layer.
    std::string marks = fids.empty() ? "?" : "?,?";
    for (const std::string& column : columns) {
      insert += "," + QuotedName(column);
      marks += ",?";
    }
    insert += ") VALUES (" + marks + ")";
    // One transaction for all rows of the table; otherwise each insert would be a transaction of
    // its own, which is far slower.
    db.Exec("BEGIN;");
    Statement statement = db.Prepare(insert);
    std::vector<Value> values;
    // The values must be pushed in exactly the order of the insert's columns: the fid if there is
    // one, geom, name, layer, the attributes, then the annotations.
    ForEachOfFamily(results, family, [&](const geodata::ConvertedFeature& feature, std::size_t f) {
      auto& blob = blobs[f];
      if (!blob) return;
      values.clear();
      if (!fids.empty()) values.emplace_back(fids[f]);
      values.emplace_back(std::move(blob->Blob));
      values.emplace_back(feature.Source.Name);
      // A feature without a layer gets NULL, while an empty layer name stays an empty text.
      values.push_back(feature.Source.Layer ? Value(*feature.Source.Layer) : Value());
      for (std::size_t k = 0; k < attributeKeys.size(); ++k) {
        const std::string* text = feature.Source.Attributes.Find(attributeKeys[k]);
        // The offset of 2 passes over the types of name and layer. A missing attribute becomes
        // NULL.
        values.push_back(text != nullptr ? TypedValue(*text, types[k + 2]) : Value());
      }
      const auto list = results.Annotations(feature);
      // Looked up by label, because a feature need not have every annotation and a gap must not
      // shift the ones after it.
      for (const std::string& key : annotationKeys) {
        const auto found = std::find_if(list.begin(), list.end(), [&](const auto& a) { return a.first == key; });
        values.push_back(found != list.end() ? Value(found->second) : Value());
      }
      db.Insert(statement.get(), values);
      // Releases each blob once its row is written, so memory falls as the table fills.
      blob.reset();
    });
    // Finalized by hand because the connection does not close while a statement is still open, and
    // the variable would live on past the commit.
    statement.reset();
    db.Exec("COMMIT;");
    rowsWritten += rows;
    summary.Tables.push_back(table + "（" + typeName + "・" + std::to_string(rows) + "件）");
  }
  if (rowsWritten == 0) throw GeoFileException(GeoFileErrorKind::NothingWritable, "");
  // VACUUM cannot run inside a transaction, so it comes after the last commit.
  if (!Testing::SkipVacuum) db.Exec("VACUUM;");
  // Closed before the file is read back, so that SQLite has finished all its work on it.
  db.Close();
  support::Bytes bytes = ReadWhole(file.Path());
  // Published only now, so a failed write leaves the summary of the last successful one.
  LastWriteSummary = std::move(summary);
  return bytes;
}

// ---------------------------------------------------------------------------
// Showing

namespace {

// Shortest round-trip digits: fixed for decimal exponents -4 to 14, else
// the digits with "E", the sign and at least two exponent digits.
std::string DumpFloat(double value) {
  char buffer[64];
  // The scientific form comes first because it shows the decimal exponent on which the choice
  // below depends.
  const auto scientific = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string text(buffer, scientific.ptr);
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;  // "nan", "inf"
  int exponent = 0;
  // from_chars takes no plus sign, so "e+05" is read from its first digit, while "e-05" is read
  // from the minus.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  // 0.0001 has exponent -4 and is shown as it stands; 0.00001 becomes 1E-05 and a 1 with 15 zeros
  // becomes 1E+15.
  if (exponent >= -4 && exponent <= 14) {
    const auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, fixed.ptr);
  }
  text[e] = 'E';
  return text;
}

std::string CellText(const GeoPackageFormat::Value& v) {
  // AttributeText gives none for NULL alone, so once this case is out of the way its result can be
  // used unchecked.
  if (std::holds_alternative<std::monostate>(v)) return "NULL";
  if (const auto* real = As<double>(v)) return DumpFloat(*real);
  return *AttributeText(v);
}

std::string GeometryText(const support::Bytes& blob) {
  // Read as not projected whatever the system is, so Lon and Lat simply hold the stored x and y,
  // which are printed in that order.
  const auto list = GeoPackageFormat::ParseGeoPackageBinary(blob, false);
  // A blob that cannot be read, or a collection without members, is shown by its size.
  if (!list || list->empty()) return "<幾何 " + std::to_string(blob.size()) + " bytes>";
  const Geometry& first = list->front();
  std::string text = first.KindName() + " " + std::to_string(first.VertexCount()) + "点";
  const GeoPointRecord* vertex = nullptr;
  // Every vertex is visited, but only the first is remembered. The pointer leads into list, which
  // lives until the end of the function.
  first.ForEachVertex([&vertex](const GeoPointRecord& p) {
    if (vertex == nullptr) vertex = &p;
  });
  if (vertex != nullptr && vertex->Lon && vertex->Lat) {
    text += " (" + support::FormatFixed(*vertex->Lon, 9) + ", " + support::FormatFixed(*vertex->Lat, 9);
    if (vertex->Height) text += ", " + support::FormatFixed(*vertex->Height, 3);
    text += ")";
  }
  // For a collection, the number of geometries after the one described.
  if (list->size() > 1) text += " ほか " + std::to_string(list->size() - 1);
  return text;
}

}  // namespace

// Opens the file at the path itself, read-only and without a temporary copy, and gives a text in
// every case instead of passing an exception on.
std::string GeoPackageFormat::DumpText(const std::string& path, std::int32_t limit) {
  try {
    DB db(path, true);
    std::vector<std::string> lines{"■ 座標参照系（gpkg_spatial_ref_sys）"};
    // Each query stands alone: what one cannot read does not hide the rest.
    auto guarded = [](auto&& step) {
      try {
        step();
      } catch (const GeoFileException&) {
      }
    };
    guarded([&] {
      db.Query("SELECT srs_id, srs_name, organization, organization_coordsys_id FROM gpkg_spatial_ref_sys",
               [&](const std::vector<std::string>&, const std::vector<Value>& row) {
                 lines.push_back("  srs_id=" + CellText(row[0]) + "  " + CellText(row[1]) + "  [" +
                                 CellText(row[2]) + ":" + CellText(row[3]) + "]");
               });
    });
    std::vector<std::array<std::string, 4>> tables;
    guarded([&] {
      db.Query("SELECT c.table_name, g.column_name, c.srs_id, g.geometry_type_name\n"
               "FROM gpkg_contents c JOIN gpkg_geometry_columns g ON c.table_name = g.table_name\n"
               "WHERE c.data_type = 'features'",
               [&](const std::vector<std::string>&, const std::vector<Value>& row) {
                 tables.push_back({CellText(row[0]), CellText(row[1]), CellText(row[2]), CellText(row[3])});
               });
    });
    // SQLite reads a negative LIMIT as no limit at all, so it is raised to zero.
    const std::int32_t shown = std::max(limit, 0);
    for (const auto& table : tables) {
      // Plain references: lambdas below may not capture structured bindings (clang).
      const std::string& name = table[0];
      const std::string& geomColumn = table[1];
      const std::string& srsId = table[2];
      const std::string& typeName = table[3];
      const std::string quoted = QuotedName(name);
      // Stays zero when the counting fails; the table is then still listed, with 0 rows.
      std::int32_t count = 0;
      guarded([&] {
        db.Query("SELECT COUNT(*) FROM " + quoted, [&](const std::vector<std::string>&, const std::vector<Value>& row) {
          count = support::ParseInvariantInt32(CellText(row[0])).value_or(0);
        });
      });
      lines.emplace_back();
      lines.push_back("■ テーブル " + name + "（" + typeName + "・srs_id " + srsId + "・" + std::to_string(count) +
                      " 件）");
      std::vector<std::string> columns;
      guarded([&] {
        db.Query("PRAGMA table_info(" + quoted + ")", [&](const std::vector<std::string>&, const std::vector<Value>& row) {
          columns.push_back(CellText(row[1]) + " " + CellText(row[2]));
        });
      });
      lines.push_back("  列: " + Joined(columns, ", "));
      guarded([&] {
        bool header = false;
        db.Query("SELECT * FROM " + quoted + " LIMIT " + std::to_string(shown),
                 [&](const std::vector<std::string>& names, const std::vector<Value>& row) {
                   // The names are known only once a row arrives, so a table without rows shows no
                   // heading.
                   if (!header) {
                     lines.push_back(Joined(names, " | "));
                     header = true;
                   }
                   std::vector<std::string> cells;
                   cells.reserve(row.size());
                   for (std::size_t i = 0; i < row.size(); ++i) {
                     const auto* blob = As<support::Bytes>(row[i]);
                     // Only the declared geometry column is decoded; a blob in any other column is
                     // shown by its size.
                     cells.push_back(names[i] == geomColumn && blob != nullptr ? GeometryText(*blob) : CellText(row[i]));
                   }
                   lines.push_back(Joined(cells, " | "));
                 });
      });
      if (shown < count) lines.push_back("…（先頭 " + std::to_string(shown) + " 件を表示）");
    }
    if (tables.empty()) {
      lines.emplace_back();
      lines.push_back("（地物テーブルがありません）");
    }
    return Joined(lines, "\n");
  } catch (...) {
    // Reached when the file cannot be opened, and for any failure that a guarded step does not
    // hold back.
    return "（GeoPackage を開けません）";
  }
}

void GeoPackageFormat::Register() {
  // Both are handed over as plain functions, so what they report beyond their return value is left
  // in LastReadNote and LastWriteSummary.
  GeoFileIO::RegisterExternal(geodata::GeoFileFormat::Gpkg, &GeoPackageFormat::Read, &GeoPackageFormat::Write);
}

}  // namespace formats
