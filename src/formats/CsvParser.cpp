/*
 * Splits CSV text into lines and trimmed fields, and proposes coordinate columns from header
 * keywords. Parse hands each non-blank line to ParseLine, the first as the header, and the quote
 * state starts afresh on each line. For the proposal, HeaderText lower-cases a header once and
 * cuts it into tokens with Split, so that short keywords are compared with whole tokens and longer
 * ones are searched for in the full text.
 */
#include "formats/CsvParser.h"

#include <unicode/uchar.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>

#include "support/Text.h"

namespace formats {
namespace {

constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";  // U+3000

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// An empty line counts as blank. U+3000 does not, so a line holding just that character becomes a
// row with one empty field.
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
    // Steps over the LF of a CR LF pair, which would otherwise end a second, empty line.
    if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // The rest after the last line end is passed on even when empty: "a\n" gives "a" and "". Parse
  // drops the latter as blank.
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
  // The size is in bytes, and a single kanji already takes three in UTF-8, so the ASCII test below
  // is needed as well.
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
    // Digits belong to tokens while underscores separate them: "pos_x" gives "pos" and "x", but
    // "x1" stays whole and does not match "x".
    tokens_ = CsvParser::Split(lower_, [](char32_t cp) { return !IsTokenCharacter(cp); });
  }

  // The keyword "lat" finds "lat_deg" but not "plate", because short keywords must equal a token.
  // Longer ones such as "latitude" may stand anywhere in the header.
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
// "x座標" needs its own entry: its characters are all letters, so it forms one token that differs
// from "x".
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
    // Compares texts, not positions, so further columns with the same header as the height are
    // passed over too.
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
  // The loop tests both kinds of space after each removal, so any mixture of them is stripped.
  // U+3000 goes as a whole three-byte unit, which keeps the UTF-8 intact.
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

std::vector<std::string> CsvParser::ParseLine(std::string_view line) {
  std::vector<std::string> fields;
  // One collection buffer for the whole line: its capacity is kept from
  // field to field, so no field reallocates per character.
  std::string field;
  bool inQuotes = false;
  std::size_t i = 0;
  const std::size_t n = line.size();
  // Whether a field was quoted is not remembered, so spaces just inside the quotes are trimmed as
  // well.
  auto endField = [&] {
    const std::string_view trimmed = TrimWhitespaces(field);
    if (trimmed.size() == field.size() && field.size() >= 4096) {
      // A large field is handed over, not copied: a single huge field costs
      // its own size once.
      fields.push_back(std::move(field));
      // A moved-from string has unspecified contents, so the buffer is replaced before the next
      // field is collected.
      field = std::string();
    } else {
      fields.emplace_back(trimmed);
      field.clear();
    }
  };
  while (i < n) {
    // Copy the run of ordinary characters in one piece.
    std::size_t j = i;
    while (j < n && line[j] != '"' && (inQuotes || line[j] != ',')) ++j;
    field.append(line.data() + i, j - i);
    if (j == n) break;
    if (line[j] == '"') {
      // Looks one character ahead to tell a doubled quote from a closing one: "a""b",c gives the
      // fields a"b and c. A quote that is never closed makes the remaining commas ordinary text.
      if (inQuotes && j + 1 < n && line[j + 1] == '"') {
        field.push_back('"');
        i = j + 2;
      } else {
        inQuotes = !inQuotes;
        i = j + 1;
      }
    } else {  // comma outside quotes
      endField();
      i = j + 1;
    }
  }
  // Ends the last field, which no comma follows. An empty line thus gives one empty field, and
  // "a," gives "a" and an empty one.
  endField();
  return fields;
}

CsvTable CsvParser::Parse(std::string_view text) {
  CsvTable table;
  bool haveHeader = false;
  ForEachLine(text, [&](std::string_view line) {
    if (IsBlankLine(line)) return;
    if (!haveHeader) {
      table.Headers = ParseLine(line);
      haveHeader = true;
    } else {
      table.Rows.push_back(ParseLine(line));
    }
  });
  return table;
}

std::vector<std::string> CsvParser::Split(std::string_view text, const std::function<bool(char32_t)>& isSeparator) {
  std::vector<std::string> pieces;
  std::size_t start = 0, pos = 0;
  while (pos < text.size()) {
    // NextCodePoint moves pos past the character, so its start is kept to end the piece before a
    // separator.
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
    // Code columns are left out first, so that a header such as "lat_code" is not proposed as a
    // latitude.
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
  // A pair is accepted only when both halves are found; the order is latitude/longitude, then
  // northing/easting, then x/y.
  if (lat && lon) return {headers[*lat], headers[*lon], text(height), false};

  const PairResult ne = Pair(headers, texts, height, kNorthing, kEasting);
  if (ne.north && ne.east) return {headers[*ne.north], headers[*ne.east], text(height), false};
  // Swapping the keyword lists is all that xIsNorth does: when it is false, the y column is
  // proposed as north.
  const PairResult xy = xIsNorth ? Pair(headers, texts, height, kX, kY) : Pair(headers, texts, height, kY, kX);
  if (xy.north && xy.east) return {headers[*xy.north], headers[*xy.east], text(height), true};
  // No full pair was found, so a lone latitude or longitude is still proposed, with the other text
  // left empty.
  return {text(lat), text(lon), text(height), false};
}

}  // namespace formats
