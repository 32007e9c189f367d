#pragma once
// Splitting CSV text into a header row and data rows, trimming and quoting of
// fields, and the proposal of coordinate columns from the header texts.
// Stateless; every operation may run on any thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "geodata/FieldTable.h"

namespace formats {

struct CsvTable {
  std::vector<std::string> Headers;
  // Each row keeps its own length: shorter or longer than the headers.
  std::vector<std::vector<std::string>> Rows;
};

// The same split held compactly: the data rows as one field table.
struct CsvRows {
  std::vector<std::string> Headers;
  std::shared_ptr<const geodata::FieldTable> Rows;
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
  // The most fields a line may have. A longer line is refused before any
  // memory is taken for its fields: a file of commas would otherwise cost
  // many times its size.
  static constexpr std::size_t kMaxFieldsPerLine = 100000;

  // Lines end at CR LF, CR or LF; blank lines (spaces and tabs only) are
  // skipped anywhere. A quoted field cannot span lines.
  static CsvTable Parse(std::string_view text);
  // The same, taking the text over: the fields are unescaped and trimmed in
  // the text's own buffer, which the table then keeps. A line of more than
  // MaxFieldsPerLine fields raises GeoFileException (ParseFailed) naming the
  // line and the limit.
  static CsvRows ParseRows(std::string text);
  static std::size_t MaxFieldsPerLine();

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

  // A smaller limit for the tests of the refusal; 0 restores the real one.
  struct Testing {
    static void SetMaxFieldsPerLine(std::size_t limit);
  };
};

}  // namespace formats
