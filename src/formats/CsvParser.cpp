#include "formats/CsvParser.h"

#include <unicode/uchar.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>

#include "geodata/GeoFileException.h"
#include "support/Text.h"

namespace formats {
namespace {

constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";  // U+3000

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

bool IsBlankLine(std::string_view line) {
  for (char c : line) {
    if (!IsBlankOrTab(c)) return false;
  }
  return true;
}

// Calls f for every line of the text, lines ending at CR LF, CR or LF.
template <class F>
void ForEachLine(std::string_view text, F&& f) {
  std::size_t start = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r') continue;
    f(text.substr(start, i - start));
    if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  f(text.substr(start));
}

// A letter of any Unicode letter category, or a decimal digit (below U+0100
// only ASCII 0 to 9). ICU's properties, never the process locale.
bool IsTokenCharacter(char32_t cp) {
  if (cp < 0x100) {
    if (cp >= '0' && cp <= '9') return true;
    return u_isalpha(static_cast<UChar32>(cp)) != 0;
  }
  return u_isalpha(static_cast<UChar32>(cp)) != 0 || u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER;
}

bool IsShortAsciiKeyword(std::string_view keyword) {
  if (keyword.size() > 3) return false;
  for (char c : keyword) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A header lower-cased once, with its tokens, for matching keyword lists.
class HeaderText {
 public:
  explicit HeaderText(std::string_view header) : lower_(support::ToLowerInvariant(header)) {
    tokens_ = CsvParser::Split(lower_, [](char32_t cp) { return !IsTokenCharacter(cp); });
  }

  bool Matches(std::span<const std::string_view> keywords) const {
    for (std::string_view k : keywords) {
      if (IsShortAsciiKeyword(k)) {
        for (const std::string& t : tokens_) {
          if (t == k) return true;
        }
      } else if (lower_.find(k) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  bool Contains(std::initializer_list<std::string_view> parts) const {
    for (std::string_view p : parts) {
      if (lower_.find(p) != std::string::npos) return true;
    }
    return false;
  }

  bool IsCodeColumn() const { return Contains({"mesh", "メッシュ", "code", "コード"}); }

 private:
  std::string lower_;
  std::vector<std::string> tokens_;
};

constexpr std::string_view kLatitude[] = {"lat", "latitude", "緯度", "纬度"};
constexpr std::string_view kLongitude[] = {"lon", "lng", "longitude", "経度", "经度"};
constexpr std::string_view kHeight[] = {"height",    "alt",  "altitude", "elevation",
                                                             "高さ", "高度", "ellh",     "h"};
constexpr std::string_view kNorthing[] = {"northing"};
constexpr std::string_view kEasting[] = {"easting"};
constexpr std::string_view kX[] = {"x", "x座標"};
constexpr std::string_view kY[] = {"y", "y座標"};

struct PairResult {
  std::optional<std::size_t> north, east;
};

PairResult Pair(const std::vector<std::string>& headers, const std::vector<HeaderText>& texts,
                const std::optional<std::size_t>& height, std::span<const std::string_view> northList,
                std::span<const std::string_view> eastList) {
  PairResult r;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (height && headers[i] == headers[*height]) continue;
    if (texts[i].IsCodeColumn()) continue;
    if (!r.north && texts[i].Matches(northList)) {
      r.north = i;
    } else if (!r.east && texts[i].Matches(eastList)) {
      r.east = i;
    }
  }
  return r;
}

}  // namespace

std::string_view CsvParser::TrimWhitespaces(std::string_view text) {
  for (;;) {
    if (!text.empty() && (IsBlankOrTab(text.front()) || text.front() == '\n')) {
      text.remove_prefix(1);
    } else if (text.starts_with(kIdeographicSpace)) {
      text.remove_prefix(kIdeographicSpace.size());
    } else {
      break;
    }
  }
  for (;;) {
    if (!text.empty() && (IsBlankOrTab(text.back()) || text.back() == '\n')) {
      text.remove_suffix(1);
    } else if (text.ends_with(kIdeographicSpace)) {
      text.remove_suffix(kIdeographicSpace.size());
    } else {
      break;
    }
  }
  return text;
}

namespace {

// Splits one line by the field grammar: each field's text, unquoted and with
// doubled quotes made single, goes to the sink in pieces (sink.Piece), and
// each end of a field is told (sink.EndField), at least once per line.
template <class Sink>
void SplitLine(std::string_view line, Sink& sink) {
  bool inQuotes = false;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    // The run of ordinary characters goes in one piece.
    std::size_t j = i;
    while (j < n && line[j] != '"' && (inQuotes || line[j] != ',')) ++j;
    if (j > i) sink.Piece(line.substr(i, j - i));
    if (j == n) break;
    if (line[j] == '"') {
      if (inQuotes && j + 1 < n && line[j + 1] == '"') {
        // The second quote of the pair is the one kept.
        sink.Piece(line.substr(j + 1, 1));
        i = j + 2;
      } else {
        inQuotes = !inQuotes;
        i = j + 1;
      }
    } else {  // comma outside quotes
      sink.EndField();
      i = j + 1;
    }
  }
  sink.EndField();
}

// Fields collected as strings.
class VectorSink {
 public:
  void Piece(std::string_view piece) { field_.append(piece); }
  void EndField() {
    const std::string_view trimmed = CsvParser::TrimWhitespaces(field_);
    if (trimmed.size() == field_.size()) {
      fields_.push_back(std::move(field_));
      field_ = std::string();
    } else {
      fields_.emplace_back(trimmed);
      field_.clear();
    }
  }
  std::vector<std::string> Take() { return std::move(fields_); }

 private:
  std::string field_;
  std::vector<std::string> fields_;
};

// Fields written in place into the table being built.
class TableSink {
 public:
  explicit TableSink(geodata::FieldTable::Builder& b) : b_(b) {}
  void Piece(std::string_view piece) { b_.Write(piece); }
  void EndField() {
    b_.KeepOfField(CsvParser::TrimWhitespaces(b_.CurrentField()));
    b_.EndField();
  }

 private:
  geodata::FieldTable::Builder& b_;
};

std::atomic<std::size_t> maxFieldsForTests{0};

// What a first pass over the text finds, so that the table takes exactly
// the memory it needs and an over-long line is refused before any is taken.
struct LineCounts {
  std::size_t Lines = 0;   // non-blank lines
  std::size_t Fields = 0;  // fields of all of them
};

LineCounts CountLines(std::string_view text, std::size_t maxFields) {
  LineCounts counts;
  std::size_t line = 1;
  ForEachLine(text, [&](std::string_view l) {
    if (!IsBlankLine(l)) {
      // Every quote toggles the quoting: a doubled quote inside quotes
      // toggles twice, which is what keeping one of them amounts to.
      std::size_t fields = 1;
      bool inQuotes = false;
      for (const char c : l) {
        if (c == '"') {
          inQuotes = !inQuotes;
        } else if (c == ',' && !inQuotes) {
          ++fields;
        }
      }
      if (fields > maxFields) {
        throw geodata::GeoFileException(geodata::GeoFileErrorKind::ParseFailed,
                                        "CSV の " + std::to_string(line) + " 行目の列が多すぎます（" +
                                            std::to_string(fields) + " 列。1 行 " + std::to_string(maxFields) +
                                            " 列まで）");
      }
      ++counts.Lines;
      counts.Fields += fields;
    }
    ++line;
  });
  return counts;
}

}  // namespace

std::size_t CsvParser::MaxFieldsPerLine() {
  const std::size_t forTests = maxFieldsForTests.load();
  return forTests > 0 ? forTests : kMaxFieldsPerLine;
}

void CsvParser::Testing::SetMaxFieldsPerLine(std::size_t limit) { maxFieldsForTests.store(limit); }

std::vector<std::string> CsvParser::ParseLine(std::string_view line) {
  VectorSink sink;
  SplitLine(line, sink);
  return sink.Take();
}

CsvRows CsvParser::ParseRows(std::string text) {
  const LineCounts counts = CountLines(text, MaxFieldsPerLine());
  CsvRows out;
  geodata::FieldTable::Builder b(std::move(text));
  b.Reserve(counts.Lines > 0 ? counts.Lines - 1 : 0, counts.Fields);
  bool haveHeader = false;
  // The lines are views of the builder's own buffer: a line is read while
  // the fields before it are written over text already read, and a field
  // never takes more room than the text it was read from.
  const std::string& buffer = b.Text();
  ForEachLine(std::string_view(buffer), [&](std::string_view line) {
    if (IsBlankLine(line)) return;
    TableSink sink(b);
    SplitLine(line, sink);
    if (!haveHeader) {
      out.Headers.reserve(b.FieldsInRow());
      for (std::size_t i = 0; i < b.FieldsInRow(); ++i) out.Headers.emplace_back(b.FieldOfRow(i));
      b.DiscardRow();
      haveHeader = true;
    } else {
      b.EndRow();
    }
  });
  out.Rows = b.Finish();
  return out;
}

CsvTable CsvParser::Parse(std::string_view text) {
  CsvRows rows = ParseRows(std::string(text));
  CsvTable table;
  table.Headers = std::move(rows.Headers);
  table.Rows.reserve(rows.Rows->RowCount());
  for (std::size_t r = 0; r < rows.Rows->RowCount(); ++r) {
    table.Rows.push_back(geodata::FieldRow(rows.Rows, r).ToVector());
  }
  return table;
}

std::vector<std::string> CsvParser::Split(std::string_view text, const std::function<bool(char32_t)>& isSeparator) {
  std::vector<std::string> pieces;
  std::size_t start = 0, pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t cp = support::NextCodePoint(text, pos);
    if (isSeparator(cp)) {
      if (at > start) pieces.emplace_back(text.substr(start, at - start));
      start = pos;
    }
  }
  if (text.size() > start) pieces.emplace_back(text.substr(start));
  return pieces;
}

std::string CsvParser::EscapeField(std::string_view text) {
  if (text.find_first_of(",\"\n") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

CsvColumnProposal CsvParser::AutoDetectColumns(const std::vector<std::string>& headers, bool xIsNorth) {
  std::vector<HeaderText> texts;
  texts.reserve(headers.size());
  for (const std::string& h : headers) texts.emplace_back(h);

  std::optional<std::size_t> lat, lon, height;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (texts[i].IsCodeColumn()) continue;
    if (!lat && texts[i].Matches(kLatitude)) {
      lat = i;
    } else if (!lon && texts[i].Matches(kLongitude)) {
      lon = i;
    } else if (!height && texts[i].Matches(kHeight)) {
      height = i;
    }
  }
  auto text = [&headers](const std::optional<std::size_t>& i) { return i ? headers[*i] : std::string(); };
  if (lat && lon) return {headers[*lat], headers[*lon], text(height), false};

  const PairResult ne = Pair(headers, texts, height, kNorthing, kEasting);
  if (ne.north && ne.east) return {headers[*ne.north], headers[*ne.east], text(height), false};
  const PairResult xy = xIsNorth ? Pair(headers, texts, height, kX, kY) : Pair(headers, texts, height, kY, kX);
  if (xy.north && xy.east) return {headers[*xy.north], headers[*xy.east], text(height), true};
  return {text(lat), text(lon), text(height), false};
}

}  // namespace formats
