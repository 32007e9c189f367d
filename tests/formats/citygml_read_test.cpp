// PLATEAU CityGML: level-0 building outlines and points, the reference the
// reader declares, ZIP deliveries, the feature cap and refusals.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/scratch_folder.h"
#include "formats/CityGmlFormat.h"
#include "formats/GeoFileIO.h"
#include "geodata/GeoFileException.h"
#include "support/MiniZip.h"
#include "support/Failure.h"

namespace formats {
namespace citygml_read_test {

using geodata::GeoFeatureSet;
using geodata::GeoFileErrorKind;
using geodata::GeometryKind;
using geodata::GeoPointRecord;
using support::AsBytes;
using support::Bytes;
using support::MiniZip;

// Loads the fixture afresh at each call, so a test may cut or copy the text without affecting
// another one.
std::string Cg1() { return support::testing::ReadTestData("citygml/cg1.gml"); }

// Hands the text to the same Read that takes ZIP bytes, so a string beginning with "PK" exercises
// the archive path through this helper too.
GeoFeatureSet ReadText(const std::string& text) { return CityGmlFormat::Read(AsBytes(text)); }

std::string CityModel(const std::string& body) {
  // The prefixes are bound to one-letter URIs, so the tests built on this wrapper expect elements
  // to be found without the published namespace URIs.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<core:CityModel xmlns:core=\"c\" xmlns:bldg=\"b\" "
         "xmlns:gml=\"g\">" +
         body + "</core:CityModel>\n";
}

// A building whose roof edge is one polygon of the posList given (attributes
// of the posList element included).
std::string RoofEdge(const std::string& posList, const std::string& posListAttributes = "",
                     const std::string& surfaceAttributes = "") {
  return "<core:cityObjectMember><bldg:Building gml:id=\"b\"><bldg:lod0RoofEdge><gml:MultiSurface" +
         surfaceAttributes + "><gml:surfaceMember><gml:Polygon><gml:exterior><gml:LinearRing><gml:posList" +
         posListAttributes + ">" + posList +
         "</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon></gml:surfaceMember></gml:MultiSurface>"
         "</bldg:lod0RoofEdge></bldg:Building></core:cityObjectMember>";
}

// The points carry no gml:id, so their names are made from their position: "P1" for the first and
// "P100000" for the hundred-thousandth.
std::string Points(int n) {
  std::string body;
  // One point takes 54 bytes, so 60 for each lets the string grow without reallocating, even with
  // 100,001 points (about 5.4 MB).
  body.reserve(static_cast<std::size_t>(n) * 60);
  for (int i = 0; i < n; ++i) body += "<gml:Point><gml:pos>35.1 139.1 2</gml:pos></gml:Point>";
  return CityModel(body);
}

std::vector<std::string> Names(const GeoFeatureSet& set) {
  std::vector<std::string> names;
  for (const auto& f : set.Features) names.push_back(f.Name);
  return names;
}

// Latitude, longitude and height of each vertex of the outer ring.
std::vector<std::vector<double>> Outer(const geodata::GeoFeatureRecord& feature) {
  // A missing height becomes -999, so a whole ring can be compared as plain numbers and an absent
  // height still differs from a real 0. A feature without a polygon, or a vertex without latitude
  // or longitude, throws here and fails the test.
  std::vector<std::vector<double>> out;
  for (const GeoPointRecord& p : feature.Geometry.Polygons.at(0).Outer) {
    out.push_back({p.Lat.value(), p.Lon.value(), p.Height.value_or(-999)});
  }
  return out;
}

// One building with both a roof edge and a footprint gives two features of the same name. "B3" has
// no gml:id, so its name comes from its place in the document's list, being the third feature.
TEST(CityGmlRead, LevelZeroSurfacesAndPoints) {
  // LastReadNote is static and outlives a read. Planting a value here lets the last check of this
  // test prove that Read clears it, even when there is nothing to report.
  CityGmlFormat::LastReadNote = "old";
  const GeoFeatureSet set = ReadText(Cg1());
  // Stops the test on a wrong count, since the lines below index the four features directly.
  ASSERT_EQ(Names(set), (std::vector<std::string>{"bldg_0001", "bldg_0001", "B3", "pt_0001"}));

  const auto& roof = set.Features[0];
  ASSERT_EQ(roof.Geometry.Kind, GeometryKind::Polygon);
  // The outline is held open: four distinct corners, with no repeat of the first at the end.
  EXPECT_EQ(Outer(roof), (std::vector<std::vector<double>>{{35.6810, 139.7670, 25.0},
                                                           {35.6810, 139.7672, 25.0},
                                                           {35.6812, 139.7672, 25.0},
                                                           {35.6812, 139.7670, 25.0}}));
  EXPECT_TRUE(roof.Geometry.Polygons[0].Holes.empty());
  EXPECT_EQ(roof.Attributes, (geodata::AttributeMap{{"種別", "lod0RoofEdge"}, {"gml_id", "bldg_0001"}}));
  EXPECT_EQ(roof.Layer, "Building");
  EXPECT_TRUE(roof.SourceFields.empty());

  const auto& foot = set.Features[1];
  EXPECT_EQ(*foot.Attributes.Find("種別"), "lod0FootPrint");
  EXPECT_EQ(Outer(foot).at(3), (std::vector<double>{35.6812, 139.7670, 3.5}));

  const auto& unnamed = set.Features[2];
  // The -999 values come from Outer and stand for vertices without a height. The gml_id attribute
  // is still present below, as an empty string, although the feature's name was generated.
  EXPECT_EQ(Outer(unnamed), (std::vector<std::vector<double>>{
                                {35.6820, 139.7680, -999}, {35.6820, 139.7681, -999}, {35.6821, 139.7681, -999}}));
  EXPECT_EQ(unnamed.Attributes, (geodata::AttributeMap{{"種別", "lod0FootPrint"}, {"gml_id", ""}}));

  const auto& point = set.Features[3];
  ASSERT_EQ(point.Geometry.Kind, GeometryKind::Point);
  const GeoPointRecord& p = point.Geometry.Coordinates.at(0);
  EXPECT_EQ(p.Lat, 35.6815);
  EXPECT_EQ(p.Lon, 139.7675);
  EXPECT_EQ(p.Height, 4.0);
  EXPECT_EQ(p.Name, "pt_0001");
  // A point gets no gml_id attribute, not even an empty one, although Headers lists that column
  // for the whole set. Its id survives as the name alone.
  EXPECT_EQ(point.Attributes, (geodata::AttributeMap{{"種別", "Point"}}));
  EXPECT_EQ(point.Layer, "Point");

  EXPECT_EQ(set.Headers, (std::vector<std::string>{"種別", "gml_id"}));
  // EPSG:6697 pairs JGD2011 latitude and longitude with a height above Tokyo Bay mean sea level.
  // The horizontal part is therefore expected in DeclaredRef, and the vertical part separately in
  // the sidecar as "TP".
  EXPECT_EQ(set.DeclaredRef, geodata::CoordRef(geodata::Datum::Jgd2011));
  EXPECT_EQ(set.DeclaredRefSource, "PLATEAU（EPSG:6697）");
  // Both levels are optional, so they are asserted before the next line dereferences them.
  ASSERT_TRUE(set.Sidecar && set.Sidecar->Height);
  EXPECT_EQ(set.Sidecar->Height->Datum, "TP");
  EXPECT_EQ(set.EncodingLabel, "UTF-8");
  // The counts are by geometry kind: one point and three surfaces make up the four features, the
  // building with two outlines counting twice.
  EXPECT_EQ(set.Summary, "点 1・面 3（PLATEAU EPSG:6697・lod0 の面と点だけ）");
  EXPECT_EQ(CityGmlFormat::LastReadNote, "");
}

// The generated names count from one again in the second document. With a running counter its
// unnamed building, the seventh feature overall, would be "B7" instead of "B3".
TEST(CityGmlRead, ZipCountersRestartPerDocument) {
  const std::string cg1 = Cg1();
  std::vector<MiniZip::Entry> entries;
  for (const char* name : {"b/one.gml", "__MACOSX/x.gml", "a/two.GML", "a/._three.gml", "readme.txt"}) {
    // readme.txt receives the complete model as well, so choosing entries by content instead of by
    // extension would add four more features. The upper-case ".GML" has to be accepted.
    const std::string text = std::string(name).find('.') == std::string::npos ? "" : cg1;
    entries.push_back({name, Bytes(text.begin(), text.end())});
  }
  entries[1].Data = Bytes{'x'};  // would fail the read if it were parsed
  // Bytes that are no XML, under a name starting with "._": the entry ends in .gml, yet it has to
  // be passed over like the one in __MACOSX.
  entries[3].Data = Bytes{0, 5, 22, 7};
  const GeoFeatureSet set = CityGmlFormat::Read(MiniZip::Zip(entries));
  // Directory order: b/one.gml, then a/two.GML.
  EXPECT_EQ(Names(set), (std::vector<std::string>{"bldg_0001", "bldg_0001", "B3", "pt_0001", "bldg_0001",
                                                  "bldg_0001", "B3", "pt_0001"}));
}

TEST(CityGmlRead, PointInsideLevelZeroSurfaceIsNoPointFeature) {
  // The ring has six numbers and no srsDimension. In threes they would make two points, too few
  // for an outline, so the expected surface comes from the pairs (1,1), (1,2), (2,2).
  const GeoFeatureSet set = ReadText(CityModel(
      "<bldg:Building><bldg:lod0RoofEdge><gml:Point gml:id=\"inner\"><gml:pos>35 139 1</gml:pos></gml:Point>"
      "<gml:exterior><gml:posList>1 1 1 2 2 2</gml:posList></gml:exterior></bldg:lod0RoofEdge></bldg:Building>"
      "<gml:Point><gml:pos>35.5 139.5</gml:pos></gml:Point>"));
  // The id "inner" appears nowhere, as a point nested in a level-0 surface yields no feature and
  // lends no name. The number is shared by both kinds: the free point is "P2" because a surface
  // came first.
  EXPECT_EQ(Names(set), (std::vector<std::string>{"B1", "P2"}));
  EXPECT_EQ(set.Features[1].Geometry.Coordinates.at(0).Height, std::nullopt);
  EXPECT_EQ(set.Features[1].Geometry.Coordinates.at(0).Name, "P2");
}

// Twelve numbers divide evenly both into pairs and into threes, so their count cannot settle the
// dimension and the srsDimension attribute has to decide.
TEST(CityGmlRead, RingDimensionFollowsSrsDimension) {
  // Six 2-D points (12 numbers), the last not repeating the first.
  const std::string six = "35.0 139.0 35.0 139.1 35.1 139.1 35.1 139.0 35.05 139.0 35.0 139.05";
  struct Case {
    const char* label;
    std::string posListAttributes;
    std::string surfaceAttributes;
    std::size_t points;
    bool heights;
  };
  for (const Case& c : std::vector<Case>{
           {"no srsDimension: three numbers a point", "", "", 4, true},
           {"srsDimension 2 on the posList", " srsDimension=\"2\"", "", 6, false},
           {"srsDimension 2 on an enclosing element", "", " srsDimension=\"2\"", 6, false},
           {"the nearest srsDimension wins", " srsDimension=\"2\"", " srsDimension=\"3\"", 6, false},
           {"srsDimension 3 on the posList", " srsDimension=\"3\"", " srsDimension=\"2\"", 4, true},
       }) {
    SCOPED_TRACE(c.label);
    const GeoFeatureSet set = ReadText(CityModel(RoofEdge(six, c.posListAttributes, c.surfaceAttributes)));
    const auto& outer = set.Features.at(0).Geometry.Polygons.at(0).Outer;
    ASSERT_EQ(outer.size(), c.points);
    // Read in threes, the second point starts at the fourth number.
    EXPECT_EQ(outer[1].Lat, c.heights ? 139.1 : 35.0);
    EXPECT_EQ(outer[1].Height.has_value(), c.heights);
  }
  // 15 numbers, the fifth point closing the ring: 4 points with heights.
  const auto ring =
      CityGmlParser::Ring("1 2 3  1 3 3  2 3 3  2 2 3  1 2 3", 0);
  // With 0 as the second argument the numbers are still grouped in threes. The points are (1,2,3),
  // (1,3,3), (2,3,3) and (2,2,3), and the fifth equals the first and is dropped.
  ASSERT_EQ(ring.size(), 4u);
  EXPECT_EQ(ring[3].Lat, 2.0);
  EXPECT_EQ(ring[3].Height, 3.0);
}

TEST(CityGmlRead, HolesAndShortRings) {
  // No list here declares a dimension. The outer ring has ten numbers, which do not divide by
  // three, so they are read as five pairs, and four points remain once the closing one is dropped.
  // The first hole's six numbers give the pairs (1.2,1.2), (1.2,1.4), (1.4,1.4).
  const std::string polygon =
      "<gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>1 1 1 2 2 2 2 1 1 1</gml:posList></gml:LinearRing>"
      "</gml:exterior><gml:interior><gml:LinearRing><gml:posList>1.2 1.2 1.2 1.4 1.4 1.4</gml:posList>"
      "</gml:LinearRing></gml:interior><gml:interior><gml:LinearRing><gml:posList>1.5 1.5 1.6 1.6 1.5 1.5"
      "</gml:posList></gml:LinearRing></gml:interior></gml:Polygon>";
  const GeoFeatureSet set = ReadText(CityModel(
      "<bldg:Building gml:id=\"h\"><bldg:lod0FootPrint>" + polygon + "</bldg:lod0FootPrint>"
      "<bldg:lod0RoofEdge><gml:exterior><gml:posList>1 1 1 2 1 1</gml:posList></gml:exterior></bldg:lod0RoofEdge>"
      "</bldg:Building>"));
  ASSERT_EQ(set.Features.size(), 1u);
  const auto& rings = set.Features[0].Geometry.Polygons.at(0);
  EXPECT_EQ(rings.Outer.size(), 4u);
  ASSERT_EQ(rings.Holes.size(), 1u);  // the second hole closes on 2 points
  EXPECT_EQ(rings.Holes[0].size(), 3u);
  // The roof edge reads as (1,1), (1,2), (1,1) and keeps two points after closing. A surface lost
  // this way is counted, while the dropped hole above adds nothing to the count.
  EXPECT_EQ(set.SkippedCount, 1);  // the roof edge of 2 points
}

TEST(CityGmlRead, CapStopsAtOneHundredThousandFeatures) {
  // One point more than the cap: the read succeeds with the first 100,000 features and reports the
  // cut through the note and the summary instead of throwing.
  const GeoFeatureSet set = ReadText(Points(100'001));
  EXPECT_EQ(set.Features.size(), 100'000u);
  EXPECT_EQ(set.Features.back().Name, "P100000");
  EXPECT_EQ(CityGmlFormat::LastReadNote, "要素が 100000 件を超えたので途中で止めました");
  EXPECT_TRUE(set.Summary.ends_with("・上限で停止）")) << set.Summary;

  const std::string full = Points(100'000);
  // The first entry fills the cap exactly. The second is a lone "<", which would fail the read if
  // it were parsed, so success shows that no further entry is opened once the cap is reached.
  const Bytes zip = MiniZip::Zip({{"a.gml", Bytes(full.begin(), full.end())}, {"b.gml", Bytes{'<'}}});
  EXPECT_EQ(CityGmlFormat::Read(zip).Features.size(), 100'000u);

  // A small read afterwards must not keep the note left by the capped one.
  ReadText(Points(3));
  EXPECT_EQ(CityGmlFormat::LastReadNote, "");
}

TEST(CityGmlRead, RefusalsNameTheirCause) {
  // The solid holds a well-formed exterior ring with a posList, so the refusal shows that a ring
  // counts only inside a level-0 element.
  const std::string lod1 = CityModel(
      "<bldg:Building gml:id=\"x\"><bldg:lod1Solid><gml:Solid><gml:exterior><gml:posList>1 1 1 1 2 1 2 2 1 1 1 1"
      "</gml:posList></gml:exterior></gml:Solid></bldg:lod1Solid></bldg:Building>");
  // Entity b would expand to 8 × 10 = 80 letters. The document must be refused as unreadable, not
  // expanded and then reported as having no outline or point.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
      "<m><gml:Point><gml:pos>&b;</gml:pos></gml:Point></m>";
  // Ends at the opening bracket, because the detail that follows it is not pinned. Cases using it
  // set prefixOnly.
  const std::string notReadable = "ファイルの解析に失敗しました: CityGML として読み取れません（";
  struct Case {
    const char* label;
    std::string input;
    GeoFileErrorKind kind;
    std::string message;
    bool prefixOnly;
  };
  for (const Case& c : std::vector<Case>{
           {"lod1 only", lod1, GeoFileErrorKind::ParseFailed,
            "ファイルの解析に失敗しました: lod0 の面（lod0RoofEdge／lod0FootPrint）と点が見つかりませんでした（PLATEAU "
            "以外の CityGML か、lod0 の無いデータ）",
            false},
           {"damaged ZIP", "PK" + std::string(30, '\0'), GeoFileErrorKind::ZipFailed,
            "ZIP処理に失敗しました: ZIP の終端レコードが見つかりません", false},
           {"cut document", Cg1().substr(0, 1000), GeoFileErrorKind::ParseFailed, notReadable, true},
           {"entity expansion", laughs, GeoFileErrorKind::ParseFailed, notReadable, true},
       }) {
    SCOPED_TRACE(c.label);
    const auto e = formats::testing::FailureOf([&] { ReadText(c.input); });
    // The kind is checked besides the text, so a broken archive (ZipFailed) stays distinguishable
    // from a broken document (ParseFailed).
    EXPECT_EQ(e.Kind(), c.kind);
    const std::string what = e.what();
    if (c.prefixOnly) {
      EXPECT_EQ(what.rfind(c.message, 0), 0u) << what;
    } else {
      EXPECT_EQ(what, c.message);
    }
  }
}

TEST(CityGmlRead, ReachedThroughGeoFileIO) {
  const GeoFeatureSet set = GeoFileIO::Read(AsBytes(Cg1()), geodata::GeoFileFormat::Citygml);
  EXPECT_EQ(Names(set), (std::vector<std::string>{"bldg_0001", "bldg_0001", "B3", "pt_0001"}));
}

// Published PLATEAU files, read where the shared samples folder exists.
class CityGmlSamples : public ::testing::Test {
 protected:
  static std::string Sample(const std::string& name) {
    std::string path = "/work/shared/samples/citygml/";
    path += name;
    // An empty string tells the caller that the file is not there. The test then skips instead of
    // failing on machines without the folder.
    if (!std::filesystem::exists(path)) return {};
    return support::testing::ReadBytes(path);
  }
};

TEST_F(CityGmlSamples, RealDeliveries) {
  struct Case {
    const char* file;
    // Compared with the total number of features, so it also states that the sample yields no
    // point features.
    std::size_t polygons;
    const char* firstName;
    std::size_t firstRing;  // vertices of the first outline, its closing repeat dropped
    double lat, lon, height;
  };
  for (const Case& c : std::vector<Case>{
           {"building_sample.gml", 1, nullptr, 23, 37.63297022805161, 140.9624389225186, 44.250844198799996},
           // The first building (uro:buildingID 17206-bldg-11518) is named by its gml:id.
           {"54363371_bldg_6697.gml", 192, "bldg_732e909e-41a2-4c42-ab76-08154e38c2df", 4, 36.3142210307035, 136.39000576574853, 0},
       }) {
    SCOPED_TRACE(c.file);
    const std::string bytes = Sample(c.file);
    // GTEST_SKIP returns from the whole test body, so one absent file also skips the remaining
    // cases and the land-use check below.
    if (bytes.empty()) GTEST_SKIP() << "no shared samples folder";
    const GeoFeatureSet set = ReadText(bytes);
    ASSERT_EQ(set.Features.size(), c.polygons);
    const auto& first = set.Features[0];
    EXPECT_EQ(*first.Attributes.Find("種別"), "lod0RoofEdge");
    // A null firstName leaves the name of that sample's first feature unchecked.
    if (c.firstName) {
      EXPECT_EQ(first.Name, c.firstName);
    }
    const auto& outer = first.Geometry.Polygons.at(0).Outer;
    ASSERT_EQ(outer.size(), c.firstRing);
    // Exact comparison is intended: the decimal text must parse to the same double as the literal.
    // The height has to be present too, since an empty optional does not equal 0.
    EXPECT_EQ(outer[0].Lat, c.lat);
    EXPECT_EQ(outer[0].Lon, c.lon);
    EXPECT_EQ(outer[0].Height, c.height);
  }
  // Land-use districts only: no level-0 outline and no point.
  const std::string districts = Sample("urf_yoto_sample.gml");
  const auto e = formats::testing::FailureOf([&] { ReadText(districts); });
  // Looks for a phrase from the "nothing found" message, which separates this refusal from one for
  // unreadable XML.
  EXPECT_NE(std::string(e.what()).find("lod0 の面"), std::string::npos) << e.what();
}

}  // namespace citygml_read_test
}  // namespace formats
