// SIMA writing: the records of points and parcels, numbers and names, the
// zone label, the per-thread summary, the failures, and reading back what
// was written.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "formats/GeoFileIO.h"
#include "formats/SimaFormat.h"
#include "formats/support/SimaFixtures.h"
#include "formats/support/ConvertedResults.h"
#include "geodata/GeoFileException.h"
#include "support/TextEncodings.h"

namespace formats {
namespace sima_write_test {

using geodata::ConversionResultSet;
using geodata::ConvertedFeature;
using geodata::ConvertedPoint;
using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFeatureRecord;
using geodata::GeoFeatureSet;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::Zone;
using support::Bytes;
using namespace formats::testing;

// With a set zone the label names just that zone. With the automatic zone below, the label depends
// on the zones that the vertices carry.
const CoordRef kPlane9{Datum::Jgd2011, Zone::Jp(9)};
const CoordRef kPlaneAuto{Datum::Jgd2011, Zone::JpAuto};

// A vertex converted to X, Y in plane zone 9 with the heights given.
ConvertedPoint At(double x, double y, std::optional<double> ellipsoidal = std::nullopt,
                  std::optional<double> geoid = std::nullopt) {
  // The written height is the ellipsoidal height less the geoid height, so 40.0 and 36.8 give
  // 3.200. With the ellipsoidal height alone, the field stays empty.
  return PlaneVertex(x, y, ellipsoidal, geoid, 9, kPlane9);
}

// The vertex read with this name and, when given, this "点番号".
ConvertedPoint Named(ConvertedPoint p, const std::string& name, const std::optional<std::string>& number = {}) {
  p.Source.Name = name;
  // An empty string still sets the attribute, which lets a test tell an empty number from a
  // missing one. The assignment replaces the whole attribute map of the source.
  if (number) p.Source.Attributes = geodata::AttributeMap{{"点番号", *number}};
  return p;
}

ConversionResultSet Plane(std::vector<ConvertedFeature> features, const CoordRef& target = kPlane9) {
  ConversionResultSet results = Results(std::move(features), kPlane9);
  // A vertex holds its values in the order of OutputRefs. The vertices built here have one value
  // each, so there must be one reference.
  results.OutputRefs = {target};
  return results;
}

Bytes WriteBytes(const ConversionResultSet& results, const std::string& stem = "sample",
                 support::TextEncoding encoding = support::TextEncodings::Utf8()) {
  geodata::FileWriteOptions options;
  options.SourceStem = stem;
  options.Encoding = encoding;
  // Every encoding other than UTF-8 gets the Shift-JIS label, so this helper suits only UTF-8 and
  // code page 932. The label matters for failures: the encoding error is checked for "UTF-8" as
  // its detail.
  options.EncodingLabel = encoding == support::TextEncodings::Utf8() ? "UTF-8" : "Shift-JIS";
  return SimaFormat::Write(results, options);
}

// The written lines; each must end with CR LF.
std::vector<std::string> LinesOf(const ConversionResultSet& results, const std::string& stem = "sample") {
  const Bytes bytes = WriteBytes(results, stem);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    // ADD_FAILURE does not leave the function, so the break is needed: npos + 2 wraps round to 1,
    // and the loop would start again near the beginning of the text.
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without CR LF: " << text.substr(start);
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // Stepping over both bytes of the line end means that a text ending in CR LF gives no empty
    // last line.
    start = end + 2;
  }
  return lines;
}

// The lines beginning with the code.
std::vector<std::string> Records(const std::vector<std::string>& lines, std::string_view code) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.starts_with(code)) out.push_back(line);
  }
  return out;
}

ConvertedFeature Incomplete(ConvertedFeature f) {
  // A failed vertex keeps a line or polygon from being written at all, but the converted vertices
  // of a point feature are still written.
  f.FailedVertexCount = 1;
  return f;
}

GeoFileException WriteFailure(const std::function<void()>& write) {
  try {
    write();
  } catch (const GeoFileException& e) {
    return e;
  }
  // Reached only when nothing was thrown. Some checks expect ParseFailed too, so it is the message
  // "(no error)" that makes them fail in that case. Other exception types pass through and fail
  // the test by themselves.
  return GeoFileException(GeoFileErrorKind::ParseFailed, "(no error)");
}

// Two points and a polygon with one hole.
ConversionResultSet Sample() {
  // The first two polygon corners fall on the two points once rounded to three decimals, so they
  // should reuse those points. The outer ring repeats its first corner at the end and the hole
  // does not, which covers both ways of giving a ring.
  return Plane({
      Feature("K1", G::Point(Named(At(1000.0004, -2000.5, 40.0, 36.8), "K1", "12"))),
      Feature("", G::Point(At(1010.0, -2000.0))),
      Feature("N", G::Polygon({At(1000.0004, -2000.5), At(1010.0, -2000.0), At(1010.0, -1990.0), At(1000.0, -1990.0),
                               At(1000.0004, -2000.5)},
                              {{At(1002, -1998), At(1004, -1998), At(1004, -1996)}})),
  });
}

TEST(SimaWrite, WholeFile) {
  // Both results are first set to values that this write cannot produce, so a value left from
  // another test on the same thread cannot pass.
  SimaFormat::LastWriteSummary.reset();
  SimaFormat::LastBlankedHeights = -1;
  const Bytes bytes = WriteBytes(Sample());
  // The second point has no number and takes its position, 2. New vertices count on from the
  // largest number, 12, and so start at 13. Corner names use the place in the ring, hence N#3 for
  // the first new corner after two reused ones. The parcels close without repeating the first
  // corner.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "G00,03,sample,\r\n"
            "Z00,JGD2011 / 9系 Tovrel,\r\n"
            "A00,\r\n"
            "A01,12,K1,1000.000,-2000.500,3.200,\r\n"
            "A01,2,P2,1010.000,-2000.000,,\r\n"
            "A01,13,N#3,1010.000,-1990.000,,\r\n"
            "A01,14,N#4,1000.000,-1990.000,,\r\n"
            "A01,15,N(穴1)#1,1002.000,-1998.000,,\r\n"
            "A01,16,N(穴1)#2,1004.000,-1998.000,,\r\n"
            "A01,17,N(穴1)#3,1004.000,-1996.000,,\r\n"
            "A99,\r\n"
            "Z00,画地データ,\r\n"
            "D00,1,N,1,\r\n"
            "B01,12,K1,\r\n"
            "B01,2,P2,\r\n"
            "B01,13,N#3,\r\n"
            "B01,14,N#4,\r\n"
            "D99,\r\n"
            "D00,2,N(穴1),1,\r\n"
            "B01,15,N(穴1)#1,\r\n"
            "B01,16,N(穴1)#2,\r\n"
            "B01,17,N(穴1)#3,\r\n"
            "D99,\r\n");
  // The five added vertices are two from the outer ring and three from the hole.
  EXPECT_EQ(SimaFormat::LastWriteSummary,
            (SimaWriteSummary{.Polygons = 1, .Lines = 0, .Holes = 1, .AddedVertices = 5, .Skipped = 0}));
  EXPECT_EQ(SimaFormat::LastBlankedHeights, 0);
}

TEST(SimaWrite, ZoneLabels) {
  // The zone label is in the second line, after the title record.
  const auto second = [](const ConversionResultSet& results) { return LinesOf(results).at(1); };
  // Zone 9 occurs twice among the three points but is listed once.
  EXPECT_EQ(second(Plane({Feature("a", G::Point(PlaneVertex(1, 2, std::nullopt, std::nullopt, 9, kPlaneAuto))),
                          Feature("b", G::Point(PlaneVertex(1, 2, std::nullopt, std::nullopt, 10, kPlaneAuto))),
                          Feature("c", G::Point(PlaneVertex(1, 2, std::nullopt, std::nullopt, 9, kPlaneAuto)))},
                         kPlaneAuto)),
            "Z00,JGD2011 / 9・10系(auto・点ごと) Tovrel,");
  // When all vertices fall in one zone, the label keeps the mark for automatic choice but drops
  // the words for a choice per point.
  EXPECT_EQ(second(Plane({Feature("a", G::Point(PlaneVertex(1, 2, std::nullopt, std::nullopt, 9, kPlaneAuto)))}, kPlaneAuto)),
            "Z00,JGD2011 / 9系(auto) Tovrel,");
  // A set UTM zone is written as "UTM 54N", while the automatic choice below uses the same zone
  // list form as the plane zones.
  const CoordRef utm54{Datum::Jgd2011, Zone::Utm(54)};
  EXPECT_EQ(second(Plane({Feature("a", G::Point(PlaneVertex(1, 2, std::nullopt, std::nullopt, 54, utm54)))}, utm54)),
            "Z00,JGD2011 / UTM 54N Tovrel,");
  const CoordRef utmAuto{Datum::Jgd2011, Zone::UtmAuto};
  EXPECT_EQ(second(Plane({Feature("a", G::Point(PlaneVertex(1, 2, std::nullopt, std::nullopt, 53, utmAuto))),
                          Feature("b", G::Point(PlaneVertex(1, 2, std::nullopt, std::nullopt, 54, utmAuto)))},
                         utmAuto)),
            "Z00,JGD2011 / 53・54系(auto・点ごと) Tovrel,");
}

TEST(SimaWrite, TargetOfTheOptionsIndex) {
  ConversionResultSet results = Plane({Feature("a", G::Point(At(1, 2)))});
  // References and values must match by index. The geographic reference comes first here, so its
  // value is inserted in front of the plane one.
  results.OutputRefs = {CoordRef(Datum::Wgs84), kPlane9};
  geodata::CoordinateValue geographic(CoordRef(Datum::Wgs84));
  geographic.Latitude = 36.0;
  geographic.Longitude = 139.5;
  results.Features[0].Geometry.Coordinates[0].Values.insert(
      results.Features[0].Geometry.Coordinates[0].Values.begin(), geographic);
  geodata::FileWriteOptions options;
  options.TargetRefIndex = 5;  // clamped to the last reference
  const Bytes bytes = SimaFormat::Write(results, options);
  // The coordinates 1.000 and 2.000 show that the plane value was taken and not the geographic
  // 36.0 and 139.5.
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("A01,1,P1,1.000,2.000,,\r\n"), std::string::npos);
}

TEST(SimaWrite, TitleAndCleanedTexts) {
  const auto lines = LinesOf(Plane({Feature("", G::Point(Named(At(1, 2), "a,b", "1,2"))),
                                    Feature("", G::Point(Named(At(3, 4), "a\nb\rc")))}),
                             "x,y");
  // A comma separates fields in the file, so one inside a text would shift the fields after it. It
  // becomes an underscore in titles, names and numbers.
  EXPECT_EQ(lines.at(0), "G00,03,x_y,");
  // Line breaks inside a name become spaces, since they would otherwise split the record. The
  // second point has no number and gets its position, 2.
  EXPECT_EQ(Records(lines, "A01"),
            (std::vector<std::string>{"A01,1_2,a_b,1.000,2.000,,", "A01,2,a b c,3.000,4.000,,"}));
  // An empty stem gives the default title instead of an empty field.
  EXPECT_EQ(LinesOf(Plane({Feature("", G::Point(At(1, 2)))}), "").at(0), "G00,03,Tovrel,");
}

TEST(SimaWrite, PointNamesAndNumbersByPosition) {
  // Every vertex of a point feature counts, also one left out and one of an
  // incomplete feature; empty "点番号" counts as none.
  const auto lines = LinesOf(Plane({
      Feature("", G::Point(UnconvertedVertex())),
      Incomplete(Feature("m", G::MultiPoint({UnconvertedVertex(), At(1, 2)}))),
      Feature("", G::Point(Named(At(3, 4), "", ""))),
      Feature("", G::Point(At(3, 4))),
  }));
  // The unconverted point takes position 1 and the first vertex of the multipoint position 2, so
  // the first written record is number 3. The last two points share their coordinates and are
  // still written separately: only corners of lines and polygons are joined to existing points.
  EXPECT_EQ(Records(lines, "A01"), (std::vector<std::string>{"A01,3,P3,1.000,2.000,,", "A01,4,P4,3.000,4.000,,",
                                                            "A01,5,P5,3.000,4.000,,"}));
  EXPECT_TRUE(Records(lines, "D00").empty());
}

TEST(SimaWrite, HeightsAndRounding) {
  SimaFormat::LastBlankedHeights = -1;
  ConvertedPoint passed = At(0.0004, -0.0004);
  // A passed height is written as it is, without a geoid height: 12.3456 becomes 12.346.
  passed.Values[0]->PassedOrthometricHeight = 12.3456;
  const auto lines = LinesOf(Plane({
      Feature("tie", G::Point(At(1000.0625, -1000.0625, 50.0, 49.9375))),
      Feature("ellipsoidal only", G::Point(At(1, 2, 50.0))),
      Feature("passed", G::Point(passed)),
  }));
  // Halves away from zero on the exact binary value (1000.0625 is exact);
  // a value that rounds to zero has no minus.
  EXPECT_EQ(Records(lines, "A01"), (std::vector<std::string>{"A01,1,P1,1000.063,-1000.063,0.063,",
                                                            "A01,2,P2,1.000,2.000,,",
                                                            "A01,3,P3,0.000,0.000,12.346,"}));
  // Only the point with an ellipsoidal height and no geoid height counts as blanked. A vertex
  // without any height does not count, as the zero for the whole sample shows.
  EXPECT_EQ(SimaFormat::LastBlankedHeights, 1);
}

TEST(SimaWrite, NewNumbersFollowTheLargestNumericOne) {
  std::vector<ConvertedFeature> features;
  for (int i = 1; i <= 12; ++i) {
    // The points take the numbers 1 to 12, so comparing them as text would wrongly make "9" the
    // largest.
    features.push_back(Feature("", G::Point(Named(At(i, 0), "K" + std::to_string(i), std::to_string(i)))));
  }
  features.push_back(Feature("", G::Point(Named(At(0, 99), "A", "A5"))));
  // The ends of the line fall on K1 and A, so just the middle vertex needs a new number.
  features.push_back(Feature("L", G::Line({At(1, 0), At(50, 50), At(0, 99)})));
  const auto lines = LinesOf(Plane(features));
  EXPECT_EQ(Records(lines, "A01").back(), "A01,13,L#2,50.000,50.000,,");
  // The number "A5" is not numeric and has no part in finding the next number, but the parcel
  // refers to it as written.
  EXPECT_EQ(Records(lines, "B01"), (std::vector<std::string>{"B01,1,K1,", "B01,13,L#2,", "B01,A5,A,"}));

  // Counting goes on past the 64-bit range, passing a number text already used.
  const auto big = LinesOf(Plane({
      Feature("", G::Point(Named(At(1, 1), "a", "9223372036854775807"))),
      Feature("", G::Point(Named(At(2, 2), "b", "9223372036854775808"))),
      Feature("", G::Point(Named(At(3, 3), "c", "-99999999999999999999"))),
      Feature("L", G::Line({At(1, 1), At(5, 5)})),
  }));
  // The next number after 9223372036854775807, the largest signed 64-bit value, would be
  // 9223372036854775808. Point b already has it, so the new vertex gets the one after. The long
  // negative number of point c does not disturb the count.
  EXPECT_EQ(Records(big, "B01"), (std::vector<std::string>{"B01,9223372036854775807,a,", "B01,9223372036854775809,L#2,"}));
}

TEST(SimaWrite, CornersOnTheSamePoint) {
  SimaFormat::LastWriteSummary.reset();
  // The second corner rounds onto the first; the ring keeps two corners and
  // is left out with its hole, its new vertices stay written.
  const auto lines = LinesOf(Plane({
      Feature("P", G::Point(At(500, 500))),
      Feature("A", G::Polygon({At(0, 0), At(0.0004, -0.0004), At(10, 10), At(0, 0)}, {{At(1, 1), At(2, 1), At(2, 2)}})),
      Feature("B", G::Line({At(500, 500), At(500.0001, 500), At(600, 600), At(600, 600)})),
  }));
  // There is no A#2, because 0.0004 and -0.0004 are written as 0.000 and so meet the first corner.
  // The hole's vertices are missing too, since the outer ring fails before they are added.
  EXPECT_EQ(Records(lines, "A01"), (std::vector<std::string>{"A01,1,P1,500.000,500.000,,", "A01,2,A#1,0.000,0.000,,",
                                                            "A01,3,A#3,10.000,10.000,,", "A01,4,B#3,600.000,600.000,,"}));
  // The ring left out uses up no parcel number, so the line is parcel 1.
  EXPECT_EQ(Records(lines, "D00"), (std::vector<std::string>{"D00,1,B,1,"}));
  // Four vertices of the line become two corners: the first two fall on P1 and the last two on one
  // new point. Two corners are enough for a line but not for a ring.
  EXPECT_EQ(Records(lines, "B01"), (std::vector<std::string>{"B01,1,P1,", "B01,4,B#3,"}));
  // A#1, A#3 and B#3 are the three added vertices. Skipped counts the polygon once and its hole
  // not separately.
  EXPECT_EQ(SimaFormat::LastWriteSummary,
            (SimaWriteSummary{.Polygons = 0, .Lines = 1, .Holes = 0, .AddedVertices = 3, .Skipped = 1}));
}

TEST(SimaWrite, ParcelNames) {
  // The squares and lines in this test lie apart and share no corner, so every parcel vertex is
  // new and the total can be added up by hand.
  const auto square = [](double at) {
    return std::vector<ConvertedPoint>{At(at, 0), At(at, 1), At(at + 1, 1), At(at + 1, 0)};
  };
  SimaFormat::LastWriteSummary.reset();
  const auto lines = LinesOf(Plane({
      Feature("N", G::Polygon(square(0), {square(10), square(20)})),
      Incomplete(Feature("skipped", G::Line({At(7, 7), At(8, 8)}))),
      Feature("p", G::Point(At(30, 30))),
      Feature("q", G::Point(At(31, 31))),
      Feature("", G::Line({At(40, 0), At(41, 0)})),
      Feature("M", G::MultiLine({{At(50, 0), At(51, 0)}, {At(52, 0), At(53, 0)}})),
      Feature("O", G::MultiLine({{At(60, 0), At(61, 0)}})),
      Feature("Q", G::MultiPolygon({{square(70), {square(80)}}, {square(90), {}}})),
      Feature("R", G::MultiPolygon({{square(100), {}}})),
  }));
  // A part number is added only when there are several parts: O and R have one part and keep the
  // plain name. A hole's suffix follows the name of its own part, as in Q(1)(穴1). The unnamed line
  // is F4 although it is the fifth feature given, as the incomplete one before it is not counted.
  EXPECT_EQ(Records(lines, "D00"),
            (std::vector<std::string>{"D00,1,N,1,", "D00,2,N(穴1),1,", "D00,3,N(穴2),1,", "D00,4,F4,1,",
                                      "D00,5,M(1),1,", "D00,6,M(2),1,", "D00,7,O,1,", "D00,8,Q(1),1,",
                                      "D00,9,Q(1)(穴1),1,", "D00,10,Q(2),1,", "D00,11,R,1,"}));
  // The added vertices are 12 for N, 2 for the unnamed line, 4 for M, 2 for O, 12 for Q and 4 for
  // R, 36 in all. The incomplete line is not part of Skipped.
  EXPECT_EQ(SimaFormat::LastWriteSummary,
            (SimaWriteSummary{.Polygons = 4, .Lines = 4, .Holes = 3, .AddedVertices = 36, .Skipped = 0}));
}

TEST(SimaWrite, ShiftJisWritesQuestionMarks) {
  // The emoji is not in code page 932. It takes two UTF-16 units but must give a single question
  // mark.
  const Bytes bytes =
      WriteBytes(Plane({Feature("", G::Point(Named(At(1, 2), "K😀地")))}), "", support::TextEncodings::Cp932());
  const std::string text(bytes.begin(), bytes.end());
  // 地 is 0x926E in code page 932.
  EXPECT_NE(text.find("A01,1,K?\x92\x6E,1.000,2.000,,\r\n"), std::string::npos) << text;
}

TEST(SimaWrite, Failures) {
  const ConversionResultSet results = Sample();
  const auto check = [](const std::function<void()>& write, GeoFileErrorKind kind, const std::string& message) {
    // The odd values are marks: a write that throws in these checks must leave the results of the
    // last write as they were, so both are compared again afterwards.
    SimaFormat::LastWriteSummary = SimaWriteSummary{9, 9, 9, 9, 9};
    SimaFormat::LastBlankedHeights = 7;
    const GeoFileException e = WriteFailure(write);
    EXPECT_EQ(e.Kind(), kind);
    EXPECT_EQ(std::string(e.what()), message);
    EXPECT_EQ(SimaFormat::LastWriteSummary, (SimaWriteSummary{9, 9, 9, 9, 9}));
    EXPECT_EQ(SimaFormat::LastBlankedHeights, 7);
  };
  ConversionResultSet geographic = results;
  // A reference without a zone is geographic and has no plane coordinates to write. The message
  // names the current choice.
  geographic.OutputRefs = {CoordRef(Datum::Jgd2011)};
  check([&] { WriteBytes(geographic); }, GeoFileErrorKind::ParseFailed,
        "ファイルの解析に失敗しました: SIMA出力には平面直角座標系（○系）の出力座標系が必要です。現在の選択: JGD2011");
  ConversionResultSet none = results;
  // An empty list of references has to be caught before the target index is clamped to the last
  // one, as there is no last one.
  none.OutputRefs.clear();
  check([&] { WriteBytes(none); }, GeoFileErrorKind::ParseFailed,
        "ファイルの解析に失敗しました: 出力座標系が指定されていません");
  // The line has one converted vertex, but a line with a failed vertex is not written in part, so
  // nothing is left to write.
  check([&] { WriteBytes(Plane({Feature("a", G::Point(UnconvertedVertex())),
                                Incomplete(Feature("b", G::Line({At(1, 1), UnconvertedVertex()})))})); },
        GeoFileErrorKind::NothingWritable,
        "書き出せる地物（点・線・面）が1件もありませんでした（全頂点の変換に失敗した地物は書き出しません）");

  // Text that no encoding can hold fails after the results are set.
  SimaFormat::LastWriteSummary.reset();
  // The byte 0xFF never occurs in valid UTF-8, so the name cannot be encoded even for UTF-8
  // output.
  const GeoFileException e = WriteFailure([] { WriteBytes(Plane({Feature("", G::Point(Named(At(1, 2), "\xFF")))})); });
  EXPECT_EQ(e.Kind(), GeoFileErrorKind::EncodingConversionFailed);
  EXPECT_EQ(e.Detail(), "UTF-8");
  // After the reset this compares equal only if the write stored a summary, so it shows that the
  // counts are set before the text is encoded.
  EXPECT_EQ(SimaFormat::LastWriteSummary, SimaWriteSummary{});
}

// The results of reading, each vertex converted to itself in plane zone 9.
ConversionResultSet AsConverted(const GeoFeatureSet& set) {
  std::vector<ConvertedFeature> features;
  set.Features.ForEach([&](const GeoFeatureRecord& f) {
    features.emplace_back(f, f.Geometry.Map([](const geodata::GeoPointRecord& p) {
      // X and Y are read without a check, so each vertex of the set must have both. Heights are
      // left out here and passed on below as they were read, so that writing does not blank them.
      ConvertedPoint v = PlaneVertex(*p.X, *p.Y, std::nullopt, std::nullopt, 9, kPlane9);
      v.Values[0]->PassedOrthometricHeight = p.Height;
      // The source carries the name and attributes that were read. Without it the writer would
      // make up new names and numbers, and reading back would not match.
      v.Source = p;
      return v;
    }));
  });
  return Plane(std::move(features));
}

TEST(SimaWrite, ReadingBackKeepsPointsAndParcels) {
  const std::string text = SimaFixture("parcels.sim");
  const GeoFeatureSet read = SimaFormat::Read(support::AsBytes(text));
  const Bytes written = WriteBytes(AsConverted(read), "parcels");
  // No vertex is added because each parcel corner falls on a point that was read, which the writer
  // finds by its coordinates.
  EXPECT_EQ(SimaFormat::LastWriteSummary,
            (SimaWriteSummary{.Polygons = 2, .Lines = 1, .Holes = 0, .AddedVertices = 0, .Skipped = 0}));
  const GeoFeatureSet again = SimaFormat::Read(written);
  EXPECT_EQ(again.Summary, "parcels / 12点・区画 3（面 2・線 1）");
  EXPECT_EQ(again.SkippedCount, 0);
  // Twelve points come first and then three parcels. The loops below index by these positions, so
  // a different size must stop the test.
  ASSERT_EQ(again.Features.size(), 15u);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(again.Features[i], read.Features[i]) << i;
  // The parcels keep their corners, without the closing repeat and the
  // corner that was not found.
  const char* const corners[] = {"1 2 3", "5 6 7 8", "9 10"};
  for (std::size_t i = 12; i < 15; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(again.Features[i].Name, read.Features[i].Name);
    EXPECT_EQ(again.Features[i].Geometry, read.Features[i].Geometry);
    EXPECT_EQ(*again.Features[i].Attributes.Find("構成点"), corners[i - 12]);
    // Parcels begin at index 12 and their numbers at 1, hence i - 11 here and i - 12 for the
    // corner list.
    EXPECT_EQ(*again.Features[i].Attributes.Find("区画番号"), std::to_string(i - 11));
  }
}

TEST(SimaWrite, ReachedThroughGeoFileIOWithPerThreadResults) {
  const ConversionResultSet sample = Sample();
  // Two ellipsoidal heights without a geoid height give two blanked heights and an all-zero
  // summary. Both differ from the sample's results, so a mix-up between the threads would show.
  const ConversionResultSet blanked = Plane({Feature("a", G::Point(At(1, 2, 5.0))), Feature("b", G::Point(At(3, 4, 6.0)))});
  geodata::FileWriteOptions options;
  options.SourceStem = "sample";
  EXPECT_EQ(GeoFileIO::Write(sample, geodata::GeoFileFormat::Sima, options), SimaFormat::Write(sample, options));

  const auto writeMany = [&options](const ConversionResultSet& results, SimaWriteSummary summary,
                                    std::int32_t blankedHeights, int& mismatches) {
    // Many rounds make it likely that the two threads write at the same time. Mismatches are
    // counted, so one problem does not report hundreds of failures.
    for (int i = 0; i < 200; ++i) {
      GeoFileIO::Write(results, geodata::GeoFileFormat::Sima, options);
      if (SimaFormat::LastWriteSummary != summary || SimaFormat::LastBlankedHeights != blankedHeights) ++mismatches;
    }
  };
  int mismatchesA = 0, mismatchesB = 0;
  // Each thread gets its own counter, so the counters need no lock. std::ref and std::cref are
  // needed because std::thread copies its arguments otherwise.
  std::thread a(writeMany, std::cref(sample), SimaWriteSummary{.Polygons = 1, .Holes = 1, .AddedVertices = 5}, 0, std::ref(mismatchesA));
  std::thread b(writeMany, std::cref(blanked), SimaWriteSummary{}, 2, std::ref(mismatchesB));
  // Both threads must end before the counters are read and before the results and options that
  // they refer to go out of scope.
  a.join();
  b.join();
  EXPECT_EQ(mismatchesA, 0);
  EXPECT_EQ(mismatchesB, 0);
}

}  // namespace sima_write_test
}  // namespace formats
