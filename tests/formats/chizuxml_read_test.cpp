// Ministry of Justice map XML reading: the document tree, the features of a
// map and their order, the reference, ZIP archives and the failures.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/scratch_folder.h"
#include "formats/ChizuXmlFormat.h"
#include "formats/GeoFileIO.h"
#include "geodata/GeoFileException.h"
#include "geodata/GeoFileFormat.h"
#include "support/MiniZip.h"
#include "support/Failure.h"

namespace formats {
namespace chizuxml_read_test {

using geodata::GeoFeatureRecord;
using geodata::GeoFeatureSet;
using geodata::GeoFileErrorKind;
using geodata::GeometryKind;
using geodata::GeoPointRecord;
using support::AsBytes;
using testing::FailureOf;

// Several tests edit this text through Replaced, so the strings they look for have to stay in the
// data file.
std::string Chizu1() { return support::testing::ReadTestData("chizuxml/chizu1.xml"); }

// Changes the first occurrence only. A missing search text is reported but does not stop the test,
// because ASSERT cannot be used in a function that returns a value; the text then comes back
// unchanged.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

GeoFeatureSet Read(const std::string& text) { return ChizuXmlFormat::Read(AsBytes(text)); }

// The primitives of a small map, written out as the ministry's files do.
std::string Pt(const std::string& id, const std::string& x, const std::string& y) {
  // The coordinates are inserted as text, so a test can also write positions that do not parse,
  // such as "x" or " 4".
  return "<GM_Point id=\"" + id + "\"><GM_Point.position><DirectPosition><X>" + x + "</X><Y>" + y +
         "</Y></DirectPosition></GM_Point.position></GM_Point>";
}
// Points are referred to by id and need not exist, which lets a test build broken curves. A closed
// curve repeats its first id at the end.
std::string Cv(const std::string& id, const std::vector<std::string>& points) {
  std::string s = "<GM_Curve id=\"" + id + "\"><GM_Curve.segment><GM_LineString><GM_LineString.controlPoint><GM_PointArray>";
  for (const std::string& p : points) s += "<GM_PointArray.column><GM_PointRef.point idref=\"" + p + "\"/></GM_PointArray.column>";
  return s + "</GM_PointArray></GM_LineString.controlPoint></GM_LineString></GM_Curve.segment></GM_Curve>";
}
// The side becomes part of the element name and is either "exterior" or "interior". Several curves
// go into one ring, in the order given.
std::string Boundary(const std::string& side, const std::vector<std::string>& curves) {
  std::string s = "<GM_SurfaceBoundary." + side + "><GM_Ring>";
  for (const std::string& c : curves) s += "<GM_CompositeCurve.generator idref=\"" + c + "\"/>";
  return s + "</GM_Ring></GM_SurfaceBoundary." + side + ">";
}
// All inner curves form a single interior ring, so a surface built here has one hole at most. With
// no inner curves the interior element is left out altogether.
std::string Sf(const std::string& id, const std::vector<std::string>& outer,
               const std::vector<std::string>& inner = {}) {
  return "<GM_Surface id=\"" + id + "\"><GM_Surface.patch><GM_Polygon><GM_Polygon.boundary><GM_SurfaceBoundary>" +
         Boundary("exterior", outer) + (inner.empty() ? "" : Boundary("interior", inner)) +
         "</GM_SurfaceBoundary></GM_Polygon.boundary></GM_Polygon></GM_Surface.patch></GM_Surface>";
}
// The map declares plane zone 9 but no datum, so the reader falls back on JGD2011.
std::string Map(const std::string& spatial, const std::string& thematic) {
  return "<地図><座標系>公共座標9系</座標系><空間属性>" + spatial + "</空間属性><主題属性>" + thematic +
         "</主題属性></地図>";
}
// A square of side 10 and a smaller one inside it.
std::string Squares() {
  // Only A to D are joined by a curve here. E, F and G are loose points from which a test makes
  // its own hole.
  return Pt("A", "0", "0") + Pt("B", "0", "10") + Pt("C", "10", "10") + Pt("D", "10", "0") + Pt("E", "2", "2") +
         Pt("F", "2", "4") + Pt("G", "4", "4") + Cv("Outer", {"A", "B", "C", "D", "A"});
}

// A missing coordinate becomes -1, so that it shows up as a mismatch instead of throwing.
std::vector<std::pair<double, double>> Xy(const std::vector<GeoPointRecord>& points) {
  std::vector<std::pair<double, double>> xy;
  for (const auto& p : points) xy.emplace_back(p.X.value_or(-1), p.Y.value_or(-1));
  return xy;
}

// Returns the first feature of that name, or null. The pointer leads into the set, which must
// outlive it.
const GeoFeatureRecord* Named(const GeoFeatureSet& set, const std::string& name) {
  for (const auto& f : set.Features) {
    if (f.Name == name) return &f;
  }
  return nullptr;
}

using XyList = std::vector<std::pair<double, double>>;

TEST(ChizuXmlTree, DescendantsInPreOrderWithLocalNamesAndOwnText) {
  // An "a" lies inside the first "a", below a "b", and another follows at the top level. Visiting
  // the tree level by level would give the ids 1, 3, 2, so the order 1, 2, 3 proves a walk in
  // document order.
  const std::string xml = "<r xmlns:p=\"urn:x\"><p:a id=\"1\" p:k=\"v\">t1<b><a id=\"2\"/>inner</b>t2</p:a><a id=\"3\"/></r>";
  const auto tree = ChizuXmlTreeBuilder::Build(AsBytes(xml));
  ASSERT_TRUE(tree);
  const ChizuXmlNode& root = tree->Root();
  EXPECT_EQ(root.Name(), "r");
  EXPECT_EQ(root.Parent(), nullptr);
  std::vector<const ChizuXmlNode*> all;
  root.All("a", all);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(*all[0]->Attribute("id"), "1");
  EXPECT_EQ(*all[1]->Attribute("id"), "2");
  EXPECT_EQ(*all[2]->Attribute("id"), "3");
  // Prefixes are dropped from attributes as well as elements, so p:k is found as "k".
  EXPECT_EQ(*all[0]->Attribute("k"), "v");
  // The text of a node joins its own pieces around the child elements. "inner" belongs to "b" and
  // must not appear here.
  EXPECT_EQ(all[0]->Text(), "t1t2");
  EXPECT_EQ(all[0]->First("a"), all[1]);
  EXPECT_EQ(all[1]->First("a"), nullptr) << "the node itself is not its own descendant";
  EXPECT_EQ(all[1]->Parent()->Name(), "b");
  EXPECT_EQ(all[1]->Parent()->Text(), "inner");
  ASSERT_EQ(root.Children().size(), 2u);
  EXPECT_EQ(root.Children()[1], all[2]);
  EXPECT_EQ(root.First("missing"), nullptr);
}

TEST(ChizuXmlTree, UnparsableDocumentsGiveNone) {
  // A broken nesting, an empty input, entity references and an unknown encoding all give no tree.
  // A single small entity is refused like the nested ones, whose last level would grow to 10 * 10
  // * 10 * 10 = 10000 characters.
  const char* cases[] = {
      "<地図><a></地図>",
      "",
      "<?xml version=\"1.0\"?><!DOCTYPE 地図 [<!ENTITY e \"x\">]><地図>&e;</地図>",
      "<?xml version=\"1.0\" encoding=\"x-unknown\"?><地図/>",
      "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><地図>&d;</地図>",
  };
  for (const char* xml : cases) EXPECT_FALSE(ChizuXmlTreeBuilder::Build(AsBytes(std::string(xml)))) << xml;
}

TEST(ChizuXmlTree, ShiftJisDocument) {
  // "<地図><地図名>テスト</地図名></地図>" declared and encoded as Shift_JIS.
  std::string xml = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><\x92\x6e\x90\x7d><\x92\x6e\x90\x7d\x96\xbc>"
                    "\x83\x65\x83\x58\x83\x67</\x92\x6e\x90\x7d\x96\xbc></\x92\x6e\x90\x7d>";
  const auto tree = ChizuXmlTreeBuilder::Build(AsBytes(xml));
  ASSERT_TRUE(tree);
  // Names and texts are converted to UTF-8 while reading, so the rest of the reader can compare
  // them with its own literals whatever the encoding of the file.
  EXPECT_EQ(tree->Root().Name(), "地図");
  ASSERT_NE(tree->Root().First("地図名"), nullptr);
  EXPECT_EQ(tree->Root().First("地図名")->Text(), "テスト");
}

TEST(ChizuXmlRead, HandWrittenMap) {
  const GeoFeatureSet set = Read(Chizu1());
  struct Expected {
    std::string Name;
    GeometryKind Kind;
    std::string Layer;
    geodata::AttributeMap Attributes;
    XyList Vertices;
  };
  // Boundary points, lines and parcels come first, followed by the primitives that no thematic
  // element refers to. P3 is a corner of the parcel and still counts as unused: a curve passing
  // through a point does not use it. Such leftovers take their id as the name and the element name
  // as their kind.
  const std::vector<Expected> expected = {
      {"K1", GeometryKind::Point, "筆界点", {{"点番号", "K1"}, {"種別", "筆界点"}}, {{-35100, -6600}}},
      {"P2", GeometryKind::Point, "筆界点", {{"種別", "筆界点"}}, {{-35100, -6580}}},
      {"実線", GeometryKind::Line, "筆界線", {{"線種別", "実線"}, {"種別", "筆界線"}}, {{-35100, -6600}, {-35100, -6580}}},
      {"本町 12-3", GeometryKind::Polygon, "筆", {{"大字名", "本町"}, {"地番", "12-3"}, {"種別", "筆"}},
       {{-35100, -6600}, {-35100, -6580}, {-35080, -6580}}},
      {"P3", GeometryKind::Point, "空間属性", {{"種別", "GM_Point"}}, {{-35080, -6580}}},
      {"P9", GeometryKind::Point, "空間属性", {{"種別", "GM_Point"}}, {{-35000, -6500}}},
      {"S2", GeometryKind::Polygon, "空間属性", {{"種別", "GM_Surface"}},
       {{-35100, -6600}, {-35100, -6580}, {-35080, -6580}}},
  };
  // This has to stop the test, because the loop and the checks below index both lists by position.
  ASSERT_EQ(set.Features.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const GeoFeatureRecord& f = set.Features[i];
    SCOPED_TRACE(expected[i].Name);
    EXPECT_EQ(f.Name, expected[i].Name);
    EXPECT_EQ(f.Geometry.Kind, expected[i].Kind);
    EXPECT_EQ(f.Layer, expected[i].Layer);
    EXPECT_EQ(f.Attributes, expected[i].Attributes);
    // The polygons list three vertices, as the repeated closing vertex is not kept.
    EXPECT_EQ(Xy(f.Geometry.AllVertices()), expected[i].Vertices);
    EXPECT_TRUE(f.SourceFields.empty());
  }
  // A point's vertex carries its name and attributes.
  const GeoPointRecord k1 = set.Features[0].Geometry.Coordinates[0];
  EXPECT_EQ(k1.Name, "K1");
  EXPECT_EQ(k1.Attributes, expected[0].Attributes);
  // The file holds plane coordinates only, so latitude and longitude stay unset until something
  // converts them.
  EXPECT_FALSE(k1.Lat.has_value());
  ASSERT_TRUE(set.DeclaredRef);
  EXPECT_EQ(set.DeclaredRef->Id(), "jgd2011|jp:9");
  EXPECT_EQ(set.DeclaredRefSource, "地図XML の座標系");
  EXPECT_FALSE(set.Sidecar);
  EXPECT_EQ(set.EncodingLabel, "UTF-8");
  // A column appears once, although every record has a "種別".
  EXPECT_EQ(set.Headers, (std::vector<std::string>{"点番号", "種別", "線種別", "地番", "大字名"}));
  // The first counts are features and the last ones are primitives of the file. There is one line
  // but three curves, since curves also serve as the edges of surfaces.
  EXPECT_EQ(set.Summary,
            "点 4・線 1・面 2（座標系: 公共座標9系 / 測地系判別: 日本測地系2011・地図名: 手書き地区・"
            "市区町村名: テスト市・版番号: 1・GM_Point 4・GM_Curve 3・GM_Surface 2）");
  EXPECT_EQ(ChizuXmlFormat::LastReadNote, "");
}

TEST(ChizuXmlRead, ReferenceVariants) {
  const std::string arbitrary = "任意座標系の地図です。公共座標に合わせるには 2 点以上の対応点が必要です";
  struct Case {
    std::string From, To;
    std::optional<std::string> Ref;
    std::string SidecarDatum;
    std::string NotePart;
  };
  // The datum is 2000 only when the text names it without 2011; with both, or with none, it is
  // 2011. The zone must be a number from 1 to 19 in ASCII digits: 20 and a full-width 9 make the
  // map arbitrary, while blanks around or inside the text, including the ideographic space, do no
  // harm.
  const std::vector<Case> cases = {
      {"日本測地系2011", "JGD2000", "jgd2000|jp:9", "", "測地系判別: JGD2000・"},
      {"<測地系判別>日本測地系2011</測地系判別>", "", "jgd2011|jp:9", "", "測地系判別: 記載なし・"},
      {"日本測地系2011", "2000と2011", "jgd2011|jp:9", "", ""},
      {"公共座標9系", "任意座標系", std::nullopt, "JGD2011", "座標系: 任意座標系 /"},
      {"公共座標9系", "公共座標20系", std::nullopt, "JGD2011", ""},
      {"公共座標9系", "公共座標９系", std::nullopt, "JGD2011", ""},
      {"公共座標9系", " 公共座標 19 系\u3000", "jgd2011|jp:19", "", "座標系: 公共座標 19 系 /"},
      {"<座標系>公共座標9系</座標系>", "", std::nullopt, "JGD2011", "座標系: 記載なし /"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.To);
    std::string text = Replaced(Chizu1(), c.From, c.To);
    GeoFeatureSet set = Read(text);
    // The reference does not affect the features: an arbitrary map gives the same seven.
    EXPECT_EQ(set.Features.size(), 7u);
    EXPECT_NE(set.Summary.find(c.NotePart), std::string::npos) << set.Summary;
    // A map with a known zone declares its reference, and needs neither a note nor a sidecar.
    if (c.Ref) {
      ASSERT_TRUE(set.DeclaredRef);
      EXPECT_EQ(set.DeclaredRef->Id(), *c.Ref);
      EXPECT_EQ(ChizuXmlFormat::LastReadNote, "");
      EXPECT_FALSE(set.Sidecar);
      continue;
    }
    EXPECT_FALSE(set.DeclaredRef);
    EXPECT_EQ(set.DeclaredRefSource, "");
    EXPECT_EQ(ChizuXmlFormat::LastReadNote, arbitrary);
    // Without a zone the datum would be lost, so it travels in a sidecar whose system is "local".
    // This is also how a caller can tell that the map still has to be fitted.
    ASSERT_TRUE(set.Sidecar && set.Sidecar->Crs);
    EXPECT_EQ(set.Sidecar->Crs->Datum, c.SidecarDatum);
    EXPECT_EQ(set.Sidecar->Crs->System, "local");
    EXPECT_TRUE(set.Sidecar->IsLocalCRS());
  }
  // The datum of an arbitrary map follows the same rule.
  const GeoFeatureSet local =
      Read(Replaced(Replaced(Chizu1(), "公共座標9系", "任意座標系"), "日本測地系2011", "JGD2000"));
  ASSERT_TRUE(local.Sidecar && local.Sidecar->Crs);
  EXPECT_EQ(local.Sidecar->Crs->Datum, "JGD2000");
}

TEST(ChizuXmlRead, ZipOfSeveralMaps) {
  const std::string chizu1 = Chizu1();
  const std::string jgd2000 = Replaced(chizu1, "日本測地系2011", "JGD2000");
  auto bytes = [](const std::string& s) { return support::Bytes(s.begin(), s.end()); };
  // Two entries count. The __MACOSX entry comes first and has zone 1, so reading it would show in
  // the reference; readme.txt holds a complete map but lacks the extension; b.XML does not parse
  // and is passed over without failing the archive.
  const support::Bytes zip = support::MiniZip::Zip({
      {"__MACOSX/x.xml", bytes(Replaced(chizu1, "公共座標9系", "公共座標1系"))},
      {"a.xml", bytes(jgd2000)},
      {"readme.txt", bytes(chizu1)},
      {"b.XML", bytes("<地図><a></地図>")},
      {"c.xml", bytes(chizu1)},
  });
  // A leftover note is planted to show that a read without a remark clears it.
  ChizuXmlFormat::LastReadNote = "stale";
  const GeoFeatureSet set = ChizuXmlFormat::Read(zip);
  ASSERT_TRUE(set.DeclaredRef);
  // The first map read decides the reference. The JGD2011 of c.xml does not replace the JGD2000 of
  // a.xml.
  EXPECT_EQ(set.DeclaredRef->Id(), "jgd2000|jp:9");
  EXPECT_EQ(set.Features.size(), 14u);
  // Feature counts are added up over the maps, 4 + 4 = 8 points, while the primitive counts are
  // listed once for each map. The title and version appear only once.
  EXPECT_EQ(set.Summary,
            "点 8・線 2・面 4（座標系: 公共座標9系 / 測地系判別: JGD2000・地図名: 手書き地区・市区町村名: テスト市・"
            "版番号: 1・GM_Point 4・GM_Curve 3・GM_Surface 2・GM_Point 4・GM_Curve 3・GM_Surface 2）");
  EXPECT_EQ(ChizuXmlFormat::LastReadNote, "");
}

TEST(ChizuXmlRead, ParcelNamesAndRings) {
  // Hole2 has two distinct vertices, Lost misses its middle point and Short keeps only one. Each
  // goes through a different rule for incomplete geometry below.
  const std::string spatial = Squares() + Cv("Hole2", {"E", "F", "E"}) + Cv("Hole3", {"E", "F", "G", "E"}) +
                              Cv("Lost", {"A", "nowhere", "B"}) + Cv("Short", {"A", "nowhere"}) +
                              Sf("S1", {"Outer"}) + Sf("S2", {"Outer"}, {"Hole2"}) + Sf("S3", {"Outer"}, {"Hole3"}) +
                              Sf("S4", {"Outer"});
  // The first parcel has no name parts and falls back on the id of its surface. The third lists
  // "丁目名" before "大字名", yet its name begins with the latter, so names follow a fixed order and not
  // that of the document. References to "nothing" find no primitive and produce no feature.
  const std::string thematic =
      "<筆><形状><GM_Surface.idref idref=\"S1\"/></形状></筆>"
      "<筆><大字名>北</大字名><小字名>南</小字名><形状><GM_Surface.idref idref=\"S2\"/></形状></筆>"
      "<筆><丁目名>一丁目</丁目名><大字名>東</大字名><地番>5</地番><形状><GM_Surface.idref idref=\"S3\"/></形状></筆>"
      "<筆界線><形状><GM_Curve.idref idref=\"Lost\"/></形状></筆界線>"
      "<筆界線><線種別>点線</線種別><形状><GM_Curve.idref idref=\"Short\"/></形状></筆界線>"
      "<筆界線><形状><GM_Curve.idref idref=\"nothing\"/></形状></筆界線>"
      "<筆><形状><GM_Surface.idref idref=\"nothing\"/></形状></筆>";
  const GeoFeatureSet set = Read(Map(spatial, thematic));
  const XyList square = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  const GeoFeatureRecord* unnamed = Named(set, "S1");
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(unnamed->Layer, "筆");
  // Outer lists five references, A to D and A again, and is stored with four vertices.
  EXPECT_EQ(Xy(unnamed->Geometry.Polygons.at(0).Outer), square) << "stored open";
  const GeoFeatureRecord* twoNames = Named(set, "北 南");
  ASSERT_NE(twoNames, nullptr);
  EXPECT_TRUE(twoNames->Geometry.Polygons.at(0).Holes.empty()) << "a hole of 2 vertices is dropped";
  const GeoFeatureRecord* withHole = Named(set, "東 一丁目 5");
  ASSERT_NE(withHole, nullptr);
  ASSERT_EQ(withHole->Geometry.Polygons.at(0).Holes.size(), 1u);
  EXPECT_EQ(Xy(withHole->Geometry.Polygons.at(0).Holes[0]), (XyList{{2, 2}, {2, 4}, {4, 4}}));
  // A line without a "線種別" is named after its element.
  const GeoFeatureRecord* line = Named(set, "筆界線");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(Xy(line->Geometry.Coordinates), (XyList{{0, 0}, {0, 10}})) << "the unknown point is dropped";
  EXPECT_EQ(Named(set, "点線"), nullptr) << "a line of one vertex makes no feature";
  const GeoFeatureRecord* spare = Named(set, "S4");
  ASSERT_NE(spare, nullptr);
  // S1 to S3 belong to parcels. S4 has the same outline as S1 but a different id, and use is
  // judged by id, so it is still a leftover.
  EXPECT_EQ(spare->Layer, "空間属性");
  // Seven unused points, three parcels, one line and the one spare surface.
  EXPECT_EQ(set.Features.size(), 12u);
  // Dropped lines, holes and dangling references are not counted as skipped, so this number does
  // not reveal them.
  EXPECT_EQ(set.SkippedCount, 0);
  EXPECT_NE(set.Summary.find("GM_Point 7・GM_Curve 5・GM_Surface 4"), std::string::npos) << set.Summary;
}

TEST(ChizuXmlRead, ShapeElementsNameThePrimitives) {
  // The ministry's files refer through the "idref" of "形状" and number their
  // boundary points in "点番名".
  const std::string spatial = Pt("A", "0", "0") + Pt("B", "0", "10") + Pt("C", "10", "10") +
                              Cv("L", {"A", "B", "C", "A"}) + Sf("S", {"L"});
  // The second point has no number and takes the id B as its name. The third has one, but its
  // reference lacks an idref, so no feature 103 arises and C stays among the leftovers.
  const std::string thematic =
      "<筆界点><点番名>101</点番名><形状 idref=\"A\"/></筆界点>"
      "<筆界点><形状 idref=\"B\"/></筆界点>"
      "<筆界点><点番名>103</点番名><形状><GM_Point.idref/></形状></筆界点>"
      "<筆界線><形状 idref=\"L\"/><線種別>筆界線</線種別></筆界線>"
      "<筆><地番>7</地番><形状 idref=\"S\"/></筆>";
  const GeoFeatureSet set = Read(Map(spatial, thematic));
  std::vector<std::string> shapes;
  // The layer is optional and is read here without a check, so each feature of this map must have
  // one.
  for (const auto& f : set.Features) shapes.push_back(f.Name + " " + f.Geometry.KindName() + " " + *f.Layer);
  EXPECT_EQ(shapes, (std::vector<std::string>{"101 点 筆界点", "B 点 筆界点", "筆界線 線 筆界線", "7 面 筆",
                                              "C 点 空間属性"}))
      << "a reference element without idref names nothing";
  EXPECT_EQ(*set.Features[0].Attributes.Find("点番名"), "101");
}

TEST(ChizuXmlRead, RingJoinedFromCurvesInEitherDirection) {
  // AB ends at B while CB starts at C, so CB has to be turned round to continue B to C before CDA
  // leads on to D and A. Shared end points are kept once and the closing A is dropped, which
  // leaves four vertices. Joining the curves as written would visit B twice.
  const std::string spatial = Pt("A", "0", "0") + Pt("B", "0", "10") + Pt("C", "10", "10") + Pt("D", "10", "0") +
                              Cv("AB", {"A", "B"}) + Cv("CB", {"C", "B"}) + Cv("CDA", {"C", "D", "A"}) +
                              Sf("S", {"AB", "CB", "CDA"}) + Sf("Short", {"AB"});
  const GeoFeatureSet set = Read(Map(spatial, "<筆><地番>1</地番><形状><GM_Surface.idref idref=\"S\"/></形状></筆>"));
  const GeoFeatureRecord* parcel = Named(set, "1");
  ASSERT_NE(parcel, nullptr);
  EXPECT_EQ(Xy(parcel->Geometry.Polygons.at(0).Outer), (XyList{{0, 0}, {0, 10}, {10, 10}, {10, 0}}));
  // The surface is not kept as a leftover primitive either; it disappears from the result.
  EXPECT_EQ(Named(set, "Short"), nullptr) << "an outer ring of two vertices is no surface";
}

TEST(ChizuXmlRead, PositionsRuleAndOrder) {
  // Unused points come in ordinal order of their ids; a later point with the
  // same id replaces an earlier one; unreadable positions are passed over.
  const std::string spatial = Pt("b", "1", "1") + Pt("a", "2", "2") + Pt("b", "3", "3") + Pt("c", "x", "1") +
                              Pt("d", " 4", "4") + "<GM_Point><X>9</X><Y>9</Y></GM_Point>";
  const GeoFeatureSet set = Read(Map(spatial, ""));
  // Of the six points written, the two called b become one, c has no readable X and the last has
  // neither an id nor a position element. That leaves a, b and d.
  ASSERT_EQ(set.Features.size(), 3u);
  EXPECT_EQ(set.Features[0].Name, "a");
  EXPECT_EQ(set.Features[1].Name, "b");
  // The values are those of the second b, not of the first.
  EXPECT_EQ(Xy(set.Features[1].Geometry.Coordinates), (XyList{{3, 3}}));
  EXPECT_EQ(set.Features[2].Name, "d") << "texts are trimmed before they are read";
  // Leftover points carry their kind and nothing else, so it is the only column.
  EXPECT_EQ(set.Headers, (std::vector<std::string>{"種別"}));
}

TEST(ChizuXmlRead, Failures) {
  struct Case {
    std::string Input;
    GeoFileErrorKind Kind;
    std::string Message;
  };
  // Another root element, broken XML and a refused entity all end in this one message, because to
  // the reader none of them is a map.
  const std::string noRoot = "ファイルの解析に失敗しました: ルート要素が <地図> の XML がありません（地図XML ではない）";
  // A well-formed map without primitives is a different failure from a text that is no map. Two
  // letters, "PK", are enough for the input to be treated as a ZIP, so the 32 bytes of the last
  // case fail for want of an end record and not as XML.
  const std::vector<Case> cases = {
      {"<Foo/>", GeoFileErrorKind::ParseFailed, noRoot},
      {"<地図><a></地図>", GeoFileErrorKind::ParseFailed, noRoot},
      {"<?xml version=\"1.0\"?><!DOCTYPE 地図 [<!ENTITY e \"x\">]><地図>&e;</地図>", GeoFileErrorKind::ParseFailed,
       noRoot},
      {"<地図><座標系>公共座標9系</座標系></地図>", GeoFileErrorKind::NoPoints, "点データが1件も見つかりませんでした"},
      {"PK" + std::string(30, '\0'), GeoFileErrorKind::ZipFailed, "ZIP処理に失敗しました: ZIP の終端レコードが見つかりません"},
  };
  for (const Case& c : cases) {
    const auto e = FailureOf([&] { Read(c.Input); });
    EXPECT_EQ(e.Kind(), c.Kind) << c.Input;
    EXPECT_EQ(std::string(e.what()), c.Message) << c.Input;
  }
  // A ZIP that holds no map document.
  const support::Bytes zip = support::MiniZip::Zip({{"a.txt", {'x'}}});
  // The archive itself opens, so the failure concerns its contents and is reported like a document
  // with the wrong root, not as a ZIP error.
  EXPECT_EQ(std::string(FailureOf([&] { ChizuXmlFormat::Read(zip); }).what()), noRoot);
}

TEST(ChizuXmlRead, ReachedThroughGeoFileIOWithNotesPerThread) {
  const std::string chizu1 = Chizu1();
  const std::string local = Replaced(chizu1, "公共座標9系", "任意座標系");
  // The general entry point must lead to the same reader when the format is given.
  EXPECT_EQ(GeoFileIO::Read(AsBytes(chizu1), geodata::GeoFileFormat::ChizuXml).Features.size(), 7u);
  std::string noteA = "unset";
  std::string noteB = "unset";
  // LastReadNote is kept separately for each thread, so it has to be copied out by the thread that
  // did the read. The main thread would see only its own note.
  std::thread a([&] {
    Read(local);
    noteA = ChizuXmlFormat::LastReadNote;
  });
  // Joining before the next thread starts keeps the two reads apart and makes the captured string
  // readable without a lock.
  a.join();
  std::thread b([&] {
    // The stale text is set inside this thread, since a value set elsewhere would not be visible
    // to the read that has to clear it.
    ChizuXmlFormat::LastReadNote = "stale";
    Read(chizu1);
    noteB = ChizuXmlFormat::LastReadNote;
  });
  b.join();
  EXPECT_EQ(noteA, "任意座標系の地図です。公共座標に合わせるには 2 点以上の対応点が必要です");
  EXPECT_EQ(noteB, "");
}

// The ministry's own files (their terms allow use; kept outside the
// repository): read from the shared samples when present.
std::optional<std::string> Sample(const std::string& name) {
  // The path is fixed and lies outside the source tree. A missing file gives an empty result, and
  // the tests then skip instead of failing.
  const std::string path = "/work/shared/samples/chizuxml/" + name;
  if (!std::filesystem::exists(path)) return std::nullopt;
  return support::testing::ReadBytes(path);
}

TEST(ChizuXmlSamples, PublicZoneSheet) {
  const auto zip = Sample("37364-4700-16.zip");
  if (!zip) GTEST_SKIP() << "samples not present";
  // Read tells an archive from plain XML by its content, so the same call serves for the ZIP and,
  // further down, for the XML.
  const GeoFeatureSet set = Read(*zip);
  ASSERT_TRUE(set.DeclaredRef);
  EXPECT_EQ(set.DeclaredRef->Id(), "jgd2011|jp:4");
  std::size_t parcels = 0;
  const GeoFeatureRecord* firstParcel = nullptr;
  for (const auto& f : set.Features) {
    // Surfaces that no parcel refers to sit in another layer and are not counted here.
    if (f.Layer != "筆") continue;
    ++parcels;
    if (firstParcel == nullptr) firstParcel = &f;
  }
  EXPECT_EQ(parcels, 5u);
  ASSERT_NE(firstParcel, nullptr);
  EXPECT_EQ(*firstParcel->Attributes.Find("地番"), "2249-39");
  EXPECT_EQ(*firstParcel->Attributes.Find("精度区分"), "甲三");
  EXPECT_NE(set.Summary.find("GM_Point 45・GM_Curve 65・GM_Surface 5"), std::string::npos) << set.Summary;
  const auto xml = Sample("37364-4700-16.xml");
  // Only the ZIP may be absent without consequence. Once it is there, its extracted XML is
  // expected beside it and a missing one fails the test.
  ASSERT_TRUE(xml);
  const auto tree = ChizuXmlTreeBuilder::Build(AsBytes(*xml));
  ASSERT_TRUE(tree);
  const ChizuXmlNode* first = tree->Root().First("GM_Point");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first->Attribute("id"), "P000000001");
  const GeoFeatureSet fromXml = Read(*xml);
  bool found = false;
  for (const auto& f : fromXml.Features) {
    if (f.Geometry.Kind != GeometryKind::Point) continue;
    const GeoPointRecord p = f.Geometry.Coordinates[0];
    // The comparison is exact, so it depends on the reader turning the decimals into the same
    // doubles as the compiler does. If several points share this place, the last one decides.
    if (p.X == 161702.577 && p.Y == 43642.290) found = f.Name == "1350954" && f.Layer == "筆界点";
  }
  EXPECT_TRUE(found) << "P000000001 (boundary point 1350954) at X 161702.577, Y 43642.290";
}

TEST(ChizuXmlSamples, ArbitraryCoordinatesSheet) {
  const auto zip = Sample("37201-4700-26.zip");
  if (!zip) GTEST_SKIP() << "samples not present";
  const GeoFeatureSet set = Read(*zip);
  EXPECT_FALSE(set.DeclaredRef);
  // A sheet in arbitrary coordinates is recognized by its sidecar, as in the variants of the small
  // map above.
  ASSERT_TRUE(set.Sidecar);
  EXPECT_TRUE(set.Sidecar->IsLocalCRS());
  std::size_t parcels = 0;
  for (const auto& f : set.Features) parcels += f.Layer == "筆" ? 1 : 0;
  // The 13 parcels match the 13 surfaces of the summary, so each parcel found its outline.
  EXPECT_EQ(parcels, 13u);
  EXPECT_NE(set.Summary.find("GM_Point 33・GM_Curve 67・GM_Surface 13"), std::string::npos) << set.Summary;
}

}  // namespace chizuxml_read_test
}  // namespace formats
