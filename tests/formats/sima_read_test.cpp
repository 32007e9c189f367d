// SIMA reading: points, parcels over them, the summary and the skipped
// count, encodings and line ends, and the two failures.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "formats/GeoFileIO.h"
#include "formats/SimaFormat.h"
#include "formats/support/SimaFixtures.h"
#include "geodata/GeoFileException.h"
#include "support/TextEncodings.h"

namespace formats {
namespace sima_read_test {

using geodata::GeoFeatureRecord;
using geodata::GeoFeatureSet;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeometryKind;
using geodata::GeoPointRecord;
using support::AsBytes;
using support::Bytes;
using testing::SimaFixture;

// The fixtures are UTF-8 text. value() throws if a character has no form in code page 932, so a
// bad fixture fails at once.
Bytes Cp932(const std::string& utf8) { return support::TextEncodings::Cp932().Encode(utf8).value(); }

GeoFeatureSet ReadText(std::string_view text) { return SimaFormat::Read(AsBytes(text)); }

GeoFileException FailureOf(std::string_view text) {
  try {
    ReadText(text);
  } catch (const GeoFileException& e) {
    return e;
  }
  return GeoFileException(GeoFileErrorKind::ParseFailed, "(no error)");
}

// "(none)" keeps a missing key apart from a key with an empty value.
std::string Attribute(const GeoFeatureRecord& f, std::string_view key) {
  const std::string* value = f.Attributes.Find(key);
  return value == nullptr ? "(none)" : *value;
}

// "name 面 K1 K2 K3 K1": a feature's name, kind and vertex names.
std::string Shape(const GeoFeatureRecord& f) {
  std::string s = f.Name + " " + f.Geometry.KindName();
  f.Geometry.ForEachVertex([&s](const GeoPointRecord& p) { s += " " + p.Name; });
  return s;
}

// Lists parcels alone. Point features are left out, so a test can state its expected shapes
// without repeating the points.
std::vector<std::string> Shapes(const GeoFeatureSet& set) {
  std::vector<std::string> shapes;
  set.Features.ForEach([&](const GeoFeatureRecord& f) {
    if (f.Geometry.Kind != GeometryKind::Point) shapes.push_back(Shape(f));
  });
  return shapes;
}

// The text with its line feeds replaced by CR LF, LF and lone CR in turn.
std::string MixedLineEnds(const std::string& text) {
  static const char* const kEnds[] = {"\r\n", "\n", "\r"};
  std::string out;
  std::size_t n = 0;
  for (const char ch : text) {
    if (ch == '\n') {
      // Expects text with plain line feeds. Three ends take turns: "a\nb\nc\nd\n" becomes a CR LF,
      // b LF, c CR, d CR LF.
      out += kEnds[n++ % 3];
    } else {
      out += ch;
    }
  }
  return out;
}

TEST(SimaRead, PointsAndParcelsOfAShiftJisFile) {
  const GeoFeatureSet set = SimaFormat::Read(Cp932(SimaFixture("parcels.sim")));
  EXPECT_EQ(set.Summary, "T / 12点・区画 3（面 2・線 1）・構成点不足の区画 1・点が見つからない構成点 2");
  // The sum of the two faults named in the summary: 1 parcel with too few corners and 2 corners
  // whose point was not found.
  EXPECT_EQ(set.SkippedCount, 3);
  EXPECT_EQ(set.EncodingLabel, "Shift-JIS");
  EXPECT_FALSE(set.DeclaredRef.has_value());
  EXPECT_TRUE(set.Headers.empty());
  // The 12 points come first in file order and the 3 parcels follow, so parcel checks start at
  // index 12.
  ASSERT_EQ(set.Features.size(), 15u);

  // NAN marks the points that must have no height at all, as opposed to a height of 0.
  const double heights[] = {10.0, 10.1, NAN, NAN, 9.5, 9.6, 9.7, 9.8, 8.0, 8.1, 8.2, 8.3};
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const GeoFeatureRecord& f = set.Features[static_cast<std::size_t>(i)];
    const std::string number = std::to_string(i + 1);
    ASSERT_EQ(f.Geometry.Kind, GeometryKind::Point);
    EXPECT_EQ(f.Name, "K" + number);
    EXPECT_EQ(Attribute(f, "点番号"), number);
    EXPECT_EQ(f.Attributes.size(), 1u);
    const GeoPointRecord& p = f.Geometry.Coordinates.at(0);
    EXPECT_EQ(p.Name, "K" + number);
    EXPECT_EQ(p.Attributes->size(), 1u);
    EXPECT_FALSE(p.Lat.has_value());
    EXPECT_TRUE(p.SourceFields.empty());
    // Rows of the fixture: X steps by 0, 20, 80, 20, 80 …; Y alternates.
    const double xs[] = {-35000, -35000, -34980, -34980, -34900, -34900, -34880, -34880, -34800, -34800, -34780, -34780};
    const double ys[] = {-6600, -6580, -6580, -6600, -6600, -6580, -6580, -6600, -6600, -6580, -6580, -6600};
    EXPECT_EQ(p.X, xs[i]);
    EXPECT_EQ(p.Y, ys[i]);
    if (std::isnan(heights[i])) {
      EXPECT_FALSE(p.Height.has_value());
    } else {
      EXPECT_EQ(p.Height, heights[i]);
    }
  }

  EXPECT_EQ(Shapes(set),
            (std::vector<std::string>{"区画1 面 K1 K2 K3 K1", "区画2 面 K5 K6 K7 K8 K5", "線1 線 K9 K10"}));
  const GeoFeatureRecord& parcel1 = set.Features[12];
  // The corner list keeps what the file says, including the repeated first corner here and the
  // number 98 in the next parcel, which has no point and is absent from its shape.
  EXPECT_EQ(Attribute(parcel1, "構成点"), "1 2 3 1");
  EXPECT_EQ(Attribute(parcel1, "区画番号"), "1");
  EXPECT_EQ(Attribute(parcel1, "区画区分"), "1");
  EXPECT_EQ(Attribute(set.Features[13], "構成点"), "5 6 7 8 98");
  EXPECT_EQ(Attribute(set.Features[14], "構成点"), "9 10");
  for (std::size_t i = 12; i < 15; ++i) {
    EXPECT_TRUE(set.Features[i].Geometry.Polygons.empty() || set.Features[i].Geometry.Polygons[0].Holes.empty());
    EXPECT_TRUE(set.Features[i].VerticesArePoints) << i;
    EXPECT_FALSE(set.Features[i].Layer.has_value());
  }
  // A parcel's vertices are the point records themselves.
  EXPECT_EQ(parcel1.Geometry.Polygons.at(0).Outer.at(1), *set.Features[1].PointRecord());
  EXPECT_EQ(set.Features[14].Geometry.Coordinates.at(1), *set.Features[9].PointRecord());
}

TEST(SimaRead, ByteOrderMarkAndMixedLineEndsReadAlike) {
  const std::string text = SimaFixture("parcels.sim");
  // The Shift-JIS reading is the reference. The two UTF-8 variants must differ from it in the
  // encoding label and agree in features, summary and skipped count.
  const GeoFeatureSet plain = SimaFormat::Read(Cp932(text));
  const GeoFeatureSet bom = ReadText("\xEF\xBB\xBF" + text);
  EXPECT_EQ(bom.EncodingLabel, "UTF-8 (BOM あり)");
  const GeoFeatureSet mixed = ReadText(MixedLineEnds(text));
  EXPECT_EQ(mixed.EncodingLabel, "UTF-8");
  for (const GeoFeatureSet* other : {&bom, &mixed}) {
    EXPECT_EQ(other->Features, plain.Features);
    EXPECT_EQ(other->Summary, plain.Summary);
    EXPECT_EQ(other->SkippedCount, plain.SkippedCount);
  }
}

TEST(SimaRead, IrregularLines) {
  const GeoFeatureSet set = ReadText(SimaFixture("irregular.sim"));
  EXPECT_EQ(set.Summary, "4点");
  // A01 with X "abc", B01 outside a block, X01 and AB.
  EXPECT_EQ(set.SkippedCount, 4);
  ASSERT_EQ(set.Features.size(), 4u);
  // The auto return type makes this a copy, so the checks do not depend on how long the indexed
  // feature lives.
  const auto point = [&set](std::size_t i) { return *set.Features[i].PointRecord(); };
  EXPECT_EQ(point(0).Name, "1");
  EXPECT_EQ(Attribute(set.Features[0], "点番号"), "1");
  EXPECT_EQ(point(0).X, 100.5);
  EXPECT_EQ(point(0).Y, 200.25);
  EXPECT_EQ(point(0).Height, 3.0);
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(point(i).Name, "P" + std::to_string(i + 1));
    EXPECT_TRUE(set.Features[i].Attributes.empty());
    EXPECT_FALSE(point(i).Height.has_value());
  }
  EXPECT_EQ(point(2).X, 11.0);
  EXPECT_EQ(point(3).Name, "R");
  EXPECT_EQ(Attribute(set.Features[3], "点番号"), "8");
  EXPECT_FALSE(point(3).Height.has_value());
}

TEST(SimaRead, FieldsAreTrimmed) {
  // Blanks, tabs and the full-width space around K7 are removed, and the lower-case code a01 is
  // accepted as A01.
  const GeoFeatureSet set = ReadText(" a01 ,\t7 ,　K7　, 1.5 ,2.5\t, 3 \n");
  ASSERT_EQ(set.Features.size(), 1u);
  const GeoPointRecord p = *set.Features[0].PointRecord();
  EXPECT_EQ(p.Name, "K7");
  EXPECT_EQ(Attribute(set.Features[0], "点番号"), "7");
  EXPECT_EQ(p.X, 1.5);
  EXPECT_EQ(p.Y, 2.5);
  EXPECT_EQ(p.Height, 3.0);
}

struct ParcelCase {
  const char* Title;
  std::string Lines;  // after the points 1 K1, 2 K2, 3 K3
  std::vector<std::string> Shapes;
  std::string SummaryTail;  // after "3点" (or the point count)
  // Counts unusable lines, unresolved corners and parcels with too few corners together.
  std::int32_t Skipped;
};

TEST(SimaRead, ParcelTable) {
  const std::string points = "A01,1,K1,0,0\nA01,2,K2,0,10\nA01,3,K3,10,10\n";
  // The first three cases fix how corners are counted. A final corner equal to the first is
  // dropped before counting: 1 2 3 1 leaves three and makes a polygon, 1 2 1 leaves two and makes
  // a line, and 1 1 leaves one, so the block is skipped. A corner is looked up by number first and
  // by name when the number is unknown, and when two points share a number the earlier one wins.
  // Blocks without a name are called after their number or, failing that, their position.
  const ParcelCase cases[] = {
      {"closing repeat", "D00,1,A,1\nB01,1,K1\nB01,2,K2\nB01,3,K3\nB01,1,K1\nD99\n", {"A 面 K1 K2 K3 K1"},
       "・区画 1（面 1・線 0）", 0},
      {"two corners and the first again", "D00,1,A\nB01,1\nB01,2\nB01,1\nD99\n", {"A 線 K1 K2"},
       "・区画 1（面 0・線 1）", 0},
      {"one corner twice", "D00,1,A\nB01,1\nB01,1\nD99\n", {}, "・構成点不足の区画 1", 1},
      {"by name when the number is unknown", "D00,1,A\nB01,1\nB01,9,K2\nD99\n", {"A 線 K1 K2"},
       "・区画 1（面 0・線 1）", 0},
      {"a number used twice keeps its first point", "A01,1,K4,5,5\nD00,1,A\nB01,1\nB01,2\nD99\n",
       {"A 線 K1 K2"}, "・区画 1（面 0・線 1）", 0},
      {"unnamed blocks: position, then number",
       "D00,1,A\nB01,1\nB01,2\nD99\nD00\nB01,2\nB01,3\nD99\nD00,,,\nB01,1\nB01,3\nD99\nD00,7\nB01,3\nB01,1\nD99\n",
       {"A 線 K1 K2", "区画2 線 K2 K3", "区画3 線 K1 K3", "区画7 線 K3 K1"}, "・区画 4（面 0・線 4）", 0},
      {"a block without D99 at the end", "D00,1,A\nB01,1\nB01,2\n", {"A 線 K1 K2"}, "・区画 1（面 0・線 1）", 0},
      {"D00 closes the open block", "D00,1,A\nB01,1\nB01,2\nD00,2,B\nB01,2\nB01,3\nB01,1\nD99\nD99\n",
       {"A 線 K1 K2", "B 面 K2 K3 K1 K2"}, "・区画 2（面 1・線 1）", 0},
      {"B01 before any D00", "B01,1,K1\n", {}, "", 1},
      {"C and two numbers are ignored", "C12,x\nc34\nC１２\nC٣٤\n", {}, "", 0},
      {"other codes are skipped", "C1A\nA03,1,K9,1,2\nD01\nG01\nZ01\n01\nA0\nA011\n", {}, "", 8},
      {"unresolved corners", "D00,1,A\nB01,8,Q\nB01\nB01,1\nB01,2\nD99\n", {"A 線 K1 K2"},
       "・区画 1（面 0・線 1）・点が見つからない構成点 2", 2},
  };
  for (const ParcelCase& c : cases) {
    SCOPED_TRACE(c.Title);
    const GeoFeatureSet set = ReadText(points + c.Lines);
    EXPECT_EQ(Shapes(set), c.Shapes);
    // Features that are not parcels are points. Working the number out lets a case add points of
    // its own, as the one with the repeated number does: 5 features less 1 shape gives 4.
    const std::string count = std::to_string(set.Features.size() - c.Shapes.size());
    EXPECT_EQ(set.Summary, count + "点" + c.SummaryTail);
    EXPECT_EQ(set.SkippedCount, c.Skipped);
  }
}

TEST(SimaRead, ParcelAttributes) {
  // The second point has no number and is reached by its name K2. The corner with neither number
  // nor name stays unresolved and counts as missing, yet the three others still make a polygon.
  const GeoFeatureSet set =
      ReadText("A01,1,K1,0,0\nA01,,K2,0,1\nA01,3,K3,1,1\nD00,,,\nB01,1,K1\nB01,,K2\nB01,,\nB01,3\nD99\n");
  ASSERT_EQ(set.Features.size(), 4u);
  const GeoFeatureRecord& parcel = set.Features[3];
  EXPECT_EQ(Shape(parcel), "区画1 面 K1 K2 K3 K1");
  // Each corner as its number, else its name; the empty one stays a gap.
  EXPECT_EQ(Attribute(parcel, "構成点"), "1 K2  3");
  EXPECT_EQ(Attribute(parcel, "区画番号"), "(none)");
  EXPECT_EQ(Attribute(parcel, "区画区分"), "(none)");
  EXPECT_EQ(set.Summary, "3点・区画 1（面 1・線 0）・点が見つからない構成点 1");
}

TEST(SimaRead, TitleOfTheLastHeader) {
  // The later G00 replaces the title even though it follows the points. A header without a title
  // field leaves out the separator as well.
  EXPECT_EQ(ReadText("G00,03,A\nA01,1,K1,0,0\nG00,03,B\n").Summary, "B / 1点");
  EXPECT_EQ(ReadText("G00,03\nA01,1,K1,0,0\n").Summary, "1点");
}

TEST(SimaRead, Failures) {
  // Parcels alone do not count as data: with no A01 line the read fails, just as it does for empty
  // input.
  const GeoFileException noPoints = FailureOf("D00,1,A\nB01,1,K1\nB01,2,K2\nD99\n");
  EXPECT_EQ(noPoints.Kind(), GeoFileErrorKind::NoPoints);
  EXPECT_STREQ(noPoints.what(), "点データが1件も見つかりませんでした");
  EXPECT_EQ(FailureOf("").Kind(), GeoFileErrorKind::NoPoints);

  // A lone 0x81 is not valid UTF-8, and in Shift-JIS it is a lead byte without its second byte, so
  // neither encoding fits.
  const GeoFileException undecodable = FailureOf("A01,1,K1,1,2\n\x81");
  EXPECT_EQ(undecodable.Kind(), GeoFileErrorKind::EncodingUndetectable);
  EXPECT_STREQ(undecodable.what(), "ファイルの文字コードを判別できませんでした（UTF-8 / Shift-JIS 以外）");
}

TEST(SimaRead, NumbersThatAreNotFiniteAreDroppedOnReading) {
  const std::string text = "A01,1,K1,nan,2,inf\nA01,2,K2,1,2,3\n";
  // ReadRaw passes the parsed NaN through, while Read turns values that are not finite into
  // missing ones. The feature stays, and so does its finite Y of 2.
  const GeoFeatureSet raw = GeoFileIO::ReadRaw(AsBytes(text), geodata::GeoFileFormat::Sima);
  EXPECT_TRUE(std::isnan(raw.Features[0].Geometry.Coordinates[0].X.value()));
  const GeoFeatureSet read = GeoFileIO::Read(AsBytes(text), geodata::GeoFileFormat::Sima);
  const GeoPointRecord p = *read.Features[0].PointRecord();
  EXPECT_FALSE(p.X.has_value());
  EXPECT_EQ(p.Y, 2.0);
  EXPECT_FALSE(p.Height.has_value());
  EXPECT_EQ(read.Features[1].PointRecord()->Height, 3.0);
}

TEST(SimaRead, RecordsMadeOneAtATimeEqualTheRecordsKept) {
  const GeoFeatureSet set = ReadText(SimaFixture("parcels.sim"));
  // Stops the test if the set is not backed by a table, since the comparison below is meant for
  // records produced from one.
  ASSERT_NE(set.Features.Table(), nullptr);
  std::vector<GeoFeatureRecord> walked;
  set.Features.ForEach([&walked](const GeoFeatureRecord& f) { walked.push_back(f); });
  ASSERT_EQ(walked.size(), set.Features.size());
  // Walking with ForEach and indexing are two ways to the same records, and they must agree in
  // order as well as in content.
  for (std::size_t i = 0; i < walked.size(); ++i) EXPECT_EQ(walked[i], set.Features[i]) << i;
}

TEST(SimaRead, ReachedThroughGeoFileIO) {
  const std::string text = SimaFixture("parcels.sim");
  const GeoFeatureSet direct = ReadText(text);
  const GeoFeatureSet viaIo = GeoFileIO::Read(AsBytes(text), geodata::GeoFileFormat::Sima);
  // Compares the general entry point with the direct reader on the same text, so a wrong dispatch
  // or a changed record would show up here.
  EXPECT_EQ(viaIo.Features, direct.Features);
  EXPECT_EQ(viaIo.Summary, direct.Summary);
}

}  // namespace sima_read_test
}  // namespace formats
