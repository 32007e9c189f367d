/*
 * Turns DM text into geographic features. Read decodes the bytes, splits them into lines, takes a
 * sheet origin from the first line and then walks the rest as a small state machine: an element
 * record opens an element, coordinate lines add vertices to it, and the next record or the end of
 * the text closes it. Closed elements stay as index ranges into one shared coordinate array, and
 * DmFeatureTable builds a full record from them on request. The matching helpers work on code
 * points, so positions never fall inside a multi-byte character.
 */
#include "formats/DmFormat.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

#include "formats/ReaderSummary.h"
#include "geodata/GeoFileException.h"
#include "support/StrictDouble.h"
#include "support/Text.h"
#include "support/TextEncodings.h"

namespace formats {

using geodata::GeoFeatureRecord;
using geodata::GeoFeatureSet;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeoPointRecord;

namespace {

// Scales both the header figures and the coordinates, so a written 12345 becomes 1234.5; the
// summary also prints it as the unit in metres.
constexpr double kDmUnit = 0.1;
constexpr std::size_t kDmHeaderPrefix = 20;
// Lies outside the Unicode range, so no real code point can equal it. The character tests must
// refuse it before calling ICU, and that refusal is what ends the Take loops at the end of a line.
constexpr char32_t kDmEnd = 0xFFFFFFFF;

// Beyond ASCII any Unicode decimal digit counts, full-width ones included. A match can therefore
// hold digits that the strict number parser is left to judge separately.
bool DmIsDigit(char32_t cp) {
  if (cp < 0x80) return cp >= U'0' && cp <= U'9';
  return cp != kDmEnd && u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER;
}

bool DmIsSpace(char32_t cp) {
  if (cp < 0x80) return cp == U' ' || (cp >= U'\t' && cp <= U'\r');
  return cp != kDmEnd && support::IsWhiteSpace(cp);
}

// A reading position in one line, one code point at a time; hand-made
// matching instead of a regular expression engine, whose backtracking
// recurses on long lines.
struct DmCursor {
  std::string_view Text;
  std::size_t Pos = 0;

  // Looks without moving: the position after the code point goes to next, and the caller decides
  // whether to adopt it. At the end of the text next equals Pos.
  char32_t Peek(std::size_t& next) const {
    if (Pos >= Text.size()) {
      next = Pos;
      return kDmEnd;
    }
    const auto byte = static_cast<unsigned char>(Text[Pos]);
    if (byte < 0x80) {
      next = Pos + 1;
      return byte;
    }
    // NextCodePoint moves the index it is given, so it has to start from Pos.
    next = Pos;
    return support::NextCodePoint(Text, next);
  }
  // Moves only when the test passes, so a failed Take leaves the cursor ready for another attempt
  // at the same place.
  bool Take(bool (*test)(char32_t)) {
    std::size_t next = 0;
    if (!test(Peek(next))) return false;
    Pos = next;
    return true;
  }
  bool TakeChar(char32_t c) {
    std::size_t next = 0;
    if (Peek(next) != c) return false;
    Pos = next;
    return true;
  }
  void SkipSpaces() {
    while (Take(DmIsSpace)) {
    }
  }
  void Advance() {
    std::size_t next = 0;
    Peek(next);
    Pos = next;
  }
  // [-+]?\d+(?:\.\d+)? at this position.
  bool TakeNumber() {
    // Kept so that a sign without a digit after it is given back; the caller then steps on from
    // the same place.
    const std::size_t start = Pos;
    // At most one sign is taken: "--5" fails at the first character and matches as "-5" from the
    // second.
    if (!TakeChar(U'-')) TakeChar(U'+');
    if (!Take(DmIsDigit)) {
      Pos = start;
      return false;
    }
    while (Take(DmIsDigit)) {
    }
    // A point counts only with a digit behind it. "12." matches as "12" and leaves the point;
    // "1.5.7" gives "1.5" and, after the second point is skipped, "7".
    const std::size_t beforeDot = Pos;
    if (TakeChar(U'.')) {
      if (!Take(DmIsDigit)) {
        Pos = beforeDot;
      } else {
        while (Take(DmIsDigit)) {
        }
      }
    }
    return true;
  }
};

// Every match of [-+]?\d+(?:\.\d+)?: how many there are and the values of
// those that read as numbers.
std::size_t DmNumbers(std::string_view line, std::vector<double>& values) {
  // The caller passes the same vector for line after line, so old values must go first.
  values.clear();
  std::size_t matches = 0;
  DmCursor cursor{line};
  // Matches do not overlap and need no blank between them: "10-20" yields the pieces "10" and
  // "-20". TakeNumber restores the position on failure, so Advance is what keeps this loop moving.
  while (cursor.Pos < line.size()) {
    const std::size_t start = cursor.Pos;
    if (cursor.TakeNumber()) {
      ++matches;
      if (const auto value = support::StrictDouble::Parse(line.substr(start, cursor.Pos - start))) {
        values.push_back(*value);
      }
    } else {
      cursor.Advance();
    }
  }
  return matches;
}

// ^\s*[-+]?\d+(?:\.\d+)?\s+[-+]?\d+(?:\.\d+)?
bool DmStartsWithTwoNumbers(std::string_view line) {
  DmCursor cursor{line};
  cursor.SkipSpaces();
  if (!cursor.TakeNumber()) return false;
  // At least one blank is required here, so "12-5" is refused although DmNumbers would find two
  // numbers in it.
  if (!cursor.Take(DmIsSpace)) return false;
  cursor.SkipSpaces();
  return cursor.TakeNumber();
}

// ^[E ]?\s*(\d{4})\s*(\d): the classification code and the figure type.
bool DmElementRecord(std::string_view line, std::string& code, std::string& type) {
  DmCursor cursor{line};
  // One leading "E" or one blank is optional. In "E710120" the code is "7101", the type is "2" and
  // the rest of the line is ignored.
  if (!cursor.TakeChar(U'E')) cursor.TakeChar(U' ');
  cursor.SkipSpaces();
  const std::size_t codeStart = cursor.Pos;
  for (int i = 0; i < 4; ++i) {
    if (!cursor.Take(DmIsDigit)) return false;
  }
  const std::size_t codeEnd = cursor.Pos;
  cursor.SkipSpaces();
  const std::size_t typeStart = cursor.Pos;
  if (!cursor.Take(DmIsDigit)) return false;
  // Both outputs are written only after the whole pattern has matched, so a failed call leaves
  // them as they were. They are cut by byte positions because a digit may take several bytes.
  code.assign(line.substr(codeStart, codeEnd - codeStart));
  type.assign(line.substr(typeStart, cursor.Pos - typeStart));
  return true;
}

// Every piece between spaces is a number.
bool DmAllPiecesNumbers(std::string_view trimmed) {
  std::size_t pos = 0;
  while (pos < trimmed.size()) {
    const std::size_t space = trimmed.find(' ', pos);
    const std::size_t end = space == std::string_view::npos ? trimmed.size() : space;
    // Runs of blanks give empty pieces, which are passed over. Only the blank separates; a piece
    // holding a tab is handed to the parser whole.
    if (end > pos && !support::StrictDouble::Parse(trimmed.substr(pos, end - pos))) return false;
    pos = end + 1;
  }
  return true;
}

// The header from its 21st user-perceived character on; all of it when it
// is not longer than that.
std::string DmHeaderTail(std::string_view header) {
  bool ascii = true;
  for (char c : header) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // An ASCII line holds no CR (lines are split there), so every byte is a character.
  if (ascii) return std::string(header.size() > kDmHeaderPrefix ? header.substr(kDmHeaderPrefix) : header);
  // ICU lengths are signed 32-bit, hence the upper limit on the bytes converted.
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(
      header.data(), static_cast<std::int32_t>(std::min<std::size_t>(header.size(), INT32_MAX))));
  // Made once per thread: making one costs far more than a header.
  thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_FAILURE(status) ? nullptr : std::move(it);
  }();
  // An index in UTF-16 units of u, not a byte position in header.
  std::int32_t cut = 0;
  std::size_t count = 0;
  if (breaks) {
    // The iterator outlives the string it was last given, so each call must set its own text
    // before stepping.
    breaks->setText(u);
    for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
      // Records the end of the 20th character but goes on counting, because the total decides
      // below whether anything is cut at all.
      if (++count == kDmHeaderPrefix) cut = end;
    }
  } else {
    // Without an iterator code points stand in for user-perceived characters, so a base letter and
    // its combining mark count as two.
    count = static_cast<std::size_t>(u.countChar32());
    cut = count >= kDmHeaderPrefix ? u.moveIndex32(0, static_cast<std::int32_t>(kDmHeaderPrefix)) : 0;
  }
  // A header of exactly 20 characters is returned whole; with 21 only the last one remains.
  if (count <= kDmHeaderPrefix) return std::string(header);
  std::string tail;
  u.tempSubString(cut).toUTF8String(tail);
  return tail;
}

// The features of a file, held compactly: a record per element is made only
// when asked for (a DM sheet holds hundreds of thousands of small elements).
struct DmElements {
  struct Element {
    std::size_t FirstXy = 0;  // index into Xy of its first X
    std::size_t Count = 0;  // vertices
    std::uint32_t Class = 0;  // index into Codes and Attributes
    // Running number of the element record, starting at 1. Skipped elements use up a number too,
    // so the numbers can have gaps.
    std::int64_t Number = 0;
    geodata::GeometryKind Kind = geodata::GeometryKind::Point;
  };
  std::vector<Element> Elements;
  // X and Y alternate, with the elements one after another: an element owns the values from
  // FirstXy up to FirstXy + 2 * Count.
  std::vector<double> Xy;
  // Per distinct (code, figure type): the code and the shared attributes.
  std::vector<std::string> Codes;
  // Parallel to Codes: an element's Class is valid in both, so the two must grow together.
  std::vector<geodata::AttributeMap> Attributes;
};

// Serves one shared, unchanging DmElements in two ways: full records, or just the geometry kinds,
// which is enough for the summary and avoids building vertices. The shared pointer keeps the data
// alive as long as a table needs it.
class DmFeatureTable final : public geodata::RecordTable<GeoFeatureRecord> {
 public:
  DmFeatureTable(std::shared_ptr<const DmElements> data, bool kindsOnly)
      : data_(std::move(data)), kindsOnly_(kindsOnly) {}
  std::size_t Count() const override { return data_->Elements.size(); }
  void Make(std::size_t i, GeoFeatureRecord& out) const override {
    const DmElements::Element& e = data_->Elements[i];
    if (kindsOnly_) {
      out.Geometry.Kind = e.Kind;
      return;
    }
    const std::string& code = data_->Codes[e.Class];
    const geodata::AttributeMap& attributes = data_->Attributes[e.Class];
    // For example "7101-12" for the twelfth element record of the text, when its code is 7101.
    std::string name = code + "-" + std::to_string(e.Number);
    std::vector<GeoPointRecord> vertices(e.Count);
    for (std::size_t k = 0; k < e.Count; ++k) {
      vertices[k].X = data_->Xy[e.FirstXy + 2 * k];
      vertices[k].Y = data_->Xy[e.FirstXy + 2 * k + 1];
    }
    geodata::Geometry<GeoPointRecord> geometry;
    if (e.Kind == geodata::GeometryKind::Point) {
      // A point carries its name and attributes on the vertex as well as on the feature. Index 0
      // exists because Read stores points with a count of exactly 1.
      vertices[0].Name = name;
      vertices[0].Attributes = attributes;
      geometry = geodata::Geometry<GeoPointRecord>::Point(std::move(vertices[0]));
    } else if (e.Kind == geodata::GeometryKind::Polygon) {
      geometry = geodata::Geometry<GeoPointRecord>::Polygon(std::move(vertices));
    } else {
      geometry = geodata::Geometry<GeoPointRecord>::Line(std::move(vertices));
    }
    // The name is moved only here, after the point branch has copied it.
    out = GeoFeatureRecord(std::move(geometry), std::move(name), attributes, code);
  }

 private:
  std::shared_ptr<const DmElements> data_;
  bool kindsOnly_;
};

}  // namespace

std::vector<std::string_view> DmFormat::SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Works on bytes, so the breaks beyond ASCII are recognised by their UTF-8 sequences, for
    // instance C2 85 for U+0085.
    const auto c = static_cast<unsigned char>(text[pos]);
    std::size_t breakLength = 0;
    if (c == '\n' || c == '\v' || c == '\f') {
      breakLength = 1;
    } else if (c == '\r') {
      breakLength = pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
    } else if (c == 0xC2 && pos + 1 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0x85) {
      breakLength = 2;  // U+0085
    } else if (c == 0xE2 && pos + 2 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[pos + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[pos + 2]) == 0xA9)) {
      breakLength = 3;  // U+2028, U+2029
    }
    if (breakLength == 0) {
      ++pos;
      continue;
    }
    // The piece may be empty: "a\r\nb\n" gives "a", "b" and a last empty line.
    lines.push_back(text.substr(start, pos - start));
    pos += breakLength;
    start = pos;
  }
  // Pushed even for an empty text, so the result has at least one line; Read relies on that when
  // it takes the front.
  lines.push_back(text.substr(start));
  return lines;
}

std::string_view DmFormat::TrimWhitespaces(std::string_view text) {
  auto trimmable = [](char32_t cp) {
    return cp == U'\t' || cp == U' ' ||
           (cp >= 0x80 && u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR);
  };
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!trimmable(support::NextCodePoint(text, next))) break;
    start = next;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the last character,
    // so that the character is decoded whole before it is judged.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t next = begin;
    if (!trimmable(support::NextCodePoint(text, next))) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::string DmFormat::ShortestDescription(double value) {
  char buffer[64];
  // Below this limit an integral value has at most 16 digits, which fit the buffer with a sign.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e16) {
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    return std::string(buffer, r.ptr) + ".0";
  }
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string text(buffer, r.ptr);
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;  // inf, nan
  // Reads the signed exponent behind the "e": "1.23e-03" gives -3.
  const int exponent = std::atoi(text.c_str() + e + 1);
  if (exponent < -4 || exponent > 14) return text;
  // Plain notation: the significant digits placed around the point.
  const bool negative = text[0] == '-';
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
    if (text[i] != '.') digits += text[i];
  }
  std::string plain = negative ? "-" : "";
  if (exponent < 0) {
    // For 0.00123 the digits are "123" and the exponent is -3, so two zeros go between the point
    // and the digits.
    plain += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    const auto intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      plain += digits + std::string(intDigits - digits.size(), '0');
    } else {
      // For 123.45 the digits are "12345" and the exponent is 2, so three digits stand before the
      // point.
      plain += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
  }
  return plain;
}

geodata::GeoFeatureSet DmFormat::Read(support::BytesView bytes) {
  // Set before anything can throw, so the note is there after a failed read as well.
  LastReadNote = "DM は系番号を持ちません。入力座標系（系番号）と測地成果の世代を指定してください。DM の読み込みは暫定実装です";
  support::DecodedText decoded = support::TextEncodings::DecodeData(bytes);
  if (!decoded.Text) throw GeoFileException(GeoFileErrorKind::EncodingUndetectable, "");
  const std::string& text = *decoded.Text;
  const std::vector<std::string_view> lines = SplitLines(text);
  if (lines.front().empty()) throw GeoFileException(GeoFileErrorKind::ParseFailed, "DM: 空のファイル");

  std::vector<double> numbers;
  // The first 20 characters are left out so that figures in them are not taken for the origin; a
  // header no longer than that is searched whole.
  DmNumbers(DmHeaderTail(lines.front()), numbers);
  // The origin is written in the same unit as the coordinates: "-50000 30000" gives -5000 and
  // 3000. With fewer than two numbers it stays at 0.
  const double x0 = numbers.size() >= 2 ? numbers[0] * kDmUnit : 0.0;
  const double y0 = numbers.size() >= 2 ? numbers[1] * kDmUnit : 0.0;

  GeoFeatureSet set;
  set.EncodingLabel = std::move(decoded.Label);
  auto data = std::make_shared<DmElements>();
  std::int64_t elementCount = 0;
  bool collecting = false;
  std::string code;
  std::string type;
  std::size_t firstXy = 0;  // of the element being collected
  std::unordered_map<std::string, std::uint32_t> classes;  // code and type to class

  // Ends the open element: picks its geometry kind, trims its coordinates and stores it, or counts
  // it as skipped. Clearing the flag first makes a further call do nothing.
  auto close = [&]() {
    if (!collecting) return;
    collecting = false;
    std::vector<double>& xy = data->Xy;
    std::size_t count = (xy.size() - firstXy) / 2;
    geodata::GeometryKind kind = geodata::GeometryKind::Line;
    // A point keeps its first vertex only; the resize below drops the others.
    if (type == "1" && count >= 1) {
      kind = geodata::GeometryKind::Point;
      count = 1;
    } else if (type == "3" && count > 2 &&
               (count > 3 || xy[xy.size() - 2] != xy[firstXy] || xy.back() != xy[firstXy + 1])) {
      // A ring needs three vertices besides its closing repeat; A, B, A stays a line.
      kind = geodata::GeometryKind::Polygon;
      if (xy[xy.size() - 2] == xy[firstXy] && xy.back() == xy[firstXy + 1]) --count;
    } else if (count <= 1) {
      ++set.SkippedCount;
      // Takes back the coordinates of the dropped element, so that the array holds only what
      // stored elements own.
      xy.resize(firstXy);
      return;
    }
    xy.resize(firstXy + 2 * count);
    // Elements of one class share their code and attributes.
    const auto [known, added] =
        classes.try_emplace(code + '\n' + type, static_cast<std::uint32_t>(data->Codes.size()));
    const std::uint32_t cls = known->second;
    if (added) {
      geodata::AttributeMap attributes{{"分類コード", code}, {"図形区分", type}};
      if (!data->Attributes.empty()) attributes.ShareKeysWith(data->Attributes.front());
      data->Codes.push_back(code);
      data->Attributes.push_back(std::move(attributes));
    }
    data->Elements.push_back({firstXy, count, cls, elementCount, kind});
  };

  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view trimmed = TrimWhitespaces(line);
    if (trimmed.empty()) continue;
    // Coordinates must be tested before element records: "1234 5678" would also fit the record
    // pattern as code 1234 and type 5.
    bool coordinates = DmStartsWithTwoNumbers(line);
    if (coordinates) {
      const std::size_t found = DmNumbers(line, numbers);
      // An odd count shows that the line is not made of pairs: "7101 2 5" starts with two numbers
      // but has three, so it goes on to the record test.
      coordinates = found >= 2 && found % 2 == 0 && DmAllPiecesNumbers(trimmed);
    }
    if (!coordinates) {
      std::string nextCode;
      std::string nextType;
      // A line that is neither coordinates nor a record is passed over and leaves the current
      // element open.
      if (DmElementRecord(line, nextCode, nextType)) {
        close();
        code = std::move(nextCode);
        type = std::move(nextType);
        ++elementCount;
        collecting = true;
        // Taken after close(), which may have shortened the array.
        firstXy = data->Xy.size();
      }
      continue;
    }
    // Coordinates ahead of the first element record belong to nothing and are dropped.
    if (!collecting) continue;
    for (std::size_t k = 0; k + 1 < numbers.size(); k += 2) {
      // With an origin of 5000, a written 1234 becomes 123.4 + 5000 = 5123.4.
      data->Xy.push_back(numbers[k] * kDmUnit + x0);
      data->Xy.push_back(numbers[k + 1] * kDmUnit + y0);
    }
  }
  // No record follows the last element, so it has to be closed here or it would be lost.
  close();

  // Also reached when records were found but each of them was skipped.
  if (data->Elements.empty()) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed,
                           "DM: 要素が見つかりませんでした（暫定実装。実データでの確認が要ります）");
  }
  set.Headers = {"分類コード", "図形区分"};
  GeoFeatureSet kinds;
  // Shares its data with the full table, so the summary can go through the features without making
  // their names and vertices.
  kinds.Features = geodata::FeatureList(std::make_shared<DmFeatureTable>(data, true));
  set.Features = geodata::FeatureList(std::make_shared<DmFeatureTable>(data, false));
  set.Summary = ReaderSummary(kinds, {"DM 暫定: 図郭原点 X=" + ShortestDescription(x0) + " Y=" +
                                       ShortestDescription(y0) + "・単位 " + ShortestDescription(kDmUnit) + " m"});
  return set;
}

}  // namespace formats
