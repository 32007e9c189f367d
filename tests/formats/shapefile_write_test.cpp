/*
 * Writes small feature sets to a zipped Shapefile in memory, unzips the result and checks entry
 * names, raw bytes and the write summary, then reads one archive back to compare coordinates bit
 * for bit. The builders at the top make results with plane coordinates, the byte helpers walk .dbf
 * and .shp layouts by offset, and the tests combine the two. ShapefileFormat::LastWriteSummary is
 * shared static state, so a test has to look at it after its own write and before the next one.
 * The failure tests compare complete messages or their beginnings.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/ShapefileFormat.h"
#include "geodata/CrsWkt.h"
#include "geodata/GeoFileException.h"
#include "support/OutputTimestamp.h"
#include "support/ResultSetBuilder.h"
#include "support/ShapefileBytes.h"

namespace formats {
namespace shapefile_write_test {

using geodata::ConversionResultSet;
using geodata::ConvertedFeature;
using geodata::ConvertedPoint;
using geodata::CoordRef;
using geodata::Datum;
using geodata::FileWriteOptions;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::Zone;
using support::Bytes;
using testing::Be32At;
using testing::F64At;
using testing::Feature;
using testing::kJgd2011Plane9;
using testing::Le16At;
using testing::Le32At;
using testing::PlaneVertex;
using testing::UnconvertedVertex;
using Geo = geodata::Geometry<ConvertedPoint>;
using Pt = ShapefileFormat::Pt;

// Expected in front of the detail text of most failures below; the message for a set with nothing
// writable comes without it.
const std::string kFailed = "ファイルの解析に失敗しました: ";

ConversionResultSet ResultsOf(std::vector<ConvertedFeature> features, CoordRef target = kJgd2011Plane9) {
  return testing::Results({target}, CoordRef(Datum::Wgs84), std::move(features));
}

// The encoding stays at the options' default unless cp932 is set; the layout tests show that this
// default yields a .cpg of UTF-8.
FileWriteOptions Options(std::string outputName = "parcels.zip", bool cp932 = false) {
  FileWriteOptions o;
  o.OutputFileName = std::move(outputName);
  if (cp932) o.Encoding = support::TextEncodings::Cp932();
  return o;
}

// The entries are compared by position in several tests, so the order in which Unzip returns them
// matters.
std::vector<support::MiniZip::Entry> Entries(const ConversionResultSet& r, const FileWriteOptions& o = Options()) {
  return support::MiniZip::Unzip(ShapefileFormat::Write(r, o));
}

// Returns a reference into the caller's vector, so the vector must outlive it. Where a test passes
// a temporary from Entries(), it stores the result in a Bytes value, which copies the data before
// the temporary is destroyed.
const Bytes& EntryData(const std::vector<support::MiniZip::Entry>& entries, const std::string& name) {
  for (const auto& e : entries) {
    if (e.Name == name) return e.Data;
  }
  // Static, because the function returns a reference even when the entry is missing. ADD_FAILURE
  // does not stop the test, so the caller goes on with empty bytes.
  static const Bytes none;
  ADD_FAILURE() << "no entry " << name;
  return none;
}

std::vector<std::string> Names(const std::vector<support::MiniZip::Entry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.Name);
  return names;
}

// An empty string means that the write succeeded. Exceptions of other types are not caught here
// and fail the test by themselves.
std::string FailureOf(const ConversionResultSet& r, const FileWriteOptions& o = Options()) {
  try {
    ShapefileFormat::Write(r, o);
  } catch (const GeoFileException& e) {
    return e.what();
  }
  return "";
}

// The table's column names (NUL padding removed) and widths.
std::vector<std::pair<std::string, int>> Columns(const Bytes& dbf) {
  std::vector<std::pair<std::string, int>> columns;
  // The header length is 32 bytes of fixed fields, 32 per column and one terminator byte, so 97
  // gives (97 - 33) / 32 = 2 columns.
  const int count = (Le16At(dbf, 8) - 33) / 32;
  for (int c = 0; c < count; ++c) {
    const std::size_t at = 32 + 32 * static_cast<std::size_t>(c);
    std::string name(dbf.begin() + static_cast<std::ptrdiff_t>(at), dbf.begin() + static_cast<std::ptrdiff_t>(at + 11));
    // A name field is 11 bytes padded with NUL. A name that fills it without a NUL is kept whole,
    // since find then returns npos.
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    // The width is the single byte at offset 16 of the descriptor, which is why no column can be
    // wider than 255.
    columns.emplace_back(name, dbf.at(at + 16));
  }
  return columns;
}

std::vector<std::string> ColumnNames(const Bytes& dbf) {
  std::vector<std::string> names;
  for (const auto& [name, width] : Columns(dbf)) names.push_back(name);
  return names;
}

// The values of record r as stored (blank padding kept).
std::vector<std::string> Row(const Bytes& dbf, std::size_t r) {
  // Records follow the header back to back, so record r starts at header length plus r times
  // record length; both lengths are read from the file itself.
  std::size_t at = Le16At(dbf, 8) + r * Le16At(dbf, 10);
  // The first byte of a record is its deletion flag, and a blank marks a live record. It belongs
  // to no column and has to be stepped over before the values are cut by width.
  EXPECT_EQ(dbf.at(at), 0x20);
  ++at;
  std::vector<std::string> values;
  for (const auto& [name, width] : Columns(dbf)) {
    values.emplace_back(dbf.begin() + static_cast<std::ptrdiff_t>(at), dbf.begin() + static_cast<std::ptrdiff_t>(at + width));
    at += static_cast<std::size_t>(width);
  }
  return values;
}

// The points of the single record at offset 100 of a PolyLine or Polygon file.
std::vector<std::vector<Pt>> RecordParts(const Bytes& shp) {
  // 100 bytes of file header and 8 of record header come before the content. Within it the shape
  // type takes 4 bytes and the bounding box 32, which puts the part count at 36, the point count
  // at 40 and the part start indexes at 44.
  const std::size_t c = 108;
  const int parts = Le32At(shp, c + 36), points = Le32At(shp, c + 40);
  std::vector<std::vector<Pt>> out;
  for (int k = 0; k < parts; ++k) {
    const int b = Le32At(shp, c + 44 + 4 * static_cast<std::size_t>(k));
    // A part ends where the next one starts, and c + 48 + 4k is the start index of part k + 1. The
    // last part has no successor and ends at the total point count.
    const int e = k + 1 < parts ? Le32At(shp, c + 48 + 4 * static_cast<std::size_t>(k)) : points;
    std::vector<Pt> ring;
    for (int i = b; i < e; ++i) {
      // The X, Y pairs follow the part indexes at 16 bytes per point. With 2 parts, point 0 lies
      // at c + 52. Z values are stored elsewhere in the record, so the third member of Pt is left
      // empty.
      const std::size_t at = c + 44 + 4 * static_cast<std::size_t>(parts) + 16 * static_cast<std::size_t>(i);
      ring.push_back({F64At(shp, at), F64At(shp, at + 8), std::nullopt});
    }
    out.push_back(ring);
  }
  return out;
}

ConvertedFeature PointFeature(std::string name = "P1", double x = 100, double y = 200) {
  return Feature(std::move(name), Geo::Point(PlaneVertex(x, y)));
}

// A square ring 0..10 given counter-clockwise (X east, Y north), as plane
// vertices (north, east).
testing::Vertices SquareCcw(double size = 10, double at = 0) {
  // PlaneVertex takes north before east. For size 10 at 0 the corners in (east, north) are (0,0),
  // (10,0), (10,10), (0,10), which is counter-clockwise and so the opposite of what the writer
  // stores for an outer ring.
  return {PlaneVertex(at, at), PlaneVertex(at, at + size), PlaneVertex(at + size, at + size), PlaneVertex(at + size, at)};
}

ConvertedFeature PolygonFeature(std::string name = "A1") { return Feature(std::move(name), Geo::Polygon(SquareCcw())); }

// ---- Layout ----

TEST(ShapefileWrite, OneFamilyOneSet) {
  const auto entries = Entries(ResultsOf({PointFeature()}));
  EXPECT_EQ(Names(entries),
            (std::vector<std::string>{"parcels.shp", "parcels.shx", "parcels.dbf", "parcels.prj", "parcels.cpg"}));
  // The summary lists just the .shp of a set, not its companion files.
  EXPECT_EQ(ShapefileFormat::LastWriteSummary->Files, std::vector<std::string>{"parcels.shp"});
  EXPECT_EQ(testing::Text(EntryData(entries, "parcels.prj")), *geodata::CrsWkt::Wkt(kJgd2011Plane9));
  EXPECT_EQ(testing::Text(EntryData(entries, "parcels.cpg")), "UTF-8");
  // Byte 29 of a .dbf header is the language driver. It is 0 for UTF-8, so the .cpg carries the
  // encoding; the code page 932 test expects 19 here.
  EXPECT_EQ(EntryData(entries, "parcels.dbf").at(29), 0);
}

TEST(ShapefileWrite, FamiliesGetSuffixes) {
  // The polygon is given first but the point set comes out first, so the order of the sets does
  // not follow the order of the features. The suffixes appear because two families are present.
  EXPECT_EQ(Names(Entries(ResultsOf({PolygonFeature(), PointFeature()}))),
            (std::vector<std::string>{"parcels_point.shp", "parcels_point.shx", "parcels_point.dbf",
                                      "parcels_point.prj", "parcels_point.cpg", "parcels_polygon.shp",
                                      "parcels_polygon.shx", "parcels_polygon.dbf", "parcels_polygon.prj",
                                      "parcels_polygon.cpg"}));
  EXPECT_EQ(ShapefileFormat::LastWriteSummary->Files,
            (std::vector<std::string>{"parcels_point.shp", "parcels_polygon.shp"}));
}

TEST(ShapefileWrite, StemFromTheOutputName) {
  // The directory goes first, then the last extension. An empty name falls back to "output"; in
  // ".zip" the leading dot starts no extension, so the name stays whole; "dir/a./" loses its
  // slash, and "a." has nothing after the dot to remove, which leaves "a." plus ".shp".
  const std::pair<std::string, std::string> cases[] = {
      {"out/parcels.v2.zip", "parcels.v2.shp"}, {"", "output.shp"}, {".zip", ".zip.shp"}, {"dir/a./", "a..shp"}};
  for (const auto& [output, shp] : cases) {
    EXPECT_EQ(Entries(ResultsOf({PointFeature()}), Options(output)).front().Name, shp) << output;
  }
}

TEST(ShapefileWrite, PathExtensionRule) {
  // The rule looks at the last path component. A trailing slash is dropped before the extension is
  // cut, a component that begins with its dot is left alone, and so is one that ends in a dot.
  EXPECT_EQ(ShapefileFormat::DeletingPathExtension("a/b.c/"), "a/b");
  EXPECT_EQ(ShapefileFormat::DeletingPathExtension("a.b/.c"), "a.b/.c");
  EXPECT_EQ(ShapefileFormat::DeletingPathExtension("a/b."), "a/b.");
  EXPECT_EQ(ShapefileFormat::DeletingPathExtension("x.tar.gz"), "x.tar");
}

TEST(ShapefileWrite, CodePage932Output) {
  const auto entries = Entries(ResultsOf({PointFeature()}), Options("p.zip", true));
  EXPECT_EQ(testing::Text(EntryData(entries, "p.cpg")), "SHIFT_JIS");
  EXPECT_EQ(EntryData(entries, "p.dbf").at(29), 19);
}

// ---- Bytes ----

TEST(ShapefileWrite, OnePointZBytes) {
  // The last two arguments are the ellipsoidal height and the geoid height. The stored Z is their
  // difference, 50 - 36.5 = 13.5.
  auto r = ResultsOf({Feature("P1", Geo::Point(PlaneVertex(35000.25, -12000.5, 50, 36.5)))});
  const auto entries = Entries(r);
  const Bytes& shp = EntryData(entries, "parcels.shp");
  // 100 bytes of file header, 8 of record header and 36 of content: a 4-byte type and the doubles
  // X, Y, Z and M.
  ASSERT_EQ(shp.size(), 144u);
  EXPECT_EQ(Be32At(shp, 0), 9994);
  for (std::size_t at = 4; at < 24; at += 4) EXPECT_EQ(Be32At(shp, at), 0);
  // Lengths in .shp and .shx count 16-bit words, so 144 bytes are stored as 72. They are
  // big-endian, while the version and shape type after them are little-endian.
  EXPECT_EQ(Be32At(shp, 24), 72);
  EXPECT_EQ(Le32At(shp, 28), 1000);
  EXPECT_EQ(Le32At(shp, 32), 11);
  // The order is X min, Y min, X max, Y max, then the Z and M ranges. X is the east value, so the
  // second argument of PlaneVertex comes first.
  const double header[] = {-12000.5, 35000.25, -12000.5, 35000.25, 13.5, 13.5, 0, 0};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(F64At(shp, 36 + 8 * i), header[i]) << i;
  EXPECT_EQ(Be32At(shp, 100), 1);
  EXPECT_EQ(Be32At(shp, 104), 18);
  EXPECT_EQ(Le32At(shp, 108), 11);
  EXPECT_EQ(F64At(shp, 112), -12000.5);
  EXPECT_EQ(F64At(shp, 120), 35000.25);
  EXPECT_EQ(F64At(shp, 128), 13.5);
  EXPECT_EQ(F64At(shp, 136), 0);

  const Bytes& shx = EntryData(entries, "parcels.shx");
  // The index is a 100-byte header plus 8 bytes per record. The record's offset is also in words,
  // so 50 below stands for byte 100, and the 18 repeats the content length from the .shp.
  ASSERT_EQ(shx.size(), 108u);
  EXPECT_EQ(Be32At(shx, 24), 54);
  EXPECT_EQ(Le32At(shx, 32), 11);
  EXPECT_EQ(Be32At(shx, 100), 50);
  EXPECT_EQ(Be32At(shx, 104), 18);
}

// ---- Geometry ----

TEST(ShapefileWrite, RingsAreOrientedAndClosed) {
  // Both rings are given against the stored direction, the outer counter-clockwise and the hole
  // clockwise, so the test fails if the writer leaves either one unturned.
  auto cwHole = SquareCcw(2, 4);
  std::reverse(cwHole.begin(), cwHole.end());
  auto closedOuter = SquareCcw();
  closedOuter.push_back(closedOuter.front());
  const auto entries = Entries(ResultsOf({Feature("A1", Geo::Polygon(closedOuter, {cwHole}))}));
  const auto parts = RecordParts(EntryData(entries, "parcels.shp"));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_LT(ShapefileFormat::RingArea2(parts[0]), 0);  // outer clockwise
  EXPECT_GT(ShapefileFormat::RingArea2(parts[1]), 0);  // hole counter-clockwise
  // The outer ring arrives with 5 points because its first is already repeated, and the writer
  // adds one more without checking. The hole arrives open with 4 and is stored with 5.
  ASSERT_EQ(parts[0].size(), 6u);  // the closing point is appended even to a closed ring
  EXPECT_EQ(parts[0].front(), parts[0].back());
  ASSERT_EQ(parts[1].size(), 5u);
  EXPECT_EQ(parts[1].front(), parts[1].back());
}

TEST(ShapefileWrite, PointAndMultiPointShareTheSet) {
  for (const bool z : {false, true}) {
    // The same value serves as ellipsoidal and geoid height, so Z comes out as 0. The record must
    // still take the Z type, since having a height matters here and not its size.
    const std::optional<double> h = z ? std::optional<double>(5) : std::nullopt;
    auto r = ResultsOf({Feature("P1", Geo::Point(PlaneVertex(1, 2, h, h))),
                        Feature("M1", Geo::MultiPoint({PlaneVertex(3, 4, h, h), PlaneVertex(5, 6, h, h)}))});
    const Bytes shp = EntryData(Entries(r), "parcels.shp");
    // Finds the second record by skipping the first: its content length in words, doubled to
    // bytes. A flat point has 20 bytes of content, which puts the second record at 128; with Z it
    // has 36, giving 144.
    const std::size_t second = 100 + 8 + static_cast<std::size_t>(Be32At(shp, 104)) * 2;
    EXPECT_EQ(Le32At(shp, 32), z ? 11 : 1);
    EXPECT_EQ(Le32At(shp, 108), z ? 11 : 1);
    // The multipoint keeps its own type in its record although the file header above declares the
    // point type.
    EXPECT_EQ(Le32At(shp, second + 8), z ? 18 : 8);
    EXPECT_EQ(Le32At(shp, second + 8 + 36), 2);  // the point count
    EXPECT_EQ(F64At(shp, second + 8 + 40), 4);   // X east of the first point
  }
}

TEST(ShapefileWrite, UnwritableFeaturesAreSkipped) {
  // One unconverted vertex is enough to drop the whole line. The dropped feature does not count as
  // a family either, so the remaining points are written under the plain name without a suffix.
  auto line = Feature("L1", Geo::Line({PlaneVertex(1, 2), UnconvertedVertex()}));
  EXPECT_EQ(Names(Entries(ResultsOf({PointFeature(), line}))).front(), "parcels.shp");
  EXPECT_EQ(ShapefileFormat::LastWriteSummary->Skipped, 1);
}

TEST(ShapefileWrite, HeightsOnSomeVertices) {
  auto ring = SquareCcw();
  // One vertex with a height, 20 - 10 = 10, makes the whole polygon file a Z file.
  ring[0] = PlaneVertex(0, 0, 20, 10);
  const auto entries = Entries(ResultsOf({Feature("A1", Geo::Polygon(ring))}));
  const Bytes& shp = EntryData(entries, "parcels.shp");
  EXPECT_EQ(Le32At(shp, 32), 15);
  EXPECT_EQ(Le32At(shp, 108), 15);
  // The count shows that the ring is turned before it is closed. Vertices 0 1 2 3 become 3 2 1 0,
  // and the closing point then copies vertex 3, which has no height. Closing first would have
  // copied vertex 0 and given 3.
  EXPECT_EQ(ShapefileFormat::LastWriteSummary->NoHeightVertices, 4);  // 3 vertices and the closing copy of one
  EXPECT_EQ(F64At(shp, 68), 0);   // Z min: vertices without height count as 0
  EXPECT_EQ(F64At(shp, 76), 10);  // Z max

  const auto flat = Entries(ResultsOf({PointFeature(), Feature("L1", Geo::Line({PlaneVertex(1, 2), PlaneVertex(3, 4)})),
                                       PolygonFeature()}));
  EXPECT_EQ(Le32At(EntryData(flat, "parcels_point.shp"), 32), 1);
  EXPECT_EQ(Le32At(EntryData(flat, "parcels_line.shp"), 32), 3);
  EXPECT_EQ(Le32At(EntryData(flat, "parcels_polygon.shp"), 32), 5);
  // Missing heights are counted when a file is written with Z. In flat files there is no value to
  // fill in, so nothing is reported.
  EXPECT_EQ(ShapefileFormat::LastWriteSummary->NoHeightVertices, 0);
}

// ---- Table ----

TEST(ShapefileWrite, ColumnsInOrder) {
  auto a = PointFeature("P1");
  a.Source.Layer = "L";
  a.Source.Attributes.Set("b", "2");
  a.Source.Attributes.Set("a", "1");
  a.Source.Attributes.Set("z", "9");
  auto r = ResultsOf({a});
  // Header keys keep their given order and get a column even when no feature has them, as with
  // "h". The attribute "z" is not repeated later, and the keys outside the headers follow in
  // sorted order although "b" was set before "a".
  r.Headers = {"z", "h"};
  const auto names = ColumnNames(EntryData(Entries(r), "parcels.dbf"));
  ASSERT_GE(names.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6),
            (std::vector<std::string>{"name", "z", "h", "layer", "a", "b"}));
  // Then the annotation columns.
  const auto annotations = r.Annotations(a);
  ASSERT_FALSE(annotations.empty());
  EXPECT_EQ(names.size(), 6 + annotations.size());
}

TEST(ShapefileWrite, FieldNamesAreCutAndMadeUnique) {
  struct Case {
    std::vector<std::string> Keys;
    bool Cp932;
    std::vector<std::string> Expected;
    std::int32_t Truncated;
  };
  // Names are limited to 10 bytes, and a clash is settled by a number that must fit in the same
  // 10: the second "Observatio" gives up a letter for its 2. "Elev" and "ELEV" clash because case
  // is ignored, but ELEV2 fits, so nothing counts as cut. か with its combining mark is 6 bytes
  // after 7, and it is dropped as a unit instead of being split. A character that code page 932
  // lacks becomes "?".
  const Case cases[] = {
      {{"ObservationA", "ObservationB"}, false, {"Observatio", "Observati2"}, 2},
      {{"Elev", "ELEV"}, false, {"Elev", "ELEV2"}, 0},
      {{"aあいう", "aあいう_"}, false, {"aあいう", "aあい2"}, 1},
      {{"abcdefgか\u3099"}, false, {"abcdefg"}, 1},
      {{"あいうえおかき"}, true, {"\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8"}, 1},
      {{"😀"}, true, {"?"}, 0},
      {{""}, false, {"col"}, 0},
  };
  for (const auto& c : cases) {
    auto r = ResultsOf({PointFeature()});
    r.Headers = c.Keys;
    const auto names = ColumnNames(EntryData(Entries(r, Options("parcels.zip", c.Cp932)), "parcels.dbf"));
    // Column 0 is the fixed "name" column, so the header keys are compared from column 1 on.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.begin() + 1 + static_cast<std::ptrdiff_t>(c.Expected.size())),
              c.Expected)
        << c.Keys.front();
    EXPECT_EQ(ShapefileFormat::LastWriteSummary->TruncatedFieldNames, c.Truncated) << c.Keys.front();
  }
}

TEST(ShapefileWrite, LongAnnotationNamesAreNotCounted) {
  auto r = ResultsOf({PointFeature()});
  const auto annotations = r.Annotations(r.Features[0]);
  bool anyLong = false;
  for (const auto& [label, text] : annotations) anyLong = anyLong || ConversionResultSet::GisFieldName(label).size() > 10;
  // Without an annotation name above 10 bytes the zero below would prove nothing, so the test
  // stops here if the fixture changes.
  ASSERT_TRUE(anyLong);  // the fixture has such a column to cut
  ShapefileFormat::Write(r, Options());
  EXPECT_EQ(ShapefileFormat::LastWriteSummary->TruncatedFieldNames, 0);
}

TEST(ShapefileWrite, LongValueIsCutAtACharacter) {
  auto f = PointFeature();
  std::string value;
  for (int i = 0; i < 100; ++i) value += "あ";
  f.Source.Attributes.Set("v", value);
  const Bytes dbf = EntryData(Entries(ResultsOf({f})), "parcels.dbf");
  // 100 characters of 3 bytes make 300, above the limit of 254. 84 whole characters take 252
  // bytes, and the 2 left over are filled with blanks rather than a piece of the next character.
  EXPECT_EQ(Columns(dbf)[1], (std::pair<std::string, int>{"v", 254}));
  std::string expected;
  for (int i = 0; i < 84; ++i) expected += "あ";
  EXPECT_EQ(Row(dbf, 0)[1], expected + "  ");
}

TEST(ShapefileWrite, TableHeaderAndRecords) {
  // 20:00 UTC on March 4 is 05:00 on March 5 at UTC+9. The header must therefore hold day 5, which
  // proves that the local date is written; the year is stored as 2026 - 1900 = 126.
  support::OutputTimestamp::SetClock([] {
    return std::chrono::sys_days(std::chrono::year(2026) / 3 / 4) + std::chrono::hours(20);
  });
  const char* oldTz = std::getenv("TZ");
  // Copied into a string because a later setenv may invalidate the pointer that getenv returned.
  const std::optional<std::string> savedTz = oldTz ? std::optional<std::string>(oldTz) : std::nullopt;
  setenv("TZ", "JST-9", 1);
  tzset();
  auto f1 = PointFeature("P1");
  f1.Source.Attributes.Set("k", "abc");
  auto f2 = PointFeature("P22");
  const Bytes dbf = EntryData(Entries(ResultsOf({f1, f2})), "parcels.dbf");
  // The time zone and clock are global to the process, so both are put back before the checks
  // start. tzset is needed after each change for the C library to take it up.
  if (savedTz) {
    setenv("TZ", savedTz->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  support::OutputTimestamp::SetClock({});

  EXPECT_EQ(dbf.at(0), 3);
  EXPECT_EQ(dbf.at(1), 126);
  EXPECT_EQ(dbf.at(2), 3);
  EXPECT_EQ(dbf.at(3), 5);
  EXPECT_EQ(Le32At(dbf, 4), 2);
  const auto columns = Columns(dbf);
  EXPECT_EQ(Le16At(dbf, 8), 32 * columns.size() + 33);
  int widths = 0;
  for (const auto& [name, width] : columns) widths += width;
  EXPECT_EQ(Le16At(dbf, 10), 1 + widths);
  EXPECT_EQ(dbf.at(32 + 32 * columns.size()), 0x0D);
  // A column is as wide as its longest value, here the 3 bytes of "P22", so "P1" is padded with
  // one blank.
  EXPECT_EQ(columns[0], (std::pair<std::string, int>{"name", 3}));
  EXPECT_EQ(Row(dbf, 0)[0], "P1 ");
  EXPECT_EQ(Row(dbf, 1)[0], "P22");
  EXPECT_EQ(Row(dbf, 0)[1], "abc");
  EXPECT_EQ(Row(dbf, 1)[1], "   ");  // a column the row does not have
  EXPECT_EQ(dbf.back(), 0x1A);
  // Header, two records and the single end-of-file byte 0x1A.
  EXPECT_EQ(dbf.size(), static_cast<std::size_t>(Le16At(dbf, 8) + 2 * Le16At(dbf, 10) + 1));
}

// ---- Round trip ----

// The same ring, maybe from another start and in the other direction.
bool SameRing(const std::vector<geodata::GeoPointRecord>& a, const std::vector<geodata::GeoPointRecord>& b) {
  // Sizes must match, so a ring that is read back with its closing point still attached would
  // fail. Two empty rings also compare as different, because the loop below has no start to try.
  if (a.size() != b.size()) return false;
  const std::size_t n = a.size();
  for (std::size_t start = 0; start < n; ++start) {
    for (const bool reversed : {false, true}) {
      bool same = true;
      for (std::size_t i = 0; i < n && same; ++i) {
        // Adding n before subtracting i keeps the unsigned index from wrapping. With n = 4 and
        // start = 1 the reversed walk visits 1, 0, 3, 2.
        const auto& p = b[reversed ? (start + n - i) % n : (start + i) % n];
        same = a[i].X == p.X && a[i].Y == p.Y && a[i].Height == p.Height;
      }
      if (same) return true;
    }
  }
  return false;
}

// The vertex a plane vertex reads back as.
geodata::GeoPointRecord AsRead(const ConvertedPoint& p) {
  geodata::GeoPointRecord r;
  // Reads the first target's value without a check, so the vertex must have been converted.
  r.X = p.Values[0]->X;
  r.Y = p.Values[0]->Y;
  r.Height = p.Values[0]->EllipsoidalHeight;
  return r;
}

std::vector<geodata::GeoPointRecord> AsRead(const testing::Vertices& vertices) {
  std::vector<geodata::GeoPointRecord> out;
  for (const auto& v : vertices) out.push_back(AsRead(v));
  return out;
}

TEST(ShapefileWrite, RoundTripKeepsEveryBit) {
  // Heights with the geoid at 0 read back as the ellipsoidal heights.
  auto v = [](double x, double y, double h) { return PlaneVertex(x, y, h, 0.0); };
  // The coordinates and 0.1 + 0.2 have no exact short decimal form. They are compared with ==, so
  // any trip through rounded text would show up.
  const testing::Vertices line{v(-35000.123456789, 12000.987654321, 12.3456), v(-34999.1, 12001.7, 0.1 + 0.2)};
  const testing::Vertices outer{v(0.1, 0.2, 1), v(0.1, 100.3, 2), v(100.7, 100.3, 3), v(100.7, 0.2, 4)};
  const testing::Vertices hole{v(10.5, 10.5, 5), v(20.25, 10.5, 6), v(20.25, 20.125, 7)};
  auto point = Feature("P1", Geo::Point(v(1.0 / 3, -2.0 / 3, 1e-7)));
  point.Source.Attributes.Set("kind", "道路");
  auto r = ResultsOf({point, Feature("L1", Geo::Line(line)), Feature("A1", Geo::Polygon(outer, {hole}))});
  const auto set = ShapefileFormat::Read(ShapefileFormat::Write(r, Options()));
  EXPECT_EQ(set.DeclaredRef, kJgd2011Plane9);
  EXPECT_EQ(set.EncodingLabel, "UTF-8");
  std::vector<geodata::GeoFeatureRecord> f;
  set.Features.ForEach([&](const geodata::GeoFeatureRecord& x) { f.push_back(x); });
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].Name, "P1");
  EXPECT_EQ(*f[0].Attributes.Find("kind"), "道路");
  const auto& p = f[0].Geometry.Coordinates[0];
  EXPECT_EQ(p.X, 1.0 / 3);
  EXPECT_EQ(p.Y, -2.0 / 3);
  EXPECT_EQ(p.Height, 1e-7);
  EXPECT_EQ(f[1].Name, "L1");
  ASSERT_EQ(f[1].Geometry.Coordinates.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(f[1].Geometry.Coordinates[i].X, line[i].Values[0]->X);
    EXPECT_EQ(f[1].Geometry.Coordinates[i].Y, line[i].Values[0]->Y);
    EXPECT_EQ(f[1].Geometry.Coordinates[i].Height, line[i].Values[0]->EllipsoidalHeight);
  }
  ASSERT_EQ(f[2].Geometry.Kind, geodata::GeometryKind::Polygon);
  // The outer ring is given counter-clockwise and the hole clockwise, so both are turned on
  // writing, and a comparison in the original vertex order would fail.
  EXPECT_TRUE(SameRing(f[2].Geometry.Polygons[0].Outer, AsRead(outer)));
  ASSERT_EQ(f[2].Geometry.Polygons[0].Holes.size(), 1u);
  EXPECT_TRUE(SameRing(f[2].Geometry.Polygons[0].Holes[0], AsRead(hole)));
}

// ---- Errors ----

TEST(ShapefileWrite, Failures) {
  auto zoned = [](double x, std::int32_t zone) {
    return PlaneVertex(x, 0, std::nullopt, std::nullopt, zone, CoordRef(Datum::Jgd2011, Zone::JpAuto));
  };
  const CoordRef jpAuto(Datum::Jgd2011, Zone::JpAuto);
  // The automatic zone is settled per vertex. Two different zones cannot share one .prj, so the
  // write is refused and the zones found are listed in the message.
  EXPECT_EQ(FailureOf(ResultsOf({Feature("a", Geo::Point(zoned(1, 9))), Feature("b", Geo::Point(zoned(2, 10)))}, jpAuto)),
            kFailed + "Shapefile は 1 ファイル 1 座標参照系です。系を自動にすると頂点ごとに系が変わる（[9, 10]）ので、系を固定してください");
  // Zone 0 is not taken as a zone, so the list in the message is empty and the write fails just as
  // with several zones.
  EXPECT_EQ(FailureOf(ResultsOf({Feature("a", Geo::Point(zoned(1, 0)))}, jpAuto)),
            kFailed + "Shapefile は 1 ファイル 1 座標参照系です。系を自動にすると頂点ごとに系が変わる（[]）ので、系を固定してください");
  EXPECT_EQ(FailureOf(testing::Results({}, CoordRef(Datum::Wgs84), {PointFeature()})),
            kFailed + "出力座標系が指定されていません");
  try {
    ShapefileFormat::Write(ResultsOf({Feature("x", Geo::Point(UnconvertedVertex()))}), Options());
    FAIL();
  } catch (const GeoFileException& e) {
    EXPECT_EQ(e.Kind(), GeoFileErrorKind::NothingWritable);
    EXPECT_EQ(std::string(e.what()),
              "書き出せる地物（点・線・面）が1件もありませんでした（全頂点の変換に失敗した地物は書き出しません）");
  }
  // The one zone of an automatic zone is resolved.
  const auto entries = Entries(ResultsOf({Feature("a", Geo::Point(zoned(1, 9)))}, jpAuto));
  EXPECT_EQ(testing::Text(EntryData(entries, "parcels.prj")), *geodata::CrsWkt::Wkt(kJgd2011Plane9));
}

TEST(ShapefileWrite, OversizedTableIsRefused) {
  // Planted so that the check after the failure can tell whether a refused write leaves the
  // previous summary in place.
  ShapefileFormat::LastWriteSummary = ShapefileWriteSummary{{"before.shp"}, 0, 0, 0};
  auto wide = PointFeature("");
  const std::string value(254, 'v');
  // 300 columns of 254 bytes make 76200, more than the 16-bit record length of a .dbf can hold.
  for (int i = 0; i < 300; ++i) wide.Source.Attributes.Set("c" + std::to_string(1000 + i), value);
  const std::string failure = FailureOf(ResultsOf({wide}));
  EXPECT_TRUE(failure.starts_with(kFailed + "Shapefile の .dbf が大きすぎます（")) << failure;
  EXPECT_EQ(ShapefileFormat::LastWriteSummary->Files, std::vector<std::string>{"before.shp"});

  // Records of exactly 65535 bytes: "name" (width 1), annotations, then
  // columns filling the rest.
  auto r = ResultsOf({PointFeature("n")});
  auto& f = r.Features[0];
  // One byte for the deletion flag and one for the name "n". An empty annotation still takes a
  // column of width 1, hence the max below.
  int used = 1 + 1;
  for (const auto& [label, text] : r.Annotations(f)) used += static_cast<int>(std::max<std::size_t>(text.size(), 1));
  int remaining = 65535 - used;
  for (int i = 0; remaining > 0; ++i) {
    // Fills up with columns of the greatest width, and the last one takes whatever is left, so the
    // record lands exactly on the largest length that 16 bits can hold.
    const int width = std::min(remaining, 254);
    f.Source.Attributes.Set("w" + std::to_string(1000 + i), std::string(static_cast<std::size_t>(width), 'x'));
    remaining -= width;
  }
  const Bytes dbf = EntryData(Entries(r), "parcels.dbf");
  EXPECT_EQ(Le16At(dbf, 10), 65535);
}

}  // namespace shapefile_write_test
}  // namespace formats
