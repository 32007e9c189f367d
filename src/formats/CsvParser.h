#pragma once
// Splitting CSV text into a header row and data rows, trimming and quoting of
// fields, and the proposal of coordinate columns from the header texts.
// Stateless; every operation may run on any thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

struct CsvTable {
  std::vector<std::string> Headers;
  // Each row keeps its own length: shorter or longer than the headers.
  std::vector<std::vector<std::string>> Rows;
};

// Header texts exactly as written; the empty text where nothing was found.
struct CsvColumnProposal {
  std::string North;
  std::string East;
  std::string Height;
  bool ByXY = false;  // north and east came from the x and y headers

  bool operator==(const CsvColumnProposal&) const = default;
};

struct CsvParser {
  // Lines end at CR LF, CR or LF; blank lines (spaces and tabs only) are
  // skipped anywhere. A quoted field cannot span lines.
  static CsvTable Parse(std::string_view text);

  // The fields of one line: at least one; quotes may open and close anywhere
  // in a field, "" inside quotes is one quote, every field is trimmed.
  static std::vector<std::string> ParseLine(std::string_view line);

  // Without leading and trailing U+0020, U+0009, U+000A and U+3000.
  static std::string_view TrimWhitespaces(std::string_view text);

  // The pieces between code points for which the test holds, empty pieces
  // dropped.
  static std::vector<std::string> Split(std::string_view text, const std::function<bool(char32_t)>& isSeparator);

  // Quoted, with quotes doubled, when the text holds a comma, a double quote
  // or a line feed; otherwise unchanged (leading "=", "+", "-", "@" too:
  // prefixing them would corrupt negative coordinates).
  static std::string EscapeField(std::string_view text);

  // Proposes latitude/longitude, northing/easting or x/y columns and a height
  // column. xIsNorth tells whether a column headed x holds the northing.
  static CsvColumnProposal AutoDetectColumns(const std::vector<std::string>& headers, bool xIsNorth);
};

}  // namespace formats
