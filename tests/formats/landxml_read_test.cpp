// J-LandXML reading: points and plan features, the reference of the
// "CoordinateSystem" element, names, notes and refusals.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/LandXmlFormat.h"
#include "formats/support/Failure.h"
#include "geodata/GeoFileException.h"
#include "../support/scratch_folder.h"

namespace formats {
namespace landxml_read_test {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFeatureRecord;
using geodata::GeoFeatureSet;
using geodata::GeoFileErrorKind;
using geodata::GeometryKind;
using geodata::Zone;
using support::AsBytes;
using testing::FailureOf;

// Pins what LandXmlFormat::Read makes of J-LandXML text: features in document order, the declared
// reference, skipped counts, the Japanese summary and the failures. Tests feed it either a fixture
// file or inline XML wrapped by Document, and inspect the returned GeoFeatureSet. The one result
// outside that set is LandXmlFormat::LastReadNote, which each read replaces, so a note has to be
// checked before the next read. CoordRefFrom is also tested alone, on bare attribute lists.
std::string Fixture(const std::string& name) {
  return support::testing::ReadTestData("landxml/" + name);
}

GeoFeatureSet ReadText(const std::string& text) { return LandXmlFormat::Read(AsBytes(text)); }

// A document of the given body under a LandXML root.
std::string Document(const std::string& body) {
  // The body goes in unescaped, so callers pass well-formed XML and escape values themselves.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\" version=\"1.2\">" +
         body + "</LandXML>";
}

std::vector<std::string> NamesOf(const GeoFeatureSet& set) {
  std::vector<std::string> names;
  set.Features.ForEach([&](const GeoFeatureRecord& f) { names.push_back(f.Name); });
  return names;
}

// Shared by the UTF-8 and Shift_JIS fixtures, so both must give identical results down to the
// summary and encoding label. A failed ASSERT leaves only this helper; the calling test goes on.
void ExpectLx1(const GeoFeatureSet& set) {
  ASSERT_TRUE(set.DeclaredRef.has_value());
  EXPECT_EQ(set.DeclaredRef->Id(), "jgd2011|jp:9");
  EXPECT_EQ(set.DeclaredRefSource, "CoordinateSystem");
  EXPECT_EQ(LandXmlFormat::LastReadNote, "");
  // The number in "L7" is a position that also counts skipped elements: six features read plus one
  // skipped makes seven.
  EXPECT_EQ(NamesOf(set), (std::vector<std::string>{"BM1", "T2", "P3", "区画A", "R1", "L7"}));
  ASSERT_EQ(set.Features.size(), 6u);

  const GeoFeatureRecord& bm1 = set.Features[0];
  ASSERT_EQ(bm1.Geometry.Kind, GeometryKind::Point);
  const auto& p = bm1.Geometry.Coordinates.at(0);
  EXPECT_EQ(p.Name, "BM1");
  // X, Y and Height are optionals, and an empty optional never equals a number, so these lines
  // check presence as well as value. The comparison is exact, which holds only if parsing yields
  // the same double as the literal.
  EXPECT_EQ(p.X, -35012.345);
  EXPECT_EQ(p.Y, -6598.765);
  EXPECT_EQ(p.Height, 12.3);
  EXPECT_FALSE(p.Lat.has_value());
  EXPECT_EQ(bm1.Attributes, (geodata::AttributeMap{{"code", "4級"}}));
  EXPECT_EQ(p.Attributes, bm1.Attributes);
  EXPECT_EQ(bm1.Layer, "基準点");
  EXPECT_TRUE(bm1.SourceFields.empty());

  // The oID stays among the attributes even though it equals the feature's name, whereas a "name"
  // attribute is taken out of them.
  EXPECT_EQ(set.Features[1].Attributes, (geodata::AttributeMap{{"oID", "T2"}}));
  EXPECT_FALSE(set.Features[1].Geometry.Coordinates.at(0).Height.has_value());
  EXPECT_EQ(set.Features[2].Geometry.Coordinates.at(0).Height, 5.0);
  EXPECT_TRUE(set.Features[2].Attributes.empty());

  const GeoFeatureRecord& square = set.Features[3];
  ASSERT_EQ(square.Geometry.Kind, GeometryKind::Polygon);
  ASSERT_EQ(square.Geometry.Polygons.size(), 1u);
  const auto& ring = square.Geometry.Polygons[0].Outer;
  // Four segments run around the square and the last ends at the first corner (-35100, -6600).
  // That closure makes it a polygon, and the ring does not repeat the closing vertex.
  ASSERT_EQ(ring.size(), 4u);
  EXPECT_EQ(ring[0].X, -35100.0);
  EXPECT_EQ(ring[0].Y, -6600.0);
  EXPECT_EQ(ring[3].X, -35080.0);
  EXPECT_EQ(ring[3].Y, -6600.0);
  EXPECT_TRUE(square.Geometry.Polygons[0].Holes.empty());
  EXPECT_EQ(square.Attributes, (geodata::AttributeMap{{"desc", "square"}}));
  EXPECT_FALSE(square.Layer.has_value());

  const GeoFeatureRecord& r1 = set.Features[4];
  ASSERT_EQ(r1.Geometry.Kind, GeometryKind::Line);
  ASSERT_EQ(r1.Geometry.Coordinates.size(), 4u);
  // Three segments with shared ends give four vertices. The middle one is a curve from (-35190,
  // -6690) to (-35170, -6670); its Center and PI points must not appear here.
  const double xs[] = {-35200, -35190, -35170, -35160};
  const double ys[] = {-6700, -6690, -6670, -6660};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r1.Geometry.Coordinates[i].X, xs[i]) << i;
    EXPECT_EQ(r1.Geometry.Coordinates[i].Y, ys[i]) << i;
  }

  const GeoFeatureRecord& l7 = set.Features[5];
  ASSERT_EQ(l7.Geometry.Kind, GeometryKind::Line);
  ASSERT_EQ(l7.Geometry.Coordinates.size(), 2u);
  EXPECT_EQ(l7.Geometry.Coordinates[0].X, 1.0);
  EXPECT_EQ(l7.Geometry.Coordinates[1].Y, 4.0);

  EXPECT_EQ(set.SkippedCount, 1);
  // Only attribute names of points become headers: the square's "desc" is absent.
  EXPECT_EQ(set.Headers, (std::vector<std::string>{"code", "oID"}));
  EXPECT_EQ(set.Summary,
            "点 3・線 2・面 1（CoordinateSystem: JGD2011 / 9系・PlanFeature R1: Curve は始点・終点だけ・"
            "Parcel 2 件は読まない・Surface 1 件は読まない）");
  EXPECT_EQ(set.EncodingLabel, "UTF-8");
}

TEST(LandXmlRead, WholeDocument) { ExpectLx1(LandXmlFormat::Read(AsBytes(Fixture("lx1.xml")))); }

TEST(LandXmlRead, ShiftJisDocumentReadsTheSame) {
  const std::string bytes = Fixture("lx1-shift_jis.xml");
  // Guards the test itself: if the fixture were ever saved again as UTF-8, the read below would
  // still pass without exercising any Shift_JIS decoding.
  ASSERT_EQ(bytes.find("基準点"), std::string::npos) << "the fixture should not be UTF-8";
  ExpectLx1(LandXmlFormat::Read(AsBytes(bytes)));
}

TEST(LandXmlRead, CoordRefFrom) {
  using A = LandXmlFormat::Attributes;
  struct Case {
    A Attributes;
    std::optional<std::string> Ref;
  };
  // A known epsgCode wins over the name and may have spaces around it: " 6677 " gives zone 9
  // although the name says Tokyo, CS I. An unknown code such as 99999 falls back to the name.
  // There the datum is matched without regard to case and beats horizontalDatum, and the zone may
  // be Roman, ASCII or full-width digits (１２ gives 12). A missing datum, or a zone above 19, gives
  // no reference.
  const Case cases[] = {
      {{{"name", "JGD2011 / Japan Plane Rectangular CS IX"}}, "jgd2011|jp:9"},
      {{{"horizontalDatum", "JGD2024"}, {"name", "(JGD2024BD) 9系"}}, "jgd2024bd|jp:9"},
      {{{"name", "(JGD2024B) 平面直角 CS_II"}}, "jgd2024b|jp:2"},
      {{{"name", "(JGD2024BC) 第１２系"}}, "jgd2024bc|jp:12"},
      {{{"name", "JGD2024 19系"}}, "jgd2024|jp:19"},
      {{{"epsgCode", "x"}, {"name", "Tokyo / Japan Plane Rectangular CS XIX"}}, "tokyo|jp:19"},
      {{{"epsgCode", "6668"}}, "jgd2011|geographic"},
      {{{"epsgCode", " 6677 "}, {"name", "Tokyo / Japan Plane Rectangular CS I"}}, "jgd2011|jp:9"},
      {{{"epsgCode", "99999"}, {"name", "jgd2000 / japan plane rectangular cs iii"}}, "jgd2000|jp:3"},
      {{{"name", "JGD2011 / Japan_Zone_9"}}, std::nullopt},
      {{{"datum", "JGD2011"}}, std::nullopt},
      {{{"name", "平面直角座標系 第9系"}}, std::nullopt},
      {{{"name", "JGD2011 20系"}}, std::nullopt},
      {{{"name", "JGD2011 / CS XX"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto ref = LandXmlFormat::CoordRefFrom(c.Attributes);
    // back() on an empty list is undefined, hence the fixed label for the case without attributes.
    const std::string label = c.Attributes.empty() ? "(none)" : c.Attributes.back().second;
    if (c.Ref) {
      ASSERT_TRUE(ref.has_value()) << label;
      EXPECT_EQ(ref->Id(), *c.Ref) << label;
    } else {
      // The streamed text is evaluated only when the expectation fails, which is when ref holds a
      // value, so an empty optional is not dereferenced.
      EXPECT_FALSE(ref.has_value()) << label << " gave " << ref->Id();
    }
  }
}

TEST(LandXmlRead, GeographicEpsgCodeReadsLatitudeFirst) {
  const GeoFeatureSet set =
      ReadText(Document("<CoordinateSystem epsgCode=\"6668\"/><CgPoints><CgPoint>35.1 139.2</CgPoint></CgPoints>"));
  // A geographic reference is a datum without a zone; it sends the two numbers to Lat and Lon and
  // leaves X and Y empty.
  ASSERT_EQ(set.DeclaredRef, CoordRef(Datum::Jgd2011));
  const auto& p = set.Features[0].Geometry.Coordinates.at(0);
  EXPECT_EQ(p.Lat, 35.1);
  EXPECT_EQ(p.Lon, 139.2);
  EXPECT_FALSE(p.X.has_value());
  EXPECT_FALSE(set.Features[0].Layer.has_value());
}

TEST(LandXmlRead, UnrecognisedReferenceLeavesANote) {
  const GeoFeatureSet set = ReadText(Document("<CoordinateSystem name=\"N\"/><CgPoint>1 2</CgPoint>"));
  EXPECT_FALSE(set.DeclaredRef.has_value());
  EXPECT_EQ(set.DeclaredRefSource, "");
  EXPECT_EQ(LandXmlFormat::LastReadNote, "<CoordinateSystem> から座標系を判定できません。入力座標系を選んでください");
  // With no reference recognised, the summary quotes the element's attributes as written, so the
  // user can see what the file declared.
  EXPECT_EQ(set.Summary, "点 1（CoordinateSystem name=\"N\"）");
  // The next read starts without the note.
  ReadText(Document("<CoordinateSystem name=\"JGD2011 9系\"/><CgPoint>1 2</CgPoint>"));
  EXPECT_EQ(LandXmlFormat::LastReadNote, "");
}

TEST(LandXmlRead, PlanFeatureNamesCountEveryPointElement) {
  std::string body;
  // The fifth element (i == 4) has no numbers, so it gives no feature but still uses up its
  // number.
  for (int i = 0; i < 10; ++i) body += "<CgPoint>" + std::string(i == 4 ? "no numbers" : "1 2") + "</CgPoint>";
  body += "<PlanFeatures><PlanFeature><CoordGeom><Line><Start>1 2</Start><End>3 4</End></Line>"
          "</CoordGeom></PlanFeature></PlanFeatures>";
  const GeoFeatureSet set = ReadText(Document(body));
  const auto names = NamesOf(set);
  // Nine points and one line. The names jump from P4 to P6, and the line follows ten point
  // elements, hence L11.
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names[3], "P4");
  EXPECT_EQ(names[4], "P6");
  EXPECT_EQ(names.back(), "L11");
  EXPECT_EQ(set.SkippedCount, 1);
}

TEST(LandXmlRead, PlanFeatureShapes) {
  // Two segments around three corners stay a line of three vertices; a
  // segment without two numbers at an end is passed over; a plan feature
  // with no usable segment is skipped.
  const GeoFeatureSet set = ReadText(Document(
      "<PlanFeatures>"
      "<PlanFeature name=\"two\"><CoordGeom><Line><Start>0 0</Start><End>0 10</End></Line>"
      "<Line><Start>0 10</Start><End>10 10 7.5</End></Line></CoordGeom></PlanFeature>"
      "<PlanFeature name=\"gap\"><CoordGeom><Line><Start>0 0</Start><End>1</End></Line>"
      "<Spiral><Start>5 5</Start><End>6 6</End></Spiral><IrregularLine><Start>9 9</Start><End>7 7</End>"
      "</IrregularLine></CoordGeom></PlanFeature>"
      "<PlanFeature name=\"empty\"><CoordGeom><Line><Start>0 0</Start></Line></CoordGeom></PlanFeature>"
      "</PlanFeatures>"));
  ASSERT_EQ(set.Features.size(), 2u);
  const auto& two = set.Features[0].Geometry;
  ASSERT_EQ(two.Kind, GeometryKind::Line);
  // (0,0), (0,10), (10,10): the shared corner appears once, and since the end differs from the
  // start the shape is not closed.
  ASSERT_EQ(two.Coordinates.size(), 3u);
  EXPECT_EQ(two.Coordinates[2].Height, 7.5);
  const auto& gap = set.Features[1].Geometry;
  ASSERT_EQ(gap.Kind, GeometryKind::Line);
  // The first Line is dropped because its end "1" has one number. The spiral gives (5,5) and
  // (6,6), then the IrregularLine adds only its end (7,7); its start (9,9) is lost although it
  // does not meet the previous end.
  ASSERT_EQ(gap.Coordinates.size(), 3u);
  EXPECT_EQ(gap.Coordinates[0].X, 5.0);  // the spiral's start: the first usable segment
  EXPECT_EQ(gap.Coordinates[2].X, 7.0);  // the chain takes each end only
  EXPECT_EQ(set.SkippedCount, 1);
  EXPECT_EQ(set.Summary,
            "線 2（PlanFeature gap: Spiral は始点・終点だけ・PlanFeature gap: IrregularLine は始点・終点だけ）");
  // A document with no CoordinateSystem element gets the same note as one whose element is not
  // recognised.
  EXPECT_EQ(LandXmlFormat::LastReadNote, "<CoordinateSystem> から座標系を判定できません。入力座標系を選んでください");
}

TEST(LandXmlRead, PrefixedNamesAndOtherTextAreHandled) {
  // Element names by their local part; text of elements around a point is
  // not its text; a numbers' piece that is no number is left out.
  const GeoFeatureSet set = ReadText(
      "<lx:LandXML xmlns:lx=\"urn:x\"><lx:CgPoints name=\"G\">stray 9 9 9<lx:CgPoint lx:code=\"c\" name=\"A\">"
      "1 x 2\t3 4</lx:CgPoint></lx:CgPoints><lx:Alignments><lx:Alignment/></lx:Alignments></lx:LandXML>");
  ASSERT_EQ(set.Features.size(), 1u);
  const auto& f = set.Features[0];
  EXPECT_EQ(f.Name, "A");
  // Without the "x" the text is 1, 2, 3, 4: the first three become X, Y and height, and the fourth
  // is ignored.
  EXPECT_EQ(f.Geometry.Coordinates[0].X, 1.0);
  EXPECT_EQ(f.Geometry.Coordinates[0].Y, 2.0);
  EXPECT_EQ(f.Geometry.Coordinates[0].Height, 3.0);
  // Attribute names keep their prefix, unlike element names.
  EXPECT_EQ(f.Attributes, (geodata::AttributeMap{{"lx:code", "c"}}));
  EXPECT_EQ(f.Layer, "G");
  EXPECT_EQ(set.Summary, "点 1（Alignment 1 件は読まない）");
}

TEST(LandXmlRead, PlanFeaturesOnlyAreRead) {
  const GeoFeatureSet set = ReadText(Document(
      "<PlanFeatures><PlanFeature name=\"a\"><CoordGeom><Line><Start>1 2</Start><End>3 4</End></Line>"
      "</CoordGeom></PlanFeature></PlanFeatures>"));
  EXPECT_EQ(NamesOf(set), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(set.Headers.empty());
}

TEST(LandXmlRead, Failures) {
  const std::string prefix = "ファイルの解析に失敗しました: LandXML として読み取れません（";
  const std::string lx1 = Fixture("lx1.xml");
  // In order: XML cut off midway, an entity declared in a DOCTYPE, an unknown encoding, a byte
  // that is invalid in UTF-8, and empty input.
  const std::string unreadable[] = {
      lx1.substr(0, 300),
      "<?xml version=\"1.0\"?><!DOCTYPE LandXML [<!ENTITY big \"1 2\">]><LandXML><CgPoint>&big;</CgPoint></LandXML>",
      "<?xml version=\"1.0\" encoding=\"x-unknown\"?><LandXML/>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><LandXML><CgPoint name=\"\xff\">1 2</CgPoint></LandXML>",
      "",
  };
  for (const std::string& text : unreadable) {
    const auto e = FailureOf([&] { ReadText(text); });
    EXPECT_EQ(e.Kind(), GeoFileErrorKind::ParseFailed) << text;
    const std::string message = e.what();
    // rfind with position 0 can match only at the start, so this is a starts-with test. The detail
    // between the brackets varies by case and is left unchecked.
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    EXPECT_TRUE(message.ends_with("）")) << message;
  }
  // Well-formed XML with a usable point is still refused when the root has another name.
  const auto notLandXml = FailureOf([] { ReadText("<Foo><CgPoint>1 2</CgPoint></Foo>"); });
  EXPECT_EQ(std::string(notLandXml.what()), "ファイルの解析に失敗しました: ルート要素が LandXML ではありません");
  // A correct root without features is a different kind of failure, NoPoints rather than
  // ParseFailed.
  const auto empty = FailureOf([] { ReadText("<LandXML/>"); });
  EXPECT_EQ(empty.Kind(), GeoFileErrorKind::NoPoints);
  EXPECT_EQ(std::string(empty.what()), "点データが1件も見つかりませんでした");
}

}  // namespace landxml_read_test
}  // namespace formats
