/*
 * Covers the CSV parser from single lines to whole tables, along with its trimming, splitting,
 * quoting and column-guessing helpers. ParseLine splits one line, Parse builds a header and
 * separate rows, and ParseRows holds the same fields in one shared table and enforces a limit on
 * fields per line. That limit is process-wide state which one test lowers and must restore, or
 * later reads would be refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/CsvParser.h"
#include "geodata/GeoFileException.h"

namespace formats {
namespace {

using Fields = std::vector<std::string>;

TEST(CsvParser, ParseLine) {
  struct Case {
    const char* line;
    Fields fields;
  };
  // Quotes toggle a state anywhere in a field instead of having to wrap it. Trimming comes after
  // their removal, so blanks inside quotes are lost too. An unclosed quote runs to the end of the
  // line without an error, and an empty line still gives one empty field.
  const Case cases[] = {
      {"a,\"b,c\",d", {"a", "b,c", "d"}},
      {"a\"b\"c", {"abc"}},
      {"\" a \"", {"a"}},
      {"x,", {"x", ""}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"", {""}},
      {",", {"", ""}},
      {" 1 ,\t2\t,\u30003\u3000", {"1", "2", "3"}},
      {"\"unclosed,still one", {"unclosed,still one"}},
      {"a\"\"b", {"ab"}},  // outside quotes "" opens and closes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CsvParser::ParseLine(c.line), c.fields);
  }
}

TEST(CsvParser, ParseSkipsBlankLinesAndNormalisesLineEnds) {
  // CRLF, LF and a lone CR each end a line. The blank lines before "h1,h2" are skipped, so the
  // header is the first line with content.
  const CsvTable t = CsvParser::Parse("\r\n \t\nh1,h2\r\n1,2\r3,4");
  EXPECT_EQ(t.Headers, (Fields{"h1", "h2"}));
  ASSERT_EQ(t.Rows.size(), 2u);
  EXPECT_EQ(t.Rows[0], (Fields{"1", "2"}));
  EXPECT_EQ(t.Rows[1], (Fields{"3", "4"}));
}

TEST(CsvParser, IdeographicSpaceLineStaysAsARow) {
  // U+3000 does not make a line blank, so the line is kept, yet trimming its field removes the
  // character and leaves one empty field. The truly empty line after it is dropped.
  const CsvTable t = CsvParser::Parse("h\n\u3000\n\n");
  ASSERT_EQ(t.Rows.size(), 1u);
  EXPECT_EQ(t.Rows[0], (Fields{""}));
}

TEST(CsvParser, RowsKeepTheirOwnLength) {
  // Rows are neither padded nor cut to the header's width, so a caller must check a row's size
  // before indexing it.
  const CsvTable t = CsvParser::Parse("a,b,c\n1\n1,2,3,4");
  EXPECT_EQ(t.Rows[0], (Fields{"1"}));
  EXPECT_EQ(t.Rows[1], (Fields{"1", "2", "3", "4"}));
}

TEST(CsvParser, QuotedFieldCannotSpanLines) {
  // Lines are split before quotes are looked at, so the quote state starts afresh on the second
  // line.
  const CsvTable t = CsvParser::Parse("h\n\"a\nb\"");
  ASSERT_EQ(t.Rows.size(), 2u);
  EXPECT_EQ(t.Rows[0], (Fields{"a"}));
  EXPECT_EQ(t.Rows[1], (Fields{"b"}));
}

TEST(CsvParser, EmptyOrBlankTextHasNoHeader) {
  EXPECT_TRUE(CsvParser::Parse("").Headers.empty());
  EXPECT_TRUE(CsvParser::Parse(" \r\n\t\r").Headers.empty());
}

TEST(CsvParser, LargeLinesAndFields) {
  const std::string commas(1000000, ',');
  const Fields fields = CsvParser::ParseLine(commas);
  // A million commas separate 1,000,001 fields. ParseLine accepts them, as the limit tested
  // further down is applied by ParseRows.
  ASSERT_EQ(fields.size(), 1000001u);
  EXPECT_TRUE(fields.back().empty());
  const std::string big(10 * 1024 * 1024, 'a');
  const CsvTable t = CsvParser::Parse("h\n \"" + big + "\" ,b");
  ASSERT_EQ(t.Rows.size(), 1u);
  ASSERT_EQ(t.Rows[0].size(), 2u);
  EXPECT_EQ(t.Rows[0][0].size(), big.size());
  EXPECT_EQ(t.Rows[0][0], big);
  EXPECT_EQ(t.Rows[0][1], "b");
}

TEST(CsvParser, TrimWhitespaces) {
  EXPECT_EQ(CsvParser::TrimWhitespaces(" \t\n\u3000a b\u3000\n"), "a b");
  EXPECT_EQ(CsvParser::TrimWhitespaces("\u3000"), "");
  EXPECT_EQ(CsvParser::TrimWhitespaces("\r a"), "\r a");  // CR is not trimmed
  // The no-break space is not among the trimmed characters, unlike the ideographic space above.
  EXPECT_EQ(CsvParser::TrimWhitespaces("\u00A0a"), "\u00A0a");
}

TEST(CsvParser, Split) {
  auto sep = [](char32_t c) { return c == U'°' || c == U' '; };
  // Empty parts are dropped, so the two spaces in a row yield no field between 39 and 29, and a
  // text of separators alone gives an empty list.
  EXPECT_EQ(CsvParser::Split("35°39  29", sep), (Fields{"35", "39", "29"}));
  EXPECT_EQ(CsvParser::Split("°°", sep), Fields{});
  EXPECT_EQ(CsvParser::Split("緯度", sep), (Fields{"緯度"}));
}

TEST(CsvParser, EscapeField) {
  EXPECT_EQ(CsvParser::EscapeField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvParser::EscapeField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvParser::EscapeField("a\nb"), "\"a\nb\"");
  // Leading spaces and a leading "-", "=" or "@" cause no quoting: the text comes back unchanged.
  EXPECT_EQ(CsvParser::EscapeField("  x"), "  x");
  EXPECT_EQ(CsvParser::EscapeField("-5"), "-5");
  EXPECT_EQ(CsvParser::EscapeField("=1+2"), "=1+2");
  EXPECT_EQ(CsvParser::EscapeField("@a"), "@a");
  EXPECT_EQ(CsvParser::EscapeField(""), "");
}

TEST(CsvParser, AutoDetectColumns) {
  struct Case {
    Fields headers;
    bool xIsNorth;
    CsvColumnProposal expected;
  };
  // xIsNorth matters only for an X/Y pair: false makes "y座標" the north column, while Lat./LON
  // ignore it. A full X/Y pair beats a latitude without a longitude, as in lat, x, y. With no such
  // pair, the lone latitude is still proposed. "mesh_lat" comes first but loses to the plain
  // "lat".
  const Case cases[] = {
      {{"Lat.", "LON", "h"}, true, {"Lat.", "LON", "h", false}},
      {{"Lat.", "LON", "h"}, false, {"Lat.", "LON", "h", false}},
      {{"緯度(度)", "経度(度)"}, true, {"緯度(度)", "経度(度)", "", false}},
      {{"x座標", "y座標"}, true, {"x座標", "y座標", "", true}},
      {{"x座標", "y座標"}, false, {"y座標", "x座標", "", true}},
      {{"mesh_lat", "lat", "lon"}, false, {"lat", "lon", "", false}},
      {{"Northing", "Easting", "Height"}, true, {"Northing", "Easting", "Height", false}},
      {{"lat", "x", "y"}, true, {"x", "y", "", true}},
      {{"long", "lat"}, true, {"lat", "", "", false}},
      {{"標高", "X", "Y"}, true, {"X", "Y", "", true}},
      {{"緯度(deg)", "経度(deg)", "ellh"}, true, {"緯度(deg)", "経度(deg)", "ellh", false}},
      {{"code", "lat", "lng", "alt"}, true, {"lat", "lng", "alt", false}},
      {{"latitude", "Longitude", "Altitude"}, true, {"latitude", "Longitude", "Altitude", false}},
      {{"纬度", "经度", "高度"}, true, {"纬度", "经度", "高度", false}},
      {{"flat", "along"}, true, {"", "", "", false}},  // short keywords need whole tokens
      {{}, true, {"", "", "", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers.empty() ? std::string("(none)") : c.headers[0]);
    const CsvColumnProposal p = CsvParser::AutoDetectColumns(c.headers, c.xIsNorth);
    EXPECT_EQ(p.North, c.expected.North);
    EXPECT_EQ(p.East, c.expected.East);
    EXPECT_EQ(p.Height, c.expected.Height);
    EXPECT_EQ(p.ByXY, c.expected.ByXY);
  }
}

TEST(CsvParser, ALineOfTooManyFieldsIsRefusedNamingTheLimit) {
  // A small limit through the test seam; the real one is 100,000 fields.
  CsvParser::Testing::SetMaxFieldsPerLine(3);
  struct Case {
    const char* text;
    const char* refusal;  // none: read
  } cases[] = {
      {"a,b,c\n1,2,3", nullptr},
      {"a,b,c,d\n1", "CSV の 1 行目の列が多すぎます（4 列。1 行 3 列まで）"},
      {"a\n\n \n1,2,3,4,5", "CSV の 4 行目の列が多すぎます（5 列。1 行 3 列まで）"},
      {"a\n\"1,2,3\",\"4,5\",6", nullptr},          // commas inside quotes are no separators
      {"a\n\"x\"\"\",\"y,z\",w", nullptr},        // a doubled quote keeps the quoting
      {"a\n1,2,\"3\",\"4", "CSV の 2 行目の列が多すぎます（4 列。1 行 3 列まで）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.refusal == nullptr) {
      EXPECT_NO_THROW(CsvParser::ParseRows(c.text));
      continue;
    }
    try {
      CsvParser::ParseRows(c.text);
      // Records the failure without leaving the test, so the remaining cases run and the limit is
      // restored below.
      ADD_FAILURE() << "read";
    } catch (const geodata::GeoFileException& e) {
      EXPECT_EQ(e.Kind(), geodata::GeoFileErrorKind::ParseFailed);
      EXPECT_EQ(e.Detail(), c.refusal);
    }
  }
  // Zero brings back the built-in limit, as the next line confirms. Leaving out this call would
  // keep the limit of 3 for later tests in the same process.
  CsvParser::Testing::SetMaxFieldsPerLine(0);
  EXPECT_EQ(CsvParser::MaxFieldsPerLine(), 100000u);
  const std::string wide = "h\n" + std::string(99999, ',');  // 100,000 fields
  EXPECT_EQ(CsvParser::ParseRows(wide).Rows->FieldCount(0), 100000u);
  // One more comma makes 100,001 fields, the first count to be refused.
  EXPECT_THROW(CsvParser::ParseRows(wide + ","), geodata::GeoFileException);
}

TEST(CsvParser, RowsHeldAsOneTableGiveTheFieldsOfParse) {
  // Mixes CRLF, LF and a lone CR, a blank line, a doubled quote, a quoted comma and rows of three,
  // four and one fields, so both parsers have to agree on these together.
  const std::string text = "名前, X ,Y\r\n\"a\"\"b\" , 1 ,\n\n\u3000c\u3000,\"2,5\",3,4\rd";
  const CsvRows rows = CsvParser::ParseRows(text);
  const CsvTable table = CsvParser::Parse(text);
  EXPECT_EQ(rows.Headers, (Fields{"名前", "X", "Y"}));
  EXPECT_EQ(rows.Headers, table.Headers);
  ASSERT_EQ(rows.Rows->RowCount(), 3u);
  EXPECT_EQ(geodata::FieldRow(rows.Rows, 0), (Fields{"a\"b", "1", ""}));
  EXPECT_EQ(geodata::FieldRow(rows.Rows, 1), (Fields{"c", "2,5", "3", "4"}));
  EXPECT_EQ(geodata::FieldRow(rows.Rows, 2), (Fields{"d"}));
  for (std::size_t r = 0; r < 3; ++r) EXPECT_EQ(geodata::FieldRow(rows.Rows, r), table.Rows[r]);
}

TEST(CsvParser, LetterTokensFollowUnicodeNotTheLocale) {
  // Full-width digits (category Nd above U+0100) join a token; "Ｈ" lower-
  // cases to "ｈ", which is not the ASCII keyword.
  EXPECT_EQ(CsvParser::AutoDetectColumns({"lat", "lon", "h１"}, true).Height, "");
  // The underscore ends a token, so "h" stands alone and matches, whereas the full-width digit
  // above becomes part of the token.
  EXPECT_EQ(CsvParser::AutoDetectColumns({"lat", "lon", "測点_h"}, true).Height, "測点_h");
  EXPECT_EQ(CsvParser::AutoDetectColumns({"LAT", "LON", "H"}, true).Height, "H");
}

}  // namespace
}  // namespace formats
