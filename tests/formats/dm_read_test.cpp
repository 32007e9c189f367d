// DM reading: the sheet origin, element records and coordinate lines, the
// line breaks, the header's character count, the failures and the helpers.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../support/scratch_folder.h"
#include "formats/DmFormat.h"
#include "formats/GeoFileIO.h"
#include "geodata/ConversionResult.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFileException.h"
#include "geodata/GeoFileFormat.h"
#include "support/Failure.h"

namespace formats {
namespace dm_read_test {

using geodata::GeoFeatureRecord;
using geodata::GeoFeatureSet;
using geodata::GeoFileErrorKind;
using geodata::GeometryKind;
using geodata::GeoPointRecord;
using support::AsBytes;
using testing::FailureOf;

const std::string kNote =
    "DM は系番号を持ちません。入力座標系（系番号）と測地成果の世代を指定してください。DM の読み込みは暫定実装です";

std::string Dm1() { return support::testing::ReadTestData("dm/dm1.dm"); }

GeoFeatureSet Read(const std::string& text) { return DmFormat::Read(AsBytes(text)); }

// Replaces each line feed by a text that may take several bytes, such as U+2028 with three, and
// copies all other bytes, so multi-byte characters stay whole.
std::string WithBreaks(const std::string& text, const std::string& lineBreak) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += lineBreak;
    } else {
      out += c;
    }
  }
  return out;
}

// The check comes first because reading an absent value is undefined. A failed ASSERT leaves only
// this helper; the calling test goes on.
void ExpectXy(const GeoPointRecord& p, double x, double y) {
  ASSERT_TRUE(p.X && p.Y);
  EXPECT_NEAR(*p.X, x, 1e-9);
  EXPECT_NEAR(*p.Y, y, 1e-9);
}

// Shared by the plain sheet and its line break variants, so all of them must give the same result.
// The number in the names runs on through the whole sheet and does not restart for each code.
void ExpectDm1(const GeoFeatureSet& set) {
  ASSERT_EQ(set.Features.size(), 3u);
  const GeoFeatureRecord point = set.Features[0];
  EXPECT_EQ(point.Name, "2101-1");
  EXPECT_EQ(point.Geometry.Kind, GeometryKind::Point);
  EXPECT_EQ(point.Layer, "2101");
  const geodata::AttributeMap attributes{{"分類コード", "2101"}, {"図形区分", "1"}};
  EXPECT_EQ(point.Attributes, attributes);
  ExpectXy(point.Geometry.Coordinates.at(0), -34988.0, -6566.0);
  EXPECT_EQ(point.Geometry.Coordinates.at(0).Name, "2101-1");
  EXPECT_EQ(point.Geometry.Coordinates.at(0).Attributes, attributes);

  const GeoFeatureRecord polygon = set.Features[1];
  EXPECT_EQ(polygon.Name, "5101-2");
  EXPECT_EQ(polygon.Geometry.Kind, GeometryKind::Polygon);
  const auto& ring = polygon.Geometry.Polygons.at(0).Outer;
  ASSERT_EQ(ring.size(), 4u) << "the closing repeat is dropped";
  ExpectXy(ring[0], -35000.0, -6600.0);
  ExpectXy(ring[1], -34990.0, -6600.0);
  ExpectXy(ring[2], -34990.0, -6590.0);
  ExpectXy(ring[3], -35000.0, -6590.0);
  EXPECT_TRUE(polygon.Geometry.Polygons[0].Holes.empty());

  const GeoFeatureRecord line = set.Features[2];
  EXPECT_EQ(line.Name, "2201-3");
  EXPECT_EQ(line.Geometry.Kind, GeometryKind::Line);
  ASSERT_EQ(line.Geometry.Coordinates.size(), 3u);
  ExpectXy(line.Geometry.Coordinates[0], -34999.0, -6599.0);
  ExpectXy(line.Geometry.Coordinates[1], -34995.0, -6595.0);
  ExpectXy(line.Geometry.Coordinates[2], -34876.6, -6599.7);
  EXPECT_TRUE(line.SourceFields.empty());
  EXPECT_EQ(set.SkippedCount, 1);
}

TEST(DmRead, HandWrittenSheet) {
  // Clears what an earlier test may have left, so the note checked at the end must come from this
  // read.
  DmFormat::LastReadNote.clear();
  const GeoFeatureSet set = Read(Dm1());
  ExpectDm1(set);
  EXPECT_EQ(set.Headers, (std::vector<std::string>{"分類コード", "図形区分"}));
  EXPECT_FALSE(set.DeclaredRef);
  EXPECT_FALSE(set.Sidecar);
  EXPECT_EQ(set.EncodingLabel, "UTF-8");
  EXPECT_EQ(set.Summary, "点 1・線 1・面 1（DM 暫定: 図郭原点 X=-35000.0 Y=-6600.0・単位 0.1 m）");
  EXPECT_EQ(DmFormat::LastReadNote, kNote);
}

TEST(DmRead, EveryLineBreakReadsAlike) {
  // A "\r\n" taken as two breaks would still pass here, because blank lines between records are
  // skipped; the SplitLines test is what holds it to one break.
  for (const char* lineBreak : {"\r", "\r\n", "\v", "\f", "\u0085", "\u2028", "\u2029"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(lineBreak)));
    ExpectDm1(Read(WithBreaks(Dm1(), lineBreak)));
  }
}

TEST(DmRead, ShiftJisText) {
  // "E1234 1" with a full-width space before the numbers, in Shift_JIS.
  const GeoFeatureSet set = Read("\x90\x7d\x8a\x73\x82\x50\x82\x51\x82\x52\x82\x53\x82\x54\x82\x55\x82\x56\x82\x57"
                                 "\x82\x58\x82\x4f 10 20\nE1234 1\n\x81\x40" "10 20\n");
  EXPECT_EQ(set.EncodingLabel.find("UTF-8"), std::string::npos) << set.EncodingLabel;
  ASSERT_EQ(set.Features.size(), 1u);
  // The header has 18 characters, though 30 bytes, so it is too short for numbers after the 20th
  // and the whole line is searched. It gives the origin 1.0, 2.0, and 10 and 20 tenths of a metre
  // are added.
  ExpectXy(set.Features[0].Geometry.Coordinates.at(0), 2.0, 4.0);
}

TEST(DmRead, HeaderOrigin) {
  struct Case {
    std::string Header;
    std::string Origin;
    double X, Y;
  };
  // The origin is the first two numbers after the 20th character, in tenths of a metre: 1000 gives
  // 100.0, and the pair 10 20 then lands at 101, 202. A shorter header is searched as a whole.
  // Pieces that are no numbers are passed over, so "-15 x +2.5 3" gives -1.5 and 0.25. With fewer
  // than two numbers both parts are 0.
  const std::vector<Case> cases = {
      {"ABCDEFGHIJKLMNOPQRST1000 2000", "X=100.0 Y=200.0", 101, 202},
      // "か" and a combining voiced mark are one character: the 20th is "9".
      {"ABCD\u304b\u3099FGHIJKLMNOPQRS91000 2000", "X=100.0 Y=200.0", 101, 202},
      {"ABCDEFGHIJKLMNOPQRST", "X=0.0 Y=0.0", 1, 2},
      {"1000 2000", "X=100.0 Y=200.0", 101, 202},
      {"   ", "X=0.0 Y=0.0", 1, 2},
      {"ABCDEFGHIJKLMNOPQRST1000", "X=0.0 Y=0.0", 1, 2},
      {"ABCDEFGHIJKLMNOPQRST-15 x +2.5 3", "X=-1.5 Y=0.25", -0.5, 2.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Header);
    const GeoFeatureSet set = Read(c.Header + "\nE1234 1\n10 20\n");
    EXPECT_EQ(set.Summary, "点 1（DM 暫定: 図郭原点 " + c.Origin + "・単位 0.1 m）");
    ASSERT_EQ(set.Features.size(), 1u);
    EXPECT_EQ(set.Features[0].Name, "1234-1");
    ExpectXy(set.Features[0].Geometry.Coordinates.at(0), c.X, c.Y);
  }
}

TEST(DmRead, RecordsAndCoordinateLines) {
  // Empty Shapes means that no feature results and the read must fail; Skipped is then not
  // compared.
  struct Case {
    std::string Body;
    std::string Shapes;  // name and kind of each feature
    int Skipped;
  };
  // The digit after the four-digit code is the kind: 1 point, 2 line, 3 polygon. A polygon first
  // loses a closing repeat and needs three vertices left, so 0 0 10 0 10 10 0 0 stays one while 0
  // 0 10 0 0 0 becomes a line. Skipped records use up a number too: in the last case the first
  // record has no coordinates, so the next is 5678-2.
  const std::vector<Case> cases = {
      {"E1234 3\n0 0\n10 0\n", "1234-1 線", 0},  // a polygon of two pairs is a line
      {"E1234 3\n0 0 10 0 10 10 0 0\n", "1234-1 面", 0},
      {"E1234 3\n0 0 10 0 0 0\n", "1234-1 線", 0},  // A, B, A: no ring of three vertices
      {"E1234 2\n0 0\n", "", 1},
      {"E1234 1\n", "", 1},
      {" 12341\n0 0\n1234 2\n", "1234-1 点", 0},  // record after a blank; bare numbers are coordinates
      {" 1234 1\n0 0\n", "", 0},  // two bare numbers after a blank are coordinates too
      {"1234 1\n0 0\n", "", 0},  // coordinate lines before any record are ignored
      {"E 12341\n0 0\n", "1234-1 点", 0},
      {"E123 1\n0 0\n", "", 0},
      {"E1234 1\n\u3000\t\n0 0\n", "1234-1 点", 0},  // blank lines skipped
      {"E1234 2\n0 0 1\n0 0\n1 1\n", "1234-1 線", 0},  // odd count: not coordinates
      {"E1234 2\n0 0\n1,5 2\n1 1\n", "1234-1 線", 0},  // a piece that is no number: not coordinates
      {"E1234 2\n0 0\n\u0661 2\n1 1\n", "1234-1 線", 0},  // Arabic-Indic digit: not a number
      {"E1234 1\n0 0\nE5678 2\n1 1 2 2\nE1111 1\n", "1234-1 点,5678-2 線", 1},
      {"E1234 1\nx\n\t56783\n0 0 1 0 1 1\n", "5678-2 面", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Body);
    const std::string text = "HEADER\n" + c.Body;
    if (c.Shapes.empty()) {
      const auto e = FailureOf([&] { Read(text); });
      EXPECT_EQ(e.Kind(), GeoFileErrorKind::ParseFailed);
      continue;
    }
    const GeoFeatureSet set = Read(text);
    std::string shapes;
    for (const auto& f : set.Features) {
      if (!shapes.empty()) shapes += ",";
      shapes += f.Name + " " + f.Geometry.KindName();
    }
    EXPECT_EQ(shapes, c.Shapes);
    EXPECT_EQ(set.SkippedCount, c.Skipped);
  }
}

TEST(DmRead, Failures) {
  const std::string empty = "ファイルの解析に失敗しました: DM: 空のファイル";
  const std::string none = "ファイルの解析に失敗しました: DM: 要素が見つかりませんでした（暫定実装。実データでの確認が要ります）";
  struct Case {
    std::string Input;
    GeoFileErrorKind Kind;
    std::string Message;
  };
  // An empty first line counts as an empty file even when records follow it, while a header
  // without any element gives the other message.
  const std::vector<Case> cases = {
      {"", GeoFileErrorKind::ParseFailed, empty},
      {"\nE1234 1\n10 20\n", GeoFileErrorKind::ParseFailed, empty},
      {"\r\nE1234 1\n10 20\n", GeoFileErrorKind::ParseFailed, empty},
      {"HEADER 1000 2000", GeoFileErrorKind::ParseFailed, none},
      {"HEADER\n\n\n", GeoFileErrorKind::ParseFailed, none},
      {"\x81", GeoFileErrorKind::EncodingUndetectable, "ファイルの文字コードを判別できませんでした（UTF-8 / Shift-JIS 以外）"},
  };
  for (const Case& c : cases) {
    DmFormat::LastReadNote.clear();
    const auto e = FailureOf([&] { Read(c.Input); });
    EXPECT_EQ(e.Kind(), c.Kind) << c.Input;
    EXPECT_EQ(std::string(e.what()), c.Message) << c.Input;
    // The note must be there after a failed read as well, so it cannot depend on the parsing
    // having succeeded.
    EXPECT_EQ(DmFormat::LastReadNote, kNote) << c.Input;
  }
}

TEST(DmRead, ReachedThroughGeoFileIOWithNotesPerThread) {
  const std::string dm1 = Dm1();
  EXPECT_EQ(GeoFileIO::Read(AsBytes(dm1), geodata::GeoFileFormat::Dm).Features.size(), 3u);
  std::string note = "unset";
  // Marks this thread's note before the other thread reads. If both shared one note, the other
  // read would overwrite the mark.
  DmFormat::LastReadNote = "this thread";
  std::thread other([&] {
    Read(dm1);
    note = DmFormat::LastReadNote;
  });
  // Must come before note is compared, since the other thread writes to it.
  other.join();
  EXPECT_EQ(note, kNote);
  EXPECT_EQ(DmFormat::LastReadNote, "this thread");
  const auto e = FailureOf(
      [] { GeoFileIO::Write(geodata::ConversionResultSet{}, geodata::GeoFileFormat::Dm, geodata::FileWriteOptions{}); });
  EXPECT_EQ(std::string(e.what()), "DM（暫定） は出力に対応していません");
}

TEST(DmHelpers, ShortestDescription) {
  // Whole numbers keep ".0", and small values switch to an exponent between 0.0001 and 0.00001.
  // Size alone does not decide for large ones: 9999999999999998 stays in plain digits, while the
  // smaller 1234567890123456.5, with 17 digits, takes an exponent.
  const std::vector<std::pair<double, std::string>> cases = {
      {100, "100.0"},     {-35000, "-35000.0"}, {0.1, "0.1"},       {123.45, "123.45"},
      {0.0001, "0.0001"}, {0.00001, "1e-05"},   {1.5e-7, "1.5e-07"}, {1e16, "1e+16"},
      {0, "0.0"},         {-0.15, "-0.15"},     {9999999999999998, "9999999999999998.0"},
      {123456789012345.6, "123456789012345.6"}, {1234567890123456.5, "1.2345678901234565e+15"},
      {1e-300, "1e-300"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(DmFormat::ShortestDescription(value), text) << value;
}

TEST(DmHelpers, SplitLines) {
  EXPECT_EQ(DmFormat::SplitLines("a\r\nb\rc\u2028d"), (std::vector<std::string_view>{"a", "b", "c", "d"}));
  EXPECT_EQ(DmFormat::SplitLines("a\n"), (std::vector<std::string_view>{"a", ""}));
  EXPECT_EQ(DmFormat::SplitLines(""), (std::vector<std::string_view>{""}));
  // Only "\r\n" is joined into one break; "\n\r" is two and leaves an empty line between them.
  EXPECT_EQ(DmFormat::SplitLines("a\n\rb\u0085\u2029"), (std::vector<std::string_view>{"a", "", "b", "", ""}));
  // These are the first two of the three bytes of U+2028. Cut off at the end they are no break,
  // and the search must not look past the text.
  EXPECT_EQ(DmFormat::SplitLines("\xe2\x80"), (std::vector<std::string_view>{"\xe2\x80"}));
}

TEST(DmHelpers, TrimWhitespaces) {
  EXPECT_EQ(DmFormat::TrimWhitespaces("\t\u3000\u00a0 a b \u00a0\u3000\t"), "a b");
  // Line breaks are not trimmed, unlike tabs and the various spaces, among them the no-break and
  // full-width ones.
  EXPECT_EQ(DmFormat::TrimWhitespaces("\na\n"), "\na\n");
  EXPECT_EQ(DmFormat::TrimWhitespaces("\u2003x\u2003"), "x");
  EXPECT_EQ(DmFormat::TrimWhitespaces("\t \u3000"), "");
}

}  // namespace dm_read_test
}  // namespace formats
