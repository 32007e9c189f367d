/*
 * Reads Shapefiles, either a ZIP of file sets or one bare .shp, into geographic features, and
 * writes converted features back as such a ZIP. On reading, the input is grouped into sets by file
 * stem, each table is decoded into rows, and each shape record is appended to flat vertex and ring
 * buffers from which a feature is built when it is asked for. Shapes and table rows are paired by
 * position alone, so both sides keep a place for records they cannot use. On writing, features are
 * sorted into point, line and polygon families, each gathering geometry and cells in its own
 * buffers before its table, main and index files are laid out. Read and Write also leave a note or
 * a summary of the last run in members of the format object.
 */
#include "formats/ShapefileFormat.h"

#include <iconv.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "formats/CsvParser.h"
#include "formats/ReaderSummary.h"
#include "formats/UnicodeScalarComparer.h"
#include "geodata/CrsWkt.h"
#include "geodata/GeoFileException.h"
#include "support/OutputTimestamp.h"
#include "support/Text.h"

namespace formats {

using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeometryKind;
using support::Bytes;
using support::BytesView;
using Pt = ShapefileFormat::Pt;
using Codec = ShapefileFormat::Codec;

namespace {

// Being noreturn lets a caller test a precondition and then go straight on to dereference what the
// test has established, as CheckShp does.
[[noreturn]] void ParseFailed(std::string detail) {
  throw GeoFileException(GeoFileErrorKind::ParseFailed, std::move(detail));
}

// Bounds-checked readers: a field that does not lie wholly inside the data
// reads as none, so no offset from the file is trusted.
struct ShpByteReader {
  // The size is compared with what is left after the offset instead of adding the two, so a huge
  // offset cannot overflow the sum. With 10 bytes of data, offset 8 and size 4 fail because 4 is
  // more than the 2 bytes left.
  static bool Fits(BytesView d, std::int64_t offset, std::int64_t size) {
    return offset >= 0 && size >= 0 && offset <= static_cast<std::int64_t>(d.size()) &&
           size <= static_cast<std::int64_t>(d.size()) - offset;
  }
  // Each byte is widened to unsigned 32 bits before its shift, since a byte of 0x80 or more
  // shifted by 24 would not fit a signed int.
  static std::optional<std::int32_t> I32be(BytesView d, std::int64_t offset) {
    if (!Fits(d, offset, 4)) return std::nullopt;
    const auto* p = d.data() + offset;
    return static_cast<std::int32_t>(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                     std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]});
  }
  static std::optional<std::int32_t> I32le(BytesView d, std::int64_t offset) {
    if (!Fits(d, offset, 4)) return std::nullopt;
    const auto* p = d.data() + offset;
    return static_cast<std::int32_t>(std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                                     std::uint32_t{p[1]} << 8 | std::uint32_t{p[0]});
  }
  // The 16 bits are widened without sign, so the result lies in 0 to 65535 and bytes FF FF give
  // 65535, not -1. The table reader relies on this for its lengths.
  static std::optional<std::int32_t> I16le(BytesView d, std::int64_t offset) {
    if (!Fits(d, offset, 2)) return std::nullopt;
    return static_cast<std::int32_t>(std::uint32_t{d[offset + 1]} << 8 | d[offset]);
  }
  // Little-endian IEEE 754 double; the caller has checked the range.
  static double F64le(const std::uint8_t* p) {
    std::uint64_t bits = 0;
    // Starts at the last byte and shifts it upward, so the result does not depend on the byte
    // order of the host.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
    return std::bit_cast<double>(bits);
  }
};

// Appends numbers to the end of a buffer. A Shapefile mixes byte orders: the file code, lengths,
// offsets and record numbers are big-endian and the rest is little-endian, so the method has to be
// picked field by field.
struct Writer {
  static void I32be(Bytes& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    out.insert(out.end(), {static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                           static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
  }
  static void I32le(Bytes& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    out.insert(out.end(), {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                           static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)});
  }
  static void I16le(Bytes& out, std::uint16_t v) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  }
  static void F64le(Bytes& out, double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
  }
};

// Compared with a lower-cased extension, so these stay in lower case. An .shx entry is recognised
// but its bytes are not kept, because records are found by walking the main file.
constexpr std::array<std::string_view, 5> kExtensions{"shp", "shx", "dbf", "prj", "cpg"};
// The order is the order of preference, and names are compared exactly, which is why several
// spellings of one word are listed.
constexpr std::array<std::string_view, 9> kNameFields{"name", "NAME", "Name", "点名", "名称",
                                                      "title", "label", "id", "ID"};
constexpr std::string_view kNoShp =
    "ZIP の中に .shp が見つかりません（Shapefile は .shp/.shx/.dbf/.prj/.cpg を 1 つの ZIP にしてください。）";

// Windows code page 1252 as glibc's iconv maps it (its five undefined bytes
// have no character), built once.
const std::array<char32_t, 256>& Cp1252Table() {
  // A function-local static is initialised once even when threads race for the first call.
  // Afterwards the table is read only.
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    iconv_t cd = iconv_open("UTF-32LE", "CP1252");
    for (int b = 0; b < 256; ++b) {
      // 0xFFFFFFFF lies outside Unicode and marks a byte without a character. It stays in place
      // for the upper half if the converter cannot be opened or refuses the byte, and Decode turns
      // it into a failure.
      t[b] = b < 0x80 ? static_cast<char32_t>(b) : 0xFFFFFFFF;
      if (b < 0x80 || cd == reinterpret_cast<iconv_t>(-1)) continue;
      char in = static_cast<char>(b);
      char* inPtr = &in;
      std::size_t inLeft = 1;
      std::array<char, 8> out{};
      char* outPtr = out.data();
      std::size_t outLeft = out.size();
      // Puts the converter back to its initial state, so a byte refused in the previous round
      // cannot affect this one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // The output buffer has 8 bytes, so 4 left over means that exactly one UTF-32 unit was
      // written.
      if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && outLeft == 4) {
        t[b] = static_cast<char32_t>(std::uint32_t{static_cast<std::uint8_t>(out[0])} |
                                     std::uint32_t{static_cast<std::uint8_t>(out[1])} << 8 |
                                     std::uint32_t{static_cast<std::uint8_t>(out[2])} << 16 |
                                     std::uint32_t{static_cast<std::uint8_t>(out[3])} << 24);
      }
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    return t;
  }();
  return table;
}

// Stops at the largest value instead of overflowing, so a file with an enormous number of bad
// records still yields a usable count.
void AddSkipped(std::int32_t& skipped) {
  if (skipped < std::numeric_limits<std::int32_t>::max()) ++skipped;
}

// Empty data counts as ASCII, since its prefix of length 0 is the whole of it.
bool IsAscii(BytesView b) { return support::AsciiPrefixLength(b.data(), b.size()) == b.size(); }

// The ".cpg" trim set.
bool IsCpgSpace(char32_t c) {
  switch (c) {
    case U' ': case U'\t': case U'\n': case U'\r': case U'\v': case U'\f':
    case 0x00A0: case 0x3000: case 0x0085: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

// Turns the text of a .cpg file into a codec. Absent bytes, invalid UTF-8 and unknown labels all
// give none, and ReadDbf then goes on to its other candidates.
std::optional<Codec> PreferredCodec(const std::optional<BytesView>& cpg) {
  if (!cpg) return std::nullopt;
  auto text = support::TextEncodings::Utf8().Decode(*cpg);
  if (!text) return std::nullopt;
  std::u32string cps;
  // Works on code points, not bytes, because some of the spaces to be trimmed take two or three
  // bytes in UTF-8.
  for (std::size_t pos = 0; pos < text->size();) cps.push_back(support::NextCodePoint(*text, pos));
  std::size_t b = 0, e = cps.size();
  while (b < e && IsCpgSpace(cps[b])) ++b;
  while (e > b && IsCpgSpace(cps[e - 1])) --e;
  std::string key;
  for (std::size_t i = b; i < e; ++i) {
    // Folding case and hyphens lets one comparison cover the usual spellings: "utf-8" becomes
    // UTF_8 and "Shift-JIS" becomes SHIFT_JIS.
    const char32_t c = cps[i] == U'-' ? U'_' : support::ToUpperInvariant(cps[i]);
    support::AppendUtf8(key, c);
  }
  if (key == "UTF_8" || key == "UTF8") return Codec::Utf8;
  if (key == "SHIFT_JIS" || key == "SJIS" || key == "CP932" || key == "932") return Codec::Cp932;
  return std::nullopt;
}

// Gives a text for any bytes: the codec is tried first and Latin-1 takes over when it fails. A bad
// value therefore shows odd characters instead of stopping the read.
std::string DecodeOrLatin1(BytesView bytes, Codec codec) {
  if (IsAscii(bytes)) return std::string(support::AsChars(bytes));
  if (auto text = ShapefileFormat::Decode(bytes, codec)) return std::move(*text);
  // Latin-1 maps each byte to the code point of the same number and has no failing case in Decode,
  // so the result can be dereferenced.
  return *ShapefileFormat::Decode(bytes, Codec::Latin1);
}

// ---- Tables ----

struct DbfTable {
  // Distinct names in column order, since ReadDbf renames duplicates.
  std::vector<std::string> Names;
  std::shared_ptr<const geodata::FieldTable> Rows;  // a deleted record keeps an empty row
  // Stays empty when there was no table to read, which lets Read take the label of the first set
  // that has one.
  std::string Label;
};

// Decodes the table into rows of text. A missing or too short table is not an error: it gives no
// names and no rows, and the shapes are then read without attributes.
DbfTable ReadDbf(const std::optional<BytesView>& dbf, std::optional<Codec> preferred) {
  DbfTable table;
  geodata::FieldTable::Builder rows;
  // The fixed part of the header takes 32 bytes. Past this test, the fields read below at offsets
  // up to 29 are present, so their optionals hold values.
  if (!dbf || dbf->size() <= 31) {
    table.Rows = rows.Finish();
    return table;
  }
  const BytesView d = *dbf;
  // The count is a signed 32-bit number, and a negative one is taken as no records.
  const std::int64_t recordCount = std::max<std::int64_t>(0, *ShpByteReader::I32le(d, 4));
  const std::int64_t headerLength = *ShpByteReader::I16le(d, 8);
  const std::int64_t recordLength = *ShpByteReader::I16le(d, 10);
  const std::uint8_t ldid = d[29];

  std::vector<ShapefileFormat::DbfField> fields;
  // One descriptor of 32 bytes per field follows the fixed header. The list ends at the 0x0D mark,
  // at the declared header length or at the end of the data, whichever comes first.
  for (std::int64_t at = 32; at + 32 <= headerLength && ShpByteReader::Fits(d, at, 32); at += 32) {
    if (d[at] == 0x0D) break;
    ShapefileFormat::DbfField f;
    // The name takes at most 11 bytes and ends early at a zero byte.
    std::size_t n = 0;
    while (n < 11 && d[at + n] != 0) ++n;
    f.Raw.assign(reinterpret_cast<const char*>(d.data() + at), n);
    f.Type = static_cast<char>(d[at + 11]);
    f.Len = d[at + 16];
    f.Dec = d[at + 17];
    fields.push_back(std::move(f));
  }

  // Candidates run from the most explicit hint to plain guesses. UTF-8 goes before CP932 because
  // its strict byte patterns rarely match text in another encoding, so a match says more.
  std::vector<Codec> candidates;
  if (preferred) candidates.push_back(*preferred);
  if (auto c = ShapefileFormat::LdidEncoding(ldid)) candidates.push_back(*c);
  candidates.push_back(Codec::Utf8);
  candidates.push_back(Codec::Cp932);
  // Stands when no candidate decodes all the names. DecodeOrLatin1 then settles each text on its
  // own.
  Codec codec = Codec::Utf8;
  for (const Codec c : candidates) {
    const bool all = std::all_of(fields.begin(), fields.end(), [c](const ShapefileFormat::DbfField& f) {
      return ShapefileFormat::Decode(support::AsBytes(f.Raw), c).has_value();
    });
    if (all) {
      codec = c;
      break;
    }
  }
  // Names serve as attribute keys later, so they must be distinct. Three fields called A become A,
  // A_ and A__.
  std::set<std::string, std::less<>> taken;
  for (const auto& f : fields) {
    std::string name = DecodeOrLatin1(support::AsBytes(f.Raw), codec);
    while (taken.contains(name)) name += "_";
    taken.insert(name);
    table.Names.push_back(std::move(name));
  }
  table.Label = codec == Codec::Utf8 ? "UTF-8" : codec == Codec::Cp1252 ? "Windows-1252" : "Shift-JIS";

  // The count is a promise only: the data present decides how many rows
  // there are room for.
  if (recordLength > 0) {
    // The result is negative when the declared header is longer than the data; the clamp below
    // turns that into 0. It also limits the reservation to about a million rows, and a larger
    // table simply grows.
    const std::int64_t room = (static_cast<std::int64_t>(d.size()) - headerLength) / recordLength;
    rows.Reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(std::min(recordCount, room), 0, 1 << 20)),
                 fields.size());
  }
  std::string value;
  // Records of length 0 are empty rows, which is what a record beyond the
  // rows gets too: none are kept, so the count sizes nothing.
  const std::int64_t rowsToRead = recordLength == 0 ? 0 : recordCount;
  for (std::int64_t r = 0; r < rowsToRead; ++r) {
    // With 64-bit arithmetic even the largest count times the largest record length, about 2^31
    // times 65535, does not overflow.
    const std::int64_t start = headerLength + r * recordLength;
    // A record cut off by the end of the data ends the table, and the complete rows before it are
    // kept.
    if (!ShpByteReader::Fits(d, start, recordLength)) break;
    // A deleted record still takes a row. Dropping it would shift the rows after it onto the wrong
    // shapes.
    if (d[start] == '*') {
      rows.EndRow();
      continue;
    }
    // The first byte of a record is the deletion flag, so the fields start one byte later.
    std::int64_t at = start + 1;
    for (const auto& f : fields) {
      // When the declared field widths exceed the record length, the row ends here with fewer
      // fields than there are names. Make handles such short rows separately.
      if (at + f.Len > start + recordLength) break;
      const BytesView raw = d.subspan(static_cast<std::size_t>(at), f.Len);
      at += f.Len;
      if (IsAscii(raw)) {
        value.assign(support::AsChars(raw));  // the same text in every table codec; reuses the buffer
      } else {
        value = DecodeOrLatin1(raw, codec);
      }
      // Zero bytes go before the trimming, because they can stand around padding blanks and would
      // keep these from being seen as outer whitespace.
      std::erase(value, '\0');
      std::string_view v = CsvParser::TrimWhitespaces(value);
      if (f.Type == 'F' || f.Type == 'N') {
        // A numeric field filled wholly with asterisks holds no number and is read as empty:
        // "*****" becomes empty, while "**12" is kept as it is.
        if (!v.empty() && v.find_first_not_of('*') == std::string_view::npos) v = {};
      } else if (f.Type == 'L') {
        // Only the first character decides. A blank, a question mark or any other letter means
        // that the value is unknown and gives an empty text.
        const char c = v.empty() ? '\0' : v.front();
        v = (c == 'T' || c == 'Y' || c == 't' || c == 'y')   ? std::string_view("true")
            : (c == 'F' || c == 'N' || c == 'f' || c == 'n') ? std::string_view("false")
                                                             : std::string_view();
      }
      rows.Write(v);
      rows.EndField();
    }
    rows.EndRow();
  }
  table.Rows = rows.Finish();
  return table;
}

// ---- Main files ----

// The header's shape type; raises for a file that is no main file.
std::int32_t CheckShp(BytesView shp) {
  // The main file header is 100 bytes long. This test comes first so that the two reads below find
  // their fields and can be dereferenced.
  if (shp.size() < 100) ParseFailed(".shp が短すぎます");
  if (*ShpByteReader::I32be(shp, 0) != 9994) ParseFailed(".shp のファイルコードが 9994 ではありません");
  return *ShpByteReader::I32le(shp, 32);
}

// Reads the record content into rec (reused between records).
void ReadRecord(BytesView c, ShapefileFormat::ShpRecord& rec) {
  // Clearing keeps the capacity for the next record. An early return below leaves Parts empty,
  // which is how an unusable record is signalled to Add. The content must hold at least the 4
  // bytes of the type, as ReadShp ensures.
  rec.Points.clear();
  rec.Parts.clear();
  rec.HasZ = false;
  const std::int64_t len = static_cast<std::int64_t>(c.size());
  rec.Type = *ShpByteReader::I32le(c, 0);
  if (rec.Type == 0 || rec.Type == 31) return;
  // Types with heights are the plain type plus 10 and types with only measures are plus 20, so 5,
  // 15 and 25 all reduce to polygon 5. Only the range 11 to 19 is read for heights.
  const std::int32_t base = rec.Type < 10 ? rec.Type : rec.Type % 10;
  const bool withZ = rec.Type >= 11 && rec.Type <= 19;
  if (base == 1) {
    if (len < 20) return;
    Pt p{ShpByteReader::F64le(c.data() + 4), ShpByteReader::F64le(c.data() + 12), std::nullopt};
    // A point with height needs 28 bytes: the type and three doubles. A shorter one keeps its
    // position and has no height.
    if (withZ && len >= 28) p.Z = ShpByteReader::F64le(c.data() + 20);
    rec.HasZ = p.Z.has_value();
    rec.Points.push_back(p);
    // Parts are half-open index ranges, so a single point is the range from 0 to 1.
    rec.Parts.emplace_back(0, 1);
    return;
  }
  if (base != 3 && base != 5 && base != 8) return;
  std::int64_t partCount = 1, pointCount = 0, pointsAt = 0;
  // A multipoint has its point count right after the type and the 32-byte box. Lines and polygons
  // put a part count there first and list the part starts from offset 44, before the points.
  if (base == 8) {
    if (len < 40) return;
    pointCount = *ShpByteReader::I32le(c, 36);
    pointsAt = 40;
  } else {
    if (len < 44) return;
    partCount = *ShpByteReader::I32le(c, 36);
    pointCount = *ShpByteReader::I32le(c, 40);
    // The part list must fit before its entries are read below. Both counts are held in 64 bits,
    // so a large value from the file cannot wrap round in the multiplication.
    if (partCount < 0 || len < 44 + 4 * partCount) return;
    pointsAt = 44 + 4 * partCount;
  }
  if (pointCount < 0 || pointsAt + 16 * pointCount > len) return;
  // The 16 bytes added skip the minimum and maximum height. For a polygon with 1 part and 4 points
  // the points run from 48 to 112, the heights start at 128, and the content must reach 160.
  const std::int64_t zAt = pointsAt + 16 * pointCount + 16;
  // If the heights do not all fit, none is taken and the record is kept as a flat shape.
  const bool hasZ = withZ && zAt + 8 * pointCount <= len;
  // The counts are bounded by the content's bytes, checked above.
  rec.Points.reserve(static_cast<std::size_t>(pointCount));
  for (std::int64_t i = 0; i < pointCount; ++i) {
    const std::uint8_t* p = c.data() + pointsAt + 16 * i;
    Pt pt{ShpByteReader::F64le(p), ShpByteReader::F64le(p + 8), std::nullopt};
    if (hasZ) pt.Z = ShpByteReader::F64le(c.data() + zAt + 8 * i);
    rec.Points.push_back(pt);
  }
  rec.HasZ = hasZ;
  for (std::int64_t k = 0; k < partCount; ++k) {
    const std::int64_t startIndex = base == 8 ? 0 : *ShpByteReader::I32le(c, 44 + 4 * k);
    // A part ends where the next one starts, and the last ends at the point count. Starts 0 and 5
    // with 9 points give the ranges 0 to 5 and 5 to 9.
    const std::int64_t end = k + 1 < partCount ? *ShpByteReader::I32le(c, 44 + 4 * (k + 1)) : pointCount;
    // Drops empty, backward and overrunning parts. What remains is non-empty and lies inside
    // Points, which Add and the sampling in Read depend on when they index without a check.
    if (startIndex < 0 || startIndex >= end || end > pointCount) continue;
    rec.Parts.emplace_back(static_cast<std::size_t>(startIndex), static_cast<std::size_t>(end));
  }
}

// Calls f(record) for each record of a checked main file, in order.
template <class F>
void ReadShp(BytesView shp, F&& f) {
  // One record object serves the whole loop, so the callback must copy what it wants to keep.
  ShapefileFormat::ShpRecord rec;
  std::int64_t at = 100;
  const std::int64_t size = static_cast<std::int64_t>(shp.size());
  while (size - at >= 8) {
    // The file gives the content length in 16-bit words, without the 8-byte record header.
    // Widening before the doubling avoids overflow.
    const std::int64_t length = std::int64_t{*ShpByteReader::I32be(shp, at + 4)} * 2;
    // Stops at a length that is negative, too small for a type or longer than the remaining data.
    // The next record could not be located from it, so the records read so far are the result.
    if (length < 4 || length > size - at - 8) break;
    ReadRecord(shp.subspan(static_cast<std::size_t>(at + 8), static_cast<std::size_t>(length)), rec);
    f(static_cast<const ShapefileFormat::ShpRecord&>(rec));
    at += 8 + length;
  }
}

// ---- Features, held compactly and made on demand ----

struct StoredVertex {
  // Z is 0 when HasZ is false, so the flag must be tested before the value is used as a height.
  double X, Y, Z;
  bool HasZ;
};
struct StoredRing {
  // An index into the shared vertex list; the ring's vertices follow one another from there.
  std::uint64_t First;
  std::uint32_t Count;
  // True for an outer ring. The rings after it, up to the next such ring of the same feature, are
  // its holes. Lines and points leave it false.
  bool StartsPolygon;
};
struct StoredFeature {
  std::uint64_t FirstRing;
  // Counts from 1 across all sets and includes skipped records, so it names a record uniquely in
  // the result.
  std::uint64_t RecordNumber;
  std::int64_t Row;  // -1: no row
  std::uint32_t RingCount;
  std::uint32_t Set;
  GeometryKind Kind;
};
struct StoredSet {
  std::optional<std::string> Layer;
  std::vector<std::string> Names;
  // Shared by the set's features, so the list of names is stored once and not in each feature.
  geodata::FieldRow SourceFields;  // the field names, shared by the set's features
  std::shared_ptr<const geodata::FieldTable> Rows;
  std::vector<std::size_t> NameFields;  // indexes of the name fields, in preference order
  geodata::AttributeMap Template;  // every field, empty: full rows copy it and share its keys
};

class ShapefileFeatures final : public geodata::RecordTable<geodata::GeoFeatureRecord> {
 public:
  std::vector<StoredVertex> Vertices;
  std::vector<StoredRing> Rings;
  std::vector<StoredFeature> Features;
  std::vector<StoredSet> Sets;
  // Decides which fields of a point record the stored coordinates go into. It is looked at when a
  // feature is made, so Read can fill the buffers first and settle this afterwards.
  bool Geographic = false;

  std::size_t Count() const override { return Features.size(); }

  // Builds feature i afresh on each call from the flat buffers: attributes and name from the row,
  // then the geometry from its rings. It changes nothing here.
  void Make(std::size_t i, geodata::GeoFeatureRecord& out) const override {
    const StoredFeature& f = Features[i];
    const StoredSet& set = Sets[f.Set];
    geodata::AttributeMap attributes;
    std::string name;
    if (f.Row >= 0) {
      const auto row = static_cast<std::size_t>(f.Row);
      const std::size_t n = set.Rows->FieldCount(row);
      // Used only for a full row, because the template holds every field. A short row, or the
      // empty row of a deleted record, gets just the fields it really has.
      if (n == set.Names.size()) attributes = set.Template;
      for (std::size_t k = 0; k < n; ++k) attributes.Set(set.Names[k], std::string(set.Rows->Field(row, k)));
      // Takes the first name field with a value, in preference order. A short row may end before
      // such a field, hence the comparison with n.
      for (const std::size_t k : set.NameFields) {
        if (k < n && !set.Rows->Field(row, k).empty()) {
          name = set.Rows->Field(row, k);
          break;
        }
      }
    }
    if (name.empty()) {
      // Without a name the feature is called after its kind and record number, for example L12 for
      // the line in record 12.
      const char* prefix = f.Kind == GeometryKind::Point || f.Kind == GeometryKind::MultiPoint ? "P"
                           : f.Kind == GeometryKind::Line || f.Kind == GeometryKind::MultiLine ? "L"
                                                                                                : "A";
      name = prefix + std::to_string(f.RecordNumber);
    }
    geodata::Geometry<geodata::GeoPointRecord> g;
    auto ring = [&](const StoredRing& r) {
      std::vector<geodata::GeoPointRecord> list(r.Count);
      for (std::uint32_t k = 0; k < r.Count; ++k) Vertex(Vertices[r.First + k], list[k]);
      return list;
    };
    const StoredRing* rings = Rings.data() + f.FirstRing;
    switch (f.Kind) {
      case GeometryKind::Point: {
        geodata::GeoPointRecord p;
        Vertex(Vertices[rings[0].First], p);
        // A single point carries the name and attributes on its vertex too. They are copied here
        // because the originals are moved into the feature at the end.
        p.Name = name;
        p.Attributes = attributes;
        p.SourceFields = set.SourceFields;
        g = geodata::Geometry<geodata::GeoPointRecord>::Point(std::move(p));
        break;
      }
      case GeometryKind::MultiPoint:
        g = geodata::Geometry<geodata::GeoPointRecord>::MultiPoint(ring(rings[0]));
        break;
      case GeometryKind::Line:
        g = geodata::Geometry<geodata::GeoPointRecord>::Line(ring(rings[0]));
        break;
      case GeometryKind::MultiLine: {
        std::vector<std::vector<geodata::GeoPointRecord>> lines;
        for (std::uint32_t k = 0; k < f.RingCount; ++k) lines.push_back(ring(rings[k]));
        g = geodata::Geometry<geodata::GeoPointRecord>::MultiLine(std::move(lines));
        break;
      }
      case GeometryKind::Polygon:
      case GeometryKind::MultiPolygon: {
        std::vector<geodata::PolygonRings<geodata::GeoPointRecord>> polygons;
        // Regroups the flat ring list. Add marks the first ring of an area feature as an outer
        // one, so there is a polygon to attach to when the first hole arrives.
        for (std::uint32_t k = 0; k < f.RingCount; ++k) {
          if (rings[k].StartsPolygon) {
            polygons.push_back({ring(rings[k]), {}});
          } else {
            polygons.back().Holes.push_back(ring(rings[k]));
          }
        }
        g = f.Kind == GeometryKind::Polygon
                ? geodata::Geometry<geodata::GeoPointRecord>::Polygon(std::move(polygons[0].Outer),
                                                                      std::move(polygons[0].Holes))
                : geodata::Geometry<geodata::GeoPointRecord>::MultiPolygon(std::move(polygons));
        break;
      }
    }
    out = geodata::GeoFeatureRecord(std::move(g), std::move(name), std::move(attributes), set.Layer,
                                    set.SourceFields);
  }

  // The geometry of one record, stored; false when it has none.
  bool Add(const ShapefileFormat::ShpRecord& rec, std::uint32_t set, std::uint64_t number, std::int64_t row) {
    // Each failing path leaves the buffers as they were, since rings that are too short are passed
    // over before anything is appended.
    if (rec.Parts.empty() || rec.Type == 0) return false;
    const std::int32_t base = rec.Type < 10 ? rec.Type : rec.Type % 10;
    const std::size_t firstRing = Rings.size();
    auto addRing = [&](std::size_t b, std::size_t e, bool startsPolygon) {
      // The ring is recorded before its vertices, while the size of the vertex list is still the
      // index of its first vertex.
      Rings.push_back({Vertices.size(), static_cast<std::uint32_t>(e - b), startsPolygon});
      for (std::size_t k = b; k < e; ++k) {
        const Pt& p = rec.Points[k];
        Vertices.push_back({p.X, p.Y, p.Z.value_or(0), p.Z.has_value()});
      }
    };
    GeometryKind kind = GeometryKind::Point;
    if (base == 1) {
      addRing(rec.Parts[0].first, rec.Parts[0].first + 1, false);
    } else if (base == 8) {
      const auto [b, e] = rec.Parts[0];
      addRing(b, e, false);
      // A multipoint with one point is kept as a plain point.
      kind = e - b == 1 ? GeometryKind::Point : GeometryKind::MultiPoint;
    } else if (base == 3) {
      for (const auto& [b, e] : rec.Parts) {
        // A part with a single vertex is no line and is dropped; the other parts of the record are
        // kept.
        if (e - b >= 2) addRing(b, e, false);
      }
      kind = Rings.size() - firstRing == 1 ? GeometryKind::Line : GeometryKind::MultiLine;
    } else if (base == 5) {
      std::size_t polygons = 0;
      for (auto [b, e] : rec.Parts) {
        // Rings are held open, so a last vertex that repeats the first in X and Y is left out: a
        // square stored with 5 points keeps 4. The pair is a copy, and changing e does not touch
        // the record.
        if (e - b > 1 && rec.Points[e - 1].X == rec.Points[b].X && rec.Points[e - 1].Y == rec.Points[b].Y) --e;
        if (e - b < 3) continue;
        // In a Shapefile outer rings run clockwise, which gives a negative area, and holes run the
        // other way. The first usable ring counts as outer whatever its direction, so that holes
        // have something to belong to. A hole goes to the latest outer ring before it.
        const bool outer = ShapefileFormat::RingArea2(rec.Points.data() + b, e - b) < 0 || polygons == 0;
        if (outer) ++polygons;
        addRing(b, e, outer);
      }
      kind = polygons == 1 ? GeometryKind::Polygon : GeometryKind::MultiPolygon;
    } else {
      return false;
    }
    if (Rings.size() == firstRing) return false;
    Features.push_back({firstRing, number, row, static_cast<std::uint32_t>(Rings.size() - firstRing), set, kind});
    return true;
  }

 private:
  void Vertex(const StoredVertex& v, geodata::GeoPointRecord& p) const {
    if (Geographic) {
      p.Lat = v.Y;
      p.Lon = v.X;
    } else {
      // In a projected system the record's X takes the file's Y and its Y takes the file's X. PtOf
      // makes the opposite exchange on writing, so both have to change together.
      p.X = v.Y;
      p.Y = v.X;
    }
    if (v.HasZ) p.Height = v.Z;
  }
};

// The features' kinds alone: what the geometry summary counts, without
// making every feature for it.
class FeatureKinds final : public geodata::RecordTable<geodata::GeoFeatureRecord> {
 public:
  explicit FeatureKinds(std::shared_ptr<const ShapefileFeatures> features) : features_(std::move(features)) {}
  std::size_t Count() const override { return features_->Features.size(); }
  void Make(std::size_t i, geodata::GeoFeatureRecord& out) const override {
    // Fills in nothing but the kind, so this list is fit for counting kinds and not for reading
    // features.
    out.Geometry.Kind = features_->Features[i].Kind;
  }

 private:
  std::shared_ptr<const ShapefileFeatures> features_;
};

}  // namespace

bool ShapefileFormat::Pt::operator==(const Pt& o) const {
  // Two NaN values count as equal here, unlike with the built-in comparison. Otherwise a point
  // with a NaN would differ from its own copy.
  auto eq = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  if (!eq(X, o.X) || !eq(Y, o.Y) || Z.has_value() != o.Z.has_value()) return false;
  return !Z || eq(*Z, *o.Z);
}

// Twice the signed area by the shoelace sum, positive for counter-clockwise rings. For (0,0),
// (1,0), (1,1) the terms are 0, 1 and 0, so the result is 1. A repeated closing point adds a term
// of zero, so open and closed rings give the same value.
double ShapefileFormat::RingArea2(const Pt* ring, std::size_t count) {
  if (count < 3) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Pt& a = ring[i];
    const Pt& b = ring[(i + 1) % count];
    sum += a.X * b.Y - b.X * a.Y;
  }
  return sum;
}

double ShapefileFormat::RingArea2(const std::vector<Pt>& ring) { return RingArea2(ring.data(), ring.size()); }

// Trailing slashes are ignored, so "a/b/" gives "b", and a path of slashes alone gives an empty
// view. The result points into the argument and must not outlive it.
std::string_view ShapefileFormat::LastPathComponent(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Maps the language byte of a table header to a codec. An unlisted value gives none, and ReadDbf
// goes on to its other candidates.
std::optional<Codec> ShapefileFormat::LdidEncoding(std::uint8_t ldid) {
  if (ldid == 3 || ldid == 87) return Codec::Cp1252;
  if (ldid == 19) return Codec::Cp932;
  return std::nullopt;
}

std::optional<std::string> ShapefileFormat::Decode(BytesView bytes, Codec codec) {
  switch (codec) {
    case Codec::Utf8:
      return support::TextEncodings::Utf8().Decode(bytes);
    case Codec::Cp932:
      return support::TextEncodings::Cp932().Decode(bytes);
    case Codec::Cp1252:
    // Both one-byte encodings share this loop. Only CP1252 looks up the upper half, and it fails
    // as a whole at the first byte without a character; Latin-1 uses the byte value as the code
    // point.
    case Codec::Latin1: {
      const auto& table = Cp1252Table();
      std::string text;
      text.reserve(bytes.size());
      for (const std::uint8_t b : bytes) {
        char32_t cp = b;
        if (codec == Codec::Cp1252 && b >= 0x80) {
          cp = table[b];
          if (cp == 0xFFFFFFFF) return std::nullopt;
        }
        support::AppendUtf8(text, cp);
      }
      return text;
    }
  }
  return std::nullopt;
}

// Groups the input into sets. The views in the result point into the caller's bytes or into
// storage, so both must stay alive and unchanged while the sets are in use.
std::vector<ShapefileFormat::ShpSet> ShapefileFormat::Collect(BytesView bytes,
                                                              std::vector<support::MiniZip::Entry>& storage) {
  std::vector<ShpSet> sets;
  if (bytes.size() > 3 && bytes[0] == 'P' && bytes[1] == 'K') {
    try {
      storage = support::MiniZip::Unzip(bytes);
    } catch (const support::ZipException& e) {
      throw GeoFileException(GeoFileErrorKind::ZipFailed, e.what());
    }
    // Holds indexes and not pointers, because the list of sets may move as it grows.
    std::unordered_map<std::string, std::size_t> byStem;
    for (const auto& entry : storage) {
      const std::string lower = support::ToLowerInvariant(entry.Name);
      // macOS adds this folder, and the "._" files tested below, to archives for its own metadata.
      // Their names can end in .shp without being one.
      if (lower.starts_with("__macosx/") || lower.find("/__macosx/") != std::string::npos) continue;
      const std::string_view component = LastPathComponent(entry.Name);
      if (component.empty() || component.starts_with("._")) continue;
      const auto dot = component.rfind('.');
      if (dot == std::string_view::npos) continue;
      const std::string ext = support::ToLowerInvariant(component.substr(dot + 1));
      const auto known = std::find(kExtensions.begin(), kExtensions.end(), ext);
      if (known == kExtensions.end()) continue;
      // The stem is compared with its case and the extension without, so A.SHP and A.dbf form one
      // set, but a.dbf starts another.
      const std::string stem(component.substr(0, dot));
      auto [it, added] = byStem.try_emplace(stem, sets.size());
      // Sets keep the order in which their stems first appear in the archive. Read treats the
      // first set as the leading one.
      if (added) sets.push_back(ShpSet{stem, {}, {}, {}, {}});
      ShpSet& set = sets[it->second];
      const BytesView data(entry.Data);
      if (ext == "shp") set.Shp = data;
      if (ext == "dbf") set.Dbf = data;
      if (ext == "prj") set.Prj = data;
      if (ext == "cpg") set.Cpg = data;
    }
  } else if (bytes.size() > 3 && ShpByteReader::I32be(bytes, 0) == 9994) {
    // A bare main file has no table, projection or encoding file beside it.
    sets.push_back(ShpSet{"shape", bytes, {}, {}, {}});
  }
  // Accompanying files without a main file are of no use alone. If nothing is left, or the input
  // was neither a ZIP nor a main file, the read fails here.
  std::erase_if(sets, [](const ShpSet& s) { return !s.Shp; });
  if (sets.empty()) ParseFailed(std::string(kNoShp));
  return sets;
}

geodata::GeoFeatureSet ShapefileFormat::Read(BytesView bytes) {
  // Cleared first, so a read that fails does not leave the note of an earlier one behind.
  LastReadNote.clear();
  // Owns the unpacked files that the sets only refer to, so it has to live until the end of the
  // read.
  std::vector<support::MiniZip::Entry> storage;
  const std::vector<ShpSet> sets = Collect(bytes, storage);
  std::vector<std::int32_t> headerTypes;
  // All headers are checked before any table is parsed, so one bad main file fails the whole read
  // early.
  for (const auto& set : sets) headerTypes.push_back(CheckShp(*set.Shp));

  geodata::GeoFeatureSet result;
  const std::optional<Codec> preferred = PreferredCodec(sets.front().Cpg);
  auto features = std::make_shared<ShapefileFeatures>();
  std::set<std::string, std::less<>> headerSeen;
  for (const auto& set : sets) {
    DbfTable table = ReadDbf(set.Dbf, preferred);
    if (result.EncodingLabel.empty()) result.EncodingLabel = table.Label;
    StoredSet stored;
    // A layer name is given only when there are several sets to tell apart.
    if (sets.size() > 1) stored.Layer = set.Name;
    for (const auto& name : table.Names) {
      // The headers are the union of all tables' names, in the order of first appearance.
      if (headerSeen.insert(name).second) result.Headers.push_back(name);
      stored.Template.Set(name, "");
    }
    // Walking the preferred names on the outside puts the indexes in order of preference and not
    // in column order.
    for (const std::string_view preferredName : kNameFields) {
      const auto at = std::find(table.Names.begin(), table.Names.end(), preferredName);
      if (at != table.Names.end()) stored.NameFields.push_back(static_cast<std::size_t>(at - table.Names.begin()));
    }
    // Must come before the names are moved away on the next line.
    stored.SourceFields = geodata::FieldRow(table.Names);
    stored.Names = std::move(table.Names);
    stored.Rows = std::move(table.Rows);
    features->Sets.push_back(std::move(stored));
  }

  std::vector<std::string> notes;
  if (!sets.front().Prj) {
    LastReadNote = ".prj がありません。入力座標系を選んでください";
  } else {
    // Text that is not valid UTF-8 is read as Latin-1 so that a parse of the reference can still
    // be attempted.
    const std::string text = DecodeOrLatin1(*sets.front().Prj, Codec::Utf8);
    if (auto ref = geodata::CrsWkt::CoordRefFromWkt(text)) {
      result.DeclaredRef = *ref;
      result.DeclaredRefSource = ".prj";
      notes.push_back(".prj: " + ref->DisplayName());
    } else {
      LastReadNote = ".prj から座標系を判定できませんでした。入力座標系を選んでください";
    }
  }
  if (sets.size() > 1) {
    std::string names;
    for (const auto& set : sets) names += (names.empty() ? "" : "・") + set.Name;
    notes.push_back("ZIP に .shp が " + std::to_string(sets.size()) + " 個（" + names + "）。全部読み、名前を layer にします");
  }
  for (std::size_t s = 0; s < sets.size(); ++s) {
    if (headerTypes[s] == 31) notes.push_back(sets[s].Name + ": MultiPatch（31）は対象外");
  }

  std::uint64_t number = 0;
  std::int32_t skipped = 0;
  std::size_t sampled = 0;
  bool allSmall = true;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    const std::size_t rowCount = features->Sets[s].Rows->RowCount();
    std::size_t position = 0;
    ReadShp(*sets[s].Shp, [&](const ShpRecord& rec) {
      ++number;
      // Record n belongs to row n. The position advances for skipped shapes too, which keeps the
      // following ones on their rows. Shapes beyond the last row get -1 and end up with no
      // attributes.
      const std::int64_t row = position < rowCount ? static_cast<std::int64_t>(position) : -1;
      ++position;
      // Looks at the first point of up to 50 usable records of the first set, to judge whether the
      // numbers can be degrees.
      if (s == 0 && sampled < 50 && !rec.Parts.empty()) {
        const Pt& p = rec.Points[rec.Parts.front().first];
        ++sampled;
        allSmall = allSmall && std::abs(p.X) <= 180 && std::abs(p.Y) <= 90;
      }
      if (!features->Add(rec, static_cast<std::uint32_t>(s), number, row)) AddSkipped(skipped);
    });
  }
  // A declared reference decides. Without one the data counts as longitude and latitude only if
  // all sampled points lie within 180 and 90, so a point such as (500000, 20000) makes it
  // projected.
  features->Geographic =
      result.DeclaredRef ? !result.DeclaredRef->Zone.IsProjected() : (sampled > 0 && allSmall);
  if (features->Features.empty()) throw GeoFileException(GeoFileErrorKind::NoPoints, "");
  result.SkippedCount = skipped;
  geodata::GeoFeatureSet kinds;
  // Takes its own share of the features, so it must be made before they are moved into the result
  // below.
  kinds.Features = geodata::FeatureList(std::make_shared<FeatureKinds>(features));
  result.Summary = ReaderSummary(kinds, notes);
  result.Features = geodata::FeatureList(std::move(features));
  return result;
}


// ---- Writing ----

std::string ShapefileFormat::RemoveLastCharacter(std::string_view text) {
  // An ICU break iterator is costly to create and keeps the text and position it works on, so each
  // thread has its own and reuses it. It is null if ICU cannot supply one.
  thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_FAILURE(status) ? nullptr : std::move(it);
  }();
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
  std::int32_t cut = 0;
  if (breaks) {
    breaks->setText(u);
    breaks->last();
    // A letter and its combining marks count as one character and go together. For an empty text
    // the call returns a negative value, which becomes 0.
    cut = std::max<std::int32_t>(0, breaks->previous());
  } else if (u.length() > 0) {
    // Without an iterator one code point is removed, so a surrogate pair is at least not split.
    cut = u.moveIndex32(u.length(), -1);
  }
  std::string out;
  u.tempSubString(0, cut).toUTF8String(out);
  return out;
}

std::optional<Bytes> ShapefileFormat::EncodeLossy(std::string_view text, support::TextEncoding codec) {
  return support::TextEncodings::EncodeLossy(text, codec);
}

std::string ShapefileFormat::UpperKey(std::string_view bytes) {
  std::string key(bytes);
  // Folds only the ASCII letters. The key serves to find names that differ in nothing but case and
  // is not itself written out.
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

std::string ShapefileFormat::DeletingPathExtension(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::size_t componentStart = slash == std::string_view::npos ? 0 : slash + 1;
  const auto dot = path.rfind('.');
  // The dot must stand inside the last component, not at its start and not at the end. "out/a.zip"
  // becomes "out/a", while "v1.2/a", ".shp" and "a." stay as they are.
  if (dot != std::string_view::npos && dot > componentStart && dot + 1 < path.size()) return std::string(path.substr(0, dot));
  return std::string(path);
}

namespace {

using support::TextEncoding;

// The values serve as indexes into kKindRaw and into the array of families in Write, so all three
// must keep the same order.
enum class Family { Point = 0, Line = 1, Polygon = 2 };
constexpr std::array<std::string_view, 3> kKindRaw{"point", "line", "polygon"};

Family FamilyOf(GeometryKind kind) {
  switch (kind) {
    case GeometryKind::Point:
    case GeometryKind::MultiPoint: return Family::Point;
    case GeometryKind::Line:
    case GeometryKind::MultiLine: return Family::Line;
    default: return Family::Polygon;
  }
}

// The lossy bytes of a text appended to out; false when there are none.
bool AppendLossy(Bytes& out, std::string_view text, TextEncoding codec) {
  const auto ascii = support::AsciiPrefixLength(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // Text that the codec would leave unchanged is copied directly, which avoids an encoder call and
  // a temporary for common cells.
  if (ascii == text.size() || (codec == support::TextEncodings::Utf8() && support::IsValidUtf8(text))) {
    out.insert(out.end(), text.begin(), text.end());
    return true;
  }
  auto bytes = ShapefileFormat::EncodeLossy(text, codec);
  if (!bytes) return false;
  out.insert(out.end(), bytes->begin(), bytes->end());
  return true;
}

// One written record: a range of the family's points and of its part starts.
struct WrittenRecord {
  // The firsts are indexes and not pointers, because the buffers still grow while records are
  // being added.
  std::uint64_t FirstPoint = 0;
  std::uint64_t FirstPart = 0;
  std::uint32_t PointCount = 0;
  std::uint32_t PartCount = 0;
  bool IsPoint = false;       // a Point feature: the short record form
  bool IsMultiPoint = false;  // a MultiPoint feature: the MultiPoint form
};

struct Cell {
  std::uint32_t Column;
  // The bytes are already in the output encoding, so lengths here are comparable with field
  // widths.
  std::uint64_t Offset;  // in the family's cell bytes
  std::uint32_t Length;
};

struct Column {
  std::string Name;
  bool Annotation = false;
  // Starts at 1, so a column whose values are all empty still takes up a byte. It grows with the
  // values up to 254.
  std::uint32_t Width = 1;
};

// What one family writes: its geometry and its table, each in flat buffers.
struct FamilyWrite {
  std::vector<Pt> Points;
  // Each start is relative to the first point of its record, which is the form the file needs.
  std::vector<std::uint32_t> PartStarts;
  std::vector<WrittenRecord> Records;
  std::vector<Column> Columns;
  std::unordered_map<std::string, std::uint32_t> ColumnIndex;
  std::unordered_map<std::string, std::uint32_t> AnnotationColumns;  // by label, named once
  std::vector<Cell> Cells;
  std::vector<std::uint64_t> RowStarts;  // each record's first cell
  // Adding 1 leaves 0 to mean that no row has written the column yet, so nothing needs resetting
  // between rows.
  std::vector<std::uint64_t> ColumnRow;  // per column: 1 + the row that last wrote it
  std::vector<std::uint64_t> ColumnCell;  // per column: that cell
  Bytes CellBytes;
  bool HasZ = false;

  // Gives the index of the named column and creates it on first use. The lists kept per column
  // grow together here. The annotation flag counts only at creation; an existing column keeps its
  // own.
  std::uint32_t ColumnOf(const std::string& name, bool annotation) {
    auto [it, added] = ColumnIndex.try_emplace(name, static_cast<std::uint32_t>(Columns.size()));
    if (added) {
      Columns.push_back({name, annotation, 1});
      ColumnRow.push_back(0);
      ColumnCell.push_back(0);
    }
    return it->second;
  }

  // The value of a column in the current row; a later value replaces an earlier one.
  void SetCell(std::uint32_t column, std::string_view text, TextEncoding codec) {
    // The geometry has to be added before its cells, since the row is taken from the record count.
    const std::uint64_t row = Records.size() - 1;  // the record last added
    const std::uint64_t offset = CellBytes.size();
    // A text that cannot be encoded becomes an empty cell.
    if (!AppendLossy(CellBytes, text, codec)) CellBytes.resize(offset);
    const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(CellBytes.size() - offset, UINT32_MAX));
    Columns[column].Width = std::max(Columns[column].Width, std::min<std::uint32_t>(length, 254));
    // The column already has a cell in this row, so that cell is pointed at the new bytes. The
    // earlier bytes stay in the buffer, but nothing refers to them and they are not written.
    if (ColumnRow[column] == row + 1) {
      Cells[ColumnCell[column]] = {column, offset, length};
      return;
    }
    ColumnRow[column] = row + 1;
    ColumnCell[column] = Cells.size();
    Cells.push_back({column, offset, length});
  }
};

// The vertex's stored point in the target reference, or none.
std::optional<Pt> PtOf(const geodata::ConvertedPoint& p, std::size_t target, bool projected) {
  if (target >= p.Values.size() || !p.Values[target]) return std::nullopt;
  const geodata::CoordinateValue& v = *p.Values[target];
  // A projected value has its easting in Y and its northing in X, while a Shapefile stores the
  // easting first.
  const auto& east = projected ? v.Y : v.Longitude;
  const auto& north = projected ? v.X : v.Latitude;
  if (!east || !north) return std::nullopt;
  return Pt{*east, *north, v.OrthometricHeight()};
}

// Appends the vertices as one part; false when one gives no point or there
// are fewer than minimum.
bool AppendPart(FamilyWrite& fw, const std::vector<geodata::ConvertedPoint>& vertices, std::size_t minimum,
                std::size_t target, bool projected, std::uint64_t firstPoint) {
  // A false result may leave some points and a part start behind. AddGeometry removes them by
  // cutting the buffers back to their earlier sizes.
  if (vertices.size() < minimum) return false;
  fw.PartStarts.push_back(static_cast<std::uint32_t>(fw.Points.size() - firstPoint));
  for (const auto& v : vertices) {
    auto pt = PtOf(v, target, projected);
    if (!pt) return false;
    fw.Points.push_back(*pt);
  }
  return true;
}

// Closed, oriented rings of one polygon: outer clockwise, holes counter-clockwise.
bool AppendRings(FamilyWrite& fw, const geodata::PolygonRings<geodata::ConvertedPoint>& polygon, std::size_t target,
                 bool projected, std::uint64_t firstPoint) {
  auto ring = [&](const std::vector<geodata::ConvertedPoint>& vertices, bool outer) {
    const std::size_t start = fw.Points.size();
    if (!AppendPart(fw, vertices, 3, target, projected, firstPoint)) return false;
    const double area = ShapefileFormat::RingArea2(fw.Points.data() + start, fw.Points.size() - start);
    // The direction follows from the sign of the area, and a ring of zero area stays as it is. An
    // outer ring (0,0), (1,0), (1,1) has the value 1 and is reversed to (1,1), (1,0), (0,0).
    if (outer ? area > 0 : area < 0) std::reverse(fw.Points.begin() + static_cast<std::ptrdiff_t>(start), fw.Points.end());
    // The closing point is added after the reversal, so that it repeats the point that is now
    // first.
    fw.Points.push_back(fw.Points[start]);
    return true;
  };
  if (!ring(polygon.Outer, true)) return false;
  for (const auto& hole : polygon.Holes) {
    if (!ring(hole, false)) return false;
  }
  return true;
}

// The parts of one feature added as a record; false (and nothing added) when
// the feature cannot be written.
bool AddGeometry(FamilyWrite& fw, const geodata::Geometry<geodata::ConvertedPoint>& g, std::size_t target,
                 bool projected) {
  WrittenRecord rec;
  rec.FirstPoint = fw.Points.size();
  rec.FirstPart = fw.PartStarts.size();
  bool ok = true;
  switch (g.Kind) {
    case GeometryKind::Point:
      rec.IsPoint = true;
      ok = !g.Coordinates.empty() && AppendPart(fw, {g.Coordinates.front()}, 1, target, projected, rec.FirstPoint);
      break;
    case GeometryKind::MultiPoint:
      rec.IsMultiPoint = true;
      // No minimum is set here; a multipoint without points is refused by the check on the point
      // count below.
      ok = AppendPart(fw, g.Coordinates, 0, target, projected, rec.FirstPoint);
      break;
    case GeometryKind::Line:
      ok = AppendPart(fw, g.Coordinates, 2, target, projected, rec.FirstPoint);
      break;
    case GeometryKind::MultiLine:
      // Once one part fails the rest are passed over, and the feature is refused as a whole and
      // not written with a part missing.
      for (const auto& line : g.Lines) ok = ok && AppendPart(fw, line, 2, target, projected, rec.FirstPoint);
      break;
    case GeometryKind::Polygon:
    case GeometryKind::MultiPolygon:
      for (const auto& polygon : g.Polygons) ok = ok && AppendRings(fw, polygon, target, projected, rec.FirstPoint);
      break;
  }
  // Also catches a feature without lines or polygons, which has failed at nothing but added no
  // point.
  if (!ok || fw.Points.size() == rec.FirstPoint) {
    fw.Points.resize(rec.FirstPoint);
    fw.PartStarts.resize(rec.FirstPart);
    return false;
  }
  rec.PointCount = static_cast<std::uint32_t>(fw.Points.size() - rec.FirstPoint);
  rec.PartCount = static_cast<std::uint32_t>(fw.PartStarts.size() - rec.FirstPart);
  // One height anywhere makes the whole family a file with heights, because the header and the
  // records use the same choice.
  for (std::uint64_t k = rec.FirstPoint; k < fw.Points.size(); ++k) fw.HasZ = fw.HasZ || fw.Points[k].Z.has_value();
  fw.Records.push_back(rec);
  return true;
}

// Content length in bytes of a record.
std::uint64_t ContentLength(const WrittenRecord& r, bool z) {
  // Must agree byte for byte with what MakeShp writes, since the headers and the index are derived
  // from it. A polygon with 1 part and 4 points takes 48 + 64 = 112 bytes; heights and measures
  // add two ranges of 16 and two lists of 32, making 208.
  const std::uint64_t n = r.PointCount;
  if (r.IsPoint) return z ? 36 : 20;
  const std::uint64_t head = r.IsMultiPoint ? 40 : 44 + 4 * std::uint64_t{r.PartCount};
  return head + 16 * n + (z ? 32 + 16 * n : 0);
}

struct Box {
  double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0, MinZ = 0, MaxZ = 0;
};

Box BoxOf(const Pt* points, std::size_t n) {
  Box b;
  for (std::size_t i = 0; i < n; ++i) {
    const Pt& p = points[i];
    const double z = p.Z.value_or(0);
    // The first point sets all limits, so the zeros of an empty box do not pull the limits towards
    // the origin. With no points the box stays all zero. A missing height counts as 0, just as it
    // is written.
    if (i == 0) {
      b = {p.X, p.Y, p.X, p.Y, z, z};
      continue;
    }
    b.MinX = std::min(b.MinX, p.X);
    b.MinY = std::min(b.MinY, p.Y);
    b.MaxX = std::max(b.MaxX, p.X);
    b.MaxY = std::max(b.MaxY, p.Y);
    b.MinZ = std::min(b.MinZ, z);
    b.MaxZ = std::max(b.MaxZ, z);
  }
  return b;
}

// The 100-byte header of a main or index file.
void Header(Bytes& out, std::uint64_t fileBytes, std::int32_t shapeType, const Box& box, bool z) {
  Writer::I32be(out, 9994);
  for (int i = 0; i < 5; ++i) Writer::I32be(out, 0);
  // File lengths are given in 16-bit words, so 100 bytes are written as 50.
  Writer::I32be(out, static_cast<std::int32_t>(fileBytes / 2));
  Writer::I32le(out, 1000);
  Writer::I32le(out, shapeType);
  for (const double v : {box.MinX, box.MinY, box.MaxX, box.MaxY}) Writer::F64le(out, v);
  Writer::F64le(out, z ? box.MinZ : 0);
  Writer::F64le(out, z ? box.MaxZ : 0);
  // The last two doubles are the range of the measures, which are written as zero throughout.
  Writer::F64le(out, 0);
  Writer::F64le(out, 0);
}

// The main and index files of a family.
std::pair<Bytes, Bytes> MakeShp(const FamilyWrite& fw, Family family) {
  const bool z = fw.HasZ;
  // Adding 10 gives the form with heights: 1, 3 and 5 become 11, 13 and 15.
  const std::int32_t familyType = (family == Family::Point ? 1 : family == Family::Line ? 3 : 5) + (z ? 10 : 0);
  std::uint64_t shpBytes = 100;
  for (const auto& r : fw.Records) shpBytes += 8 + ContentLength(r, z);
  // Lengths and offsets are signed 32-bit counts of words. The total is checked before anything is
  // written, so the narrowing casts below keep their values.
  if (shpBytes / 2 > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    throw GeoFileException(GeoFileErrorKind::ZipFailed, "Shapefile の .shp が大きすぎます（上限 4 GiB）");
  }
  const Box box = BoxOf(fw.Points.data(), fw.Points.size());
  Bytes shp, shx;
  shp.reserve(shpBytes);
  shx.reserve(100 + 8 * fw.Records.size());
  Header(shp, shpBytes, familyType, box, z);
  Header(shx, 100 + 8 * fw.Records.size(), familyType, box, z);
  std::int32_t number = 0;
  for (const auto& r : fw.Records) {
    const auto words = static_cast<std::int32_t>(ContentLength(r, z) / 2);
    // Taken before the record is appended, so it is the offset of the record's header in words.
    // The first record follows the 100-byte file header and gets 50.
    Writer::I32be(shx, static_cast<std::int32_t>(shp.size() / 2));
    Writer::I32be(shx, words);
    // Records are numbered from 1, in the same order in which MakeDbf writes the rows.
    Writer::I32be(shp, ++number);
    Writer::I32be(shp, words);
    const Pt* pts = fw.Points.data() + r.FirstPoint;
    // A point record has neither a box nor counts, just the type and the coordinates.
    if (r.IsPoint) {
      Writer::I32le(shp, familyType);
      Writer::F64le(shp, pts[0].X);
      Writer::F64le(shp, pts[0].Y);
      if (z) {
        Writer::F64le(shp, pts[0].Z.value_or(0));
        Writer::F64le(shp, 0);
      }
      continue;
    }
    Writer::I32le(shp, r.IsMultiPoint ? (z ? 18 : 8) : familyType);
    const Box b = BoxOf(pts, r.PointCount);
    for (const double v : {b.MinX, b.MinY, b.MaxX, b.MaxY}) Writer::F64le(shp, v);
    if (!r.IsMultiPoint) Writer::I32le(shp, static_cast<std::int32_t>(r.PartCount));
    Writer::I32le(shp, static_cast<std::int32_t>(r.PointCount));
    if (!r.IsMultiPoint) {
      for (std::uint32_t k = 0; k < r.PartCount; ++k) {
        Writer::I32le(shp, static_cast<std::int32_t>(fw.PartStarts[r.FirstPart + k]));
      }
    }
    for (std::uint32_t k = 0; k < r.PointCount; ++k) {
      Writer::F64le(shp, pts[k].X);
      Writer::F64le(shp, pts[k].Y);
    }
    if (z) {
      Writer::F64le(shp, b.MinZ);
      Writer::F64le(shp, b.MaxZ);
      // A missing height is written as 0, because a record with heights needs one for each point.
      // Write counts these vertices in its summary.
      for (std::uint32_t k = 0; k < r.PointCount; ++k) Writer::F64le(shp, pts[k].Z.value_or(0));
      Writer::F64le(shp, 0);
      Writer::F64le(shp, 0);
      for (std::uint32_t k = 0; k < r.PointCount; ++k) Writer::F64le(shp, 0);
    }
  }
  return {std::move(shp), std::move(shx)};
}

// The prefix of at most n bytes that ends on a whole character of the codec.
std::string WholePrefix(const Bytes& bytes, std::size_t n, TextEncoding codec) {
  std::size_t k = std::min(n, bytes.size());
  while (k > 0 && !codec.Decode(BytesView(bytes.data(), k))) --k;
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(k));
}

// The table of a family; counts the cut names into truncated.
Bytes MakeDbf(const FamilyWrite& fw, TextEncoding codec, std::int32_t& truncated) {
  const std::uint8_t ldid = codec == support::TextEncodings::Cp932() ? 19 : 0;
  const std::uint64_t columns = fw.Columns.size();
  // Starts at 1 for the deletion flag in front of each row.
  std::uint64_t recordLength = 1;
  for (const auto& c : fw.Columns) recordLength += c.Width;
  // Both header fields have 16 bits. With 2046 columns the header takes 32 * 2046 + 33 = 65505
  // bytes; one more column would make it 65537.
  if (columns > 2046 || recordLength > 65535) {
    ParseFailed("Shapefile の .dbf が大きすぎます（" + std::to_string(columns) + " 列・1 行 " +
                std::to_string(recordLength) + " バイト。上限は 2046 列・1 行 65535 バイト）");
  }
  std::vector<std::string> names;
  std::set<std::string, std::less<>> taken;
  for (const auto& column : fw.Columns) {
    std::string cut = column.Name;
    auto bytes = ShapefileFormat::EncodeLossy(cut, codec).value_or(Bytes{});
    bool wasCut = false;
    // A name field has 11 bytes, the last of which stays zero. Names are cut by whole
    // user-perceived characters and encoded again each time, since the byte length of a character
    // depends on the codec.
    while (bytes.size() > 10) {
      cut = ShapefileFormat::RemoveLastCharacter(cut);
      bytes = ShapefileFormat::EncodeLossy(cut, codec).value_or(Bytes{});
      wasCut = true;
    }
    // Shortened annotation names are left out of the count.
    if (wasCut && !column.Annotation && truncated < std::numeric_limits<std::int32_t>::max()) ++truncated;
    if (bytes.empty()) bytes = support::ToBytes("col");
    std::string name(bytes.begin(), bytes.end());
    // Names must differ without regard to case. The number takes the place of the last bytes when
    // there is no room: a second LONGCOLUMN becomes LONGCOLUM2. The prefix is cut from the
    // original bytes each time, so numbers do not pile up.
    for (int suffix = 2; taken.contains(ShapefileFormat::UpperKey(name)); ++suffix) {
      const std::string digits = std::to_string(suffix);
      name = WholePrefix(bytes, 10 - std::min<std::size_t>(digits.size(), 10), codec) + digits;
    }
    taken.insert(ShapefileFormat::UpperKey(name));
    names.push_back(std::move(name));
  }

  const std::uint64_t records = fw.Records.size();
  Bytes out;
  out.reserve(32 + 32 * columns + 1 + records * recordLength + 1);
  const std::time_t now = std::chrono::system_clock::to_time_t(support::OutputTimestamp::Now());
  std::tm local{};
  localtime_r(&now, &local);
  out.push_back(3);
  // The format stores the year as years since 1900, which is how tm_year counts. A year before
  // that is written as 0.
  out.push_back(static_cast<std::uint8_t>(std::max(0, local.tm_year)));
  out.push_back(static_cast<std::uint8_t>(local.tm_mon + 1));
  out.push_back(static_cast<std::uint8_t>(local.tm_mday));
  Writer::I32le(out, static_cast<std::int32_t>(std::min<std::uint64_t>(records, INT32_MAX)));
  Writer::I16le(out, static_cast<std::uint16_t>(32 * columns + 33));
  Writer::I16le(out, static_cast<std::uint16_t>(recordLength));
  // Twelve bytes are written so far, so the language byte lands at offset 29, where ReadDbf looks
  // for it.
  out.insert(out.end(), 17, 0);
  out.push_back(ldid);
  out.insert(out.end(), 2, 0);
  for (std::size_t c = 0; c < columns; ++c) {
    const std::size_t start = out.size();
    out.insert(out.end(), names[c].begin(), names[c].end());
    // Pads the name with zeros to 11 bytes, which keeps each descriptor at 32 bytes.
    out.resize(start + 11, 0);
    out.push_back('C');
    out.insert(out.end(), 4, 0);
    out.push_back(static_cast<std::uint8_t>(fw.Columns[c].Width));
    out.push_back(0);
    out.insert(out.end(), 14, 0);
  }
  out.push_back(0x0D);

  // Spreads the sparse cells of one row over all columns. It is reset for each row, and a column
  // without a cell keeps length 0 and comes out blank.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> row(columns);
  for (std::uint64_t r = 0; r < records; ++r) {
    std::fill(row.begin(), row.end(), std::pair<std::uint64_t, std::uint32_t>{0, 0});
    // The cells of a row end where those of the next begin, which requires exactly one row start
    // per record.
    const std::uint64_t end = r + 1 < records ? fw.RowStarts[r + 1] : fw.Cells.size();
    for (std::uint64_t k = fw.RowStarts[r]; k < end; ++k) row[fw.Cells[k].Column] = {fw.Cells[k].Offset, fw.Cells[k].Length};
    out.push_back(0x20);
    for (std::size_t c = 0; c < columns; ++c) {
      const std::uint32_t width = fw.Columns[c].Width;
      const auto [offset, length] = row[c];
      const std::size_t start = out.size();
      if (length <= width) {
        out.insert(out.end(), fw.CellBytes.begin() + static_cast<std::ptrdiff_t>(offset),
                   fw.CellBytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
      } else {
        // Cut by whole user-perceived characters of the text the bytes stand for.
        std::string text = codec.Decode(BytesView(fw.CellBytes.data() + offset, length)).value_or("");
        Bytes bytes;
        // A value is longer than its column only when the width has reached its limit of 254, so
        // at least one character must go. Text that does not decode is left empty.
        do {
          text = ShapefileFormat::RemoveLastCharacter(text);
          bytes = ShapefileFormat::EncodeLossy(text, codec).value_or(Bytes{});
        } while (bytes.size() > width);
        out.insert(out.end(), bytes.begin(), bytes.end());
      }
      // Values are padded with blanks to the full width, so each row has the length stated in the
      // header.
      out.resize(start + width, 0x20);
    }
  }
  out.push_back(0x1A);
  return out;
}

}  // namespace

// Checks the target reference first, then collects all features into families in one pass, and
// lays out the files last, because column widths and the choice of heights are known only after
// the last feature.
support::Bytes ShapefileFormat::Write(const geodata::ConversionResultSet& results,
                                      const geodata::FileWriteOptions& options) {
  if (results.OutputRefs.empty()) ParseFailed("出力座標系が指定されていません");
  // An index outside the list is moved to the nearest valid entry instead of being refused.
  const auto target = static_cast<std::size_t>(
      std::clamp<std::int64_t>(options.TargetRefIndex, 0, static_cast<std::int64_t>(results.OutputRefs.size()) - 1));
  const geodata::CoordRef ref = results.OutputRefs[target];
  const bool projected = ref.Zone.IsProjected();
  // A feature with even one failed vertex is left out. It is not added to the skipped count
  // either, which covers only features whose geometry could not be stored.
  auto complete = [](const geodata::ConvertedFeature& f) { return f.FailedVertexCount == 0; };

  std::optional<std::int32_t> resolved;
  if (ref.Zone.IsAuto()) {
    std::set<std::int32_t> zones;
    results.Features.ForEach([&](const geodata::ConvertedFeature& feature) {
      if (!complete(feature)) return;
      feature.Geometry.ForEachVertex([&](const geodata::ConvertedPoint& p) {
        if (target < p.Values.size() && p.Values[target] && p.Values[target]->ZoneNumber > 0) {
          zones.insert(p.Values[target]->ZoneNumber);
        }
      });
    });
    // A .prj describes one system for the whole file, so the vertices must agree on a single zone.
    // An empty set, when no complete feature has a zone, is refused as well.
    if (zones.size() != 1) {
      std::string list;
      for (const std::int32_t zone : zones) list += (list.empty() ? "" : ", ") + std::to_string(zone);
      ParseFailed("Shapefile は 1 ファイル 1 座標参照系です。系を自動にすると頂点ごとに系が変わる（[" + list +
                  "]）ので、系を固定してください");
    }
    resolved = *zones.begin();
  }
  // Made before any rows are collected, so a reference without a text form is refused before the
  // main work.
  const auto wkt = geodata::CrsWkt::Wkt(ref, resolved);
  if (!wkt) ParseFailed("出力座標系 " + ref.DisplayName() + " の .prj を作れません");
  const TextEncoding codec = options.Encoding == support::TextEncodings::Cp932() ? support::TextEncodings::Cp932()
                                                                                 : support::TextEncodings::Utf8();

  std::array<FamilyWrite, 3> families;
  for (auto& fw : families) {
    // The name column must be the first, since its cell is written below by index 0. The source
    // headers follow, which fixes their order whatever features come. An attribute called "name"
    // shares this column, and its value replaces the feature's name.
    fw.ColumnOf("name", false);
    for (const auto& header : results.Headers) fw.ColumnOf(header, false);
  }
  std::int32_t skipped = 0;
  std::vector<std::pair<const std::string*, const std::string*>> attributes;
  results.Features.ForEach([&](const geodata::ConvertedFeature& feature) {
    if (!complete(feature)) return;
    FamilyWrite& fw = families[static_cast<std::size_t>(FamilyOf(feature.Geometry.Kind))];
    if (!AddGeometry(fw, feature.Geometry, target, projected)) {
      AddSkipped(skipped);
      return;
    }
    // Comes after the geometry has been accepted and before the first cell, so row starts and
    // records stay in step.
    fw.RowStarts.push_back(fw.Cells.size());
    const auto& source = feature.Source;
    fw.SetCell(0, source.Name, codec);
    if (source.Layer) fw.SetCell(fw.ColumnOf("layer", false), *source.Layer, codec);
    attributes.clear();
    for (const auto& [key, value] : source.Attributes) attributes.emplace_back(&key, &value);
    // Sorting makes the order of columns first met here depend on the names and not on the order
    // of the attribute map.
    std::sort(attributes.begin(), attributes.end(),
              [](const auto& a, const auto& b) { return UnicodeScalarComparer::Compare(*a.first, *b.first) < 0; });
    for (const auto& [key, value] : attributes) fw.SetCell(fw.ColumnOf(*key, false), *value, codec);
    for (const auto& [label, text] : results.Annotations(feature)) {
      // Looking up by label means that the field name is derived once per family and not again for
      // each feature.
      auto known = fw.AnnotationColumns.find(label);
      if (known == fw.AnnotationColumns.end()) {
        const std::uint32_t column = fw.ColumnOf(geodata::ConversionResultSet::GisFieldName(label), true);
        known = fw.AnnotationColumns.emplace(label, column).first;
      }
      fw.SetCell(known->second, text, codec);
    }
    if (fw.Records.size() == 1) {
      // The first row and shape foretell the rest when the features are
      // alike: room for as many more as there are features, so the buffers
      // grow without repeated copies; never more than 128 MiB each on a guess.
      const std::size_t n = results.Features.size();
      auto reserve = [n](auto& buffer, double factor) {
        using Element = typename std::decay_t<decltype(buffer)>::value_type;
        const double wanted = static_cast<double>(buffer.size()) * static_cast<double>(n) * factor;
        buffer.reserve(static_cast<std::size_t>(std::min(wanted, double{128 << 20} / sizeof(Element))));
      };
      reserve(fw.Cells, 1);
      // Text lengths vary from row to row, so the cell bytes get a quarter more than the first row
      // suggests.
      reserve(fw.CellBytes, 1.25);
      reserve(fw.Points, 1);
      reserve(fw.PartStarts, 1);
      reserve(fw.Records, 1);
      reserve(fw.RowStarts, 1);
    }
  });

  const std::string stemPath = DeletingPathExtension(options.OutputFileName);
  std::string stem(LastPathComponent(stemPath));
  if (stem.empty()) stem = "output";
  const std::size_t present = static_cast<std::size_t>(
      std::count_if(families.begin(), families.end(), [](const FamilyWrite& fw) { return !fw.Records.empty(); }));
  if (present == 0) throw GeoFileException(GeoFileErrorKind::NothingWritable, "");

  ShapefileWriteSummary summary;
  std::vector<support::MiniZip::Entry> entries;
  const bool cp932 = codec == support::TextEncodings::Cp932();
  for (std::size_t f = 0; f < families.size(); ++f) {
    FamilyWrite& fw = families[f];
    if (fw.Records.empty()) continue;
    // With one family the files carry the plain name. With several, points and lines from "a.zip"
    // become a_point and a_line, so the entries do not collide.
    const std::string base = present == 1 ? stem : stem + "_" + std::string(kKindRaw[f]);
    Bytes dbf = MakeDbf(fw, codec, summary.TruncatedFieldNames);
    // The table is complete, so its source buffers are released before the main file is built,
    // which keeps the peak memory lower.
    fw.Cells = {};
    fw.CellBytes = {};
    auto [shp, shx] = MakeShp(fw, static_cast<Family>(f));
    // Counts the vertices that were written with height 0 for want of their own. In a family
    // without heights nothing was filled in, so nothing is counted.
    if (fw.HasZ) {
      for (const Pt& p : fw.Points) {
        if (!p.Z && summary.NoHeightVertices < std::numeric_limits<std::int32_t>::max()) ++summary.NoHeightVertices;
      }
    }
    fw.Points = {};
    entries.push_back({base + ".shp", std::move(shp)});
    entries.push_back({base + ".shx", std::move(shx)});
    entries.push_back({base + ".dbf", std::move(dbf)});
    entries.push_back({base + ".prj", support::ToBytes(*wkt)});
    // PreferredCodec recognises both of these labels, so a file written here is read back with the
    // same codec.
    entries.push_back({base + ".cpg", support::ToBytes(cp932 ? "SHIFT_JIS" : "UTF-8")});
    summary.Files.push_back(base + ".shp");
  }
  summary.Skipped = skipped;
  Bytes archive;
  try {
    archive = support::MiniZip::Zip(entries);
  } catch (const support::ZipException& e) {
    throw GeoFileException(GeoFileErrorKind::ZipFailed, e.what());
  }
  // Set only once the archive exists, so a failed write leaves the previous summary in place.
  LastWriteSummary = std::move(summary);
  return archive;
}

}  // namespace formats
