// KML and KMZ: the written document line by line, reading placemarks, and
// the choice of the document inside a KMZ.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "formats/KmlFormat.h"
#include "formats/KmzFormat.h"
#include "formats/support/ConvertedResults.h"
#include "geodata/GeoFileException.h"
#include "support/MiniZip.h"

namespace formats {
namespace {

using geodata::GeoFeatureSet;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeometryKind;
using support::AsBytes;
using support::Bytes;
using namespace formats::testing;

// Pins down the text of the KML writer, what the KML reader makes of placemarks, and which
// document of a KMZ is read. Converted results go through KmlFormat::Write and are compared as
// strings, while bodies wrapped by Kml go through ReadKml and are checked as feature sets. The KMZ
// tests build archives in memory with Zip and expect the same features as from the document alone.
// FailureOf turns a thrown GeoFileException into a value. The last test repeats the reading with
// files from the test data folder.
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// With an empty stem the document is named "Tovrel"; otherwise the stem is its name.
std::string KmlOf(const geodata::ConversionResultSet& results, const std::string& stem = "") {
  geodata::FileWriteOptions options;
  options.SourceStem = stem;
  return Text(KmlFormat::Write(results, options));
}

// Without a throw the result has the kind ParseFailed and the text "(no error)", so the kind alone
// does not prove that a parse failed.
GeoFileException FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const GeoFileException& e) {
    return e;
  }
  return GeoFileException(GeoFileErrorKind::ParseFailed, "(no error)");
}

// The Point "A&B" of the whole-file check: input JGD2011 zone 9 (X −35000,
// Y −6000), WGS84 35.6 / 139.7, ellipsoidal height 50, geoid height 36.5.
geodata::ConversionResultSet PointAB(std::optional<double> ellipsoidal = 50.0, std::optional<double> geoid = 36.5) {
  geodata::ConvertedPoint vertex = Wgs84Vertex(35.6, 139.7, ellipsoidal, geoid);
  // In the expected document these two appear only in the input line of the description; the
  // coordinates element is made from the WGS84 values.
  vertex.Source.X = -35000;
  vertex.Source.Y = -6000;
  return Results({Feature("A&B", G::Point(vertex))}, {geodata::Datum::Jgd2011, geodata::Zone::Jp(9)});
}

TEST(KmlWrite, WholeFile) {
  // A tuple is longitude, latitude, height, the reverse of the order in the description, and the
  // height is 50.0 - 36.5 = 13.5. The name is escaped as A&amp;B, while the description stands in
  // a CDATA section and needs no escaping.
  EXPECT_EQ(KmlOf(PointAB()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
            "  <Document>\n    <name>Tovrel</name>\n  <Placemark>\n    <name>A&amp;B</name>\n"
            "    <description><![CDATA[入力（JGD2011 / 9系）: -35000.000, -6000.000\n"
            "WGS84: 35.600000000, 139.700000000 / ellH=50.000\nCCQ: -/-（補正なし）]]></description>\n"
            "    <Point>\n      <coordinates>139.700000000,35.600000000,13.500</coordinates>\n    </Point>\n"
            "  </Placemark>\n  </Document>\n</kml>");
}

TEST(KmlWrite, HeightsOfAVertex) {
  // When only the geoid height is missing, the ellipsoidal height is written as it is. With
  // neither height the tuple ends after the latitude, with no zero in its place.
  EXPECT_NE(KmlOf(PointAB(50.0, std::nullopt)).find("<coordinates>139.700000000,35.600000000,50.000</coordinates>"),
            std::string::npos);
  const std::string none = KmlOf(PointAB(std::nullopt, std::nullopt));
  EXPECT_NE(none.find("<coordinates>139.700000000,35.600000000</coordinates>"), std::string::npos);
  // A document of points alone defines no styles.
  EXPECT_EQ(none.find("<Style"), std::string::npos);
}

TEST(KmlWrite, StylesRingsAndStyleUrls) {
  const auto results = Results({Feature("L", G::Line({Wgs84Vertex(35, 139), Wgs84Vertex(35.5, 139.5)})),
                                Feature("A", G::Polygon(OpenRing()))});
  const std::string kml = KmlOf(results, "s");
  // The styles stand between the document name and the first placemark. KML colours are ordered
  // alpha, blue, green, red: ff0000ff is opaque red, and 400000ff is the same red at about a
  // quarter opacity (0x40 of 0xff).
  const std::string styles =
      "    <name>s</name>\n"
      "    <Style id=\"qrnvLine\">\n"
      "      <LineStyle><color>ff0000ff</color><width>2</width></LineStyle>\n"
      "    </Style>\n"
      "    <Style id=\"qrnvPoly\">\n"
      "      <LineStyle><color>ff0000ff</color><width>2</width></LineStyle>\n"
      "      <PolyStyle><color>400000ff</color></PolyStyle>\n"
      "    </Style>\n"
      "  <Placemark>\n";
  EXPECT_NE(kml.find(styles), std::string::npos) << kml;
  // The styleUrl refers to the id defined above with a leading #, so the two must be changed
  // together.
  EXPECT_NE(kml.find("    <styleUrl>#qrnvLine</styleUrl>\n    <LineString>\n      <tessellate>1</tessellate>\n"
                     "      <coordinates>139.000000000,35.000000000 139.500000000,35.500000000</coordinates>\n"
                     "    </LineString>\n"),
            std::string::npos);
  // The open ring of three vertices is written as four tuples, because a LinearRing has to end
  // where it starts.
  const std::string polygon =
      "    <styleUrl>#qrnvPoly</styleUrl>\n"
      "    <Polygon>\n"
      "      <tessellate>1</tessellate>\n"
      "      <outerBoundaryIs><LinearRing><coordinates>139.000000000,35.000000000 139.001000000,35.000000000 "
      "139.000000000,35.001000000 139.000000000,35.000000000</coordinates></LinearRing></outerBoundaryIs>\n"
      "    </Polygon>\n";
  EXPECT_NE(kml.find(polygon), std::string::npos) << kml;

  // Closed already: not closed twice. A hole of 2 vertices is left out, one
  // of 3 is closed.
  Vertices closed = OpenRing();
  closed.push_back(Wgs84Vertex(35, 139));
  const auto withHoles = G::Polygon(closed, {{Wgs84Vertex(35.0002, 139.0002), Wgs84Vertex(35.0003, 139.0003)},
                                             {Wgs84Vertex(35.0001, 139.0001), Wgs84Vertex(35.0001, 139.0002),
                                              Wgs84Vertex(35.0002, 139.0001)}});
  // The second argument is the indent, which begins every line of the fragment.
  EXPECT_EQ(KmlFormat::MakeGeometryXml(withHoles, "    "),
            "    <Polygon>\n"
            "      <tessellate>1</tessellate>\n"
            "      <outerBoundaryIs><LinearRing><coordinates>139.000000000,35.000000000 139.001000000,35.000000000 "
            "139.000000000,35.001000000 139.000000000,35.000000000</coordinates></LinearRing></outerBoundaryIs>\n"
            "      <innerBoundaryIs><LinearRing><coordinates>139.000100000,35.000100000 139.000200000,35.000100000 "
            "139.000100000,35.000200000 139.000100000,35.000100000</coordinates></LinearRing></innerBoundaryIs>\n"
            "    </Polygon>\n");
}

TEST(KmlWrite, MultiGeometries) {
  // The members stand at the same indent as the MultiGeometry around them, not one step deeper.
  EXPECT_EQ(KmlFormat::MakeGeometryXml(G::MultiPoint({Wgs84Vertex(35, 139), Wgs84Vertex(36, 140)}), "    "),
            "    <MultiGeometry>\n"
            "    <Point>\n      <coordinates>139.000000000,35.000000000</coordinates>\n    </Point>\n"
            "    <Point>\n      <coordinates>140.000000000,36.000000000</coordinates>\n    </Point>\n"
            "    </MultiGeometry>\n");
  // Members that cannot be written are left out; none at all gives none.
  const auto oneLine = KmlFormat::MakeGeometryXml(
      G::MultiLine({{Wgs84Vertex(35, 139)}, {Wgs84Vertex(35, 139), Wgs84Vertex(35, 140)}}), "");
  EXPECT_EQ(oneLine, "<MultiGeometry>\n<LineString>\n  <tessellate>1</tessellate>\n"
                     "  <coordinates>139.000000000,35.000000000 140.000000000,35.000000000</coordinates>\n"
                     "</LineString>\n</MultiGeometry>\n");
  // The only polygon has an outer ring of one vertex. With no member left there is no value at
  // all, rather than an empty MultiGeometry.
  EXPECT_FALSE(KmlFormat::MakeGeometryXml(G::MultiPolygon({{{Wgs84Vertex(35, 139)}, {}}}), "").has_value());
  // One vertex without WGS84 values makes the whole line unwritable; it is not bridged by joining
  // its neighbours.
  EXPECT_FALSE(KmlFormat::MakeGeometryXml(G::Line({Wgs84Vertex(35, 139), UnconvertedVertex()}), "").has_value());
}

TEST(KmlWrite, DescriptionInCdata) {
  // The sequence ]]> would end the CDATA section early, so a space is put before each >. Entries
  // are joined by line breaks, with none after the last.
  EXPECT_EQ(KmlFormat::Description({{"a", "x]]>y]]>"}, {"CCQ", "8/8"}}), "a: x]] >y]] >\nCCQ: 8/8");
  EXPECT_EQ(KmlFormat::Description({}), "");
}

TEST(KmlWrite, NothingWritable) {
  // No placemark at all: a feature with an unconverted vertex is not written,
  // and one whose geometry cannot be written is dropped silently.
  auto failed = Results({Feature("X", G::Point(UnconvertedVertex())),
                         Feature("Y", G::Line({Wgs84Vertex(35, 139)}))});
  // X has a failed vertex, while Y has none but is a line of a single vertex. Neither gives a
  // placemark, so both ways of being left out are covered.
  failed.Features[0].FailedVertexCount = 1;
  const GeoFileException e = FailureOf([&] { KmlOf(failed); });
  EXPECT_EQ(e.Kind(), GeoFileErrorKind::NothingWritable);
  // The empty detail shows that the dropped features are not named in the failure.
  EXPECT_EQ(e.Detail(), "");
}

// ---- Reading ---------------------------------------------------------------

std::string Kml(const std::string& body, const std::string& declaration = "") {
  // The gx prefix is declared so that gx:Track gets through the parser and is judged as a
  // placemark. The declaration goes in front because XML allows it only at the very start.
  return declaration + "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">" +
         body + "</kml>";
}

GeoFeatureSet ReadKml(const std::string& doc) { return KmlFormat::Read(AsBytes(doc)); }

// A placemark that is always readable, so that a document of unreadable ones
// still has a feature.
const std::string kAnchor = "<Placemark><name>anchor</name><Point><coordinates>1,2</coordinates></Point></Placemark>";

TEST(KmlRead, PointWithNameDescriptionAndLayers) {
  const auto set = ReadKml(Kml(
      "<Document><name>Survey</name>"
      "<Placemark><name></name><name>B</name><name>C</name><description> d </description>"
      "<Point><coordinates> 139.7,35.6,10 </coordinates></Point></Placemark>"
      "<Folder><name>Roads</name><Placemark><Point><coordinates>139.7,35.6</coordinates></Point></Placemark></Folder>"
      "</Document>"));
  ASSERT_EQ(set.Features.size(), 2u);
  const auto& b = set.Features[0];
  // Of the three name elements the first is empty, so the next one counts and C is ignored.
  EXPECT_EQ(b.Name, "B");
  // The layer is the name of the nearest enclosing container: the Document here, the Folder
  // "Roads" for the second placemark.
  EXPECT_EQ(b.Layer, "Survey");
  // The blanks around the description are trimmed.
  EXPECT_EQ(b.Attributes, (geodata::AttributeMap{{"description", "d"}}));
  ASSERT_EQ(b.Geometry.Kind, GeometryKind::Point);
  const auto& v = b.Geometry.Coordinates[0];
  EXPECT_EQ(v.Lon, 139.7);
  EXPECT_EQ(v.Lat, 35.6);
  EXPECT_EQ(v.Height, 10.0);
  // The vertex carries the name and the attributes too.
  EXPECT_EQ(v.Name, "B");
  EXPECT_EQ(*v.Attributes, b.Attributes);
  EXPECT_EQ(set.Features[1].Layer, "Roads");
  // A default name is a letter for the kind and the position among the features, so the unnamed
  // point in second place is P2.
  EXPECT_EQ(set.Features[1].Name, "P2");
  EXPECT_FALSE(set.Features[1].Geometry.Coordinates[0].Height.has_value());
  EXPECT_EQ(set.EncodingLabel, "UTF-8");
  // The summary lists only kinds that occur; zero counts are not mentioned.
  EXPECT_EQ(set.Summary, "点 2");
  EXPECT_FALSE(set.DeclaredRef.has_value());
  EXPECT_EQ(set.SkippedCount, 0);
}

TEST(KmlRead, PlacemarksThatCountAsSkipped) {
  struct Case {
    std::string placemark;
    int skipped;
  };
  // A placemark with a geometry that cannot be used counts as skipped, while one with no geometry
  // at all does not. In the fourth case the blank after the comma splits the tuple into "139.7,"
  // and "35.6", neither of which is a pair. The line is one vertex short, and so is the ring.
  const Case cases[] = {
      {"<Placemark><gx:Track><gx:coord>1 2 3</gx:coord></gx:Track></Placemark>", 1},
      {"<Placemark><name>none</name></Placemark>", 0},
      {"<Placemark><Point><coordinates>139.7,abc</coordinates></Point></Placemark>", 1},
      {"<Placemark><Point><coordinates>139.7, 35.6</coordinates></Point></Placemark>", 1},
      {"<Placemark><LineString><coordinates>1,2</coordinates></LineString></Placemark>", 1},
      {"<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>1,2 3,4</coordinates></LinearRing>"
       "</outerBoundaryIs></Polygon></Placemark>",
       1},
      {"<Placemark><Model/></Placemark>", 1},
  };
  for (const Case& c : cases) {
    const auto set = ReadKml(Kml(kAnchor + c.placemark));
    // The one feature is the anchor. Without it these documents would hold no feature, and reading
    // would fail with NoPoints before the count could be checked.
    EXPECT_EQ(set.Features.size(), 1u) << c.placemark;
    EXPECT_EQ(set.SkippedCount, c.skipped) << c.placemark;
  }
}

TEST(KmlRead, MultiGeometryKeepsTheHighestKind) {
  const auto set = ReadKml(Kml(
      "<Placemark><MultiGeometry><Point><coordinates>1,2</coordinates></Point>"
      "<Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,0</coordinates></LinearRing>"
      "</outerBoundaryIs></Polygon></MultiGeometry></Placemark>"
      "<Placemark><MultiGeometry><Point><coordinates>1,2</coordinates></Point>"
      "<LineString><coordinates>0,0 1,1</coordinates></LineString><LineString><coordinates>2,2 3,3</coordinates>"
      "</LineString><Point><coordinates>3,4</coordinates></Point></MultiGeometry></Placemark>"
      "<Placemark><MultiGeometry><Point><coordinates>1,2</coordinates></Point><Point><coordinates>3,4</coordinates>"
      "</Point></MultiGeometry></Placemark>"));
  ASSERT_EQ(set.Features.size(), 3u);
  // The order of kinds is point, line, polygon, whatever their order in the document. The single
  // polygon left is a plain Polygon, and its default name takes the letter of the kind that was
  // kept.
  EXPECT_EQ(set.Features[0].Geometry.Kind, GeometryKind::Polygon);
  EXPECT_EQ(set.Features[0].Name, "A1");
  // Two members of the kept kind form a Multi geometry, although the points stand on either side
  // of them.
  EXPECT_EQ(set.Features[1].Geometry.Kind, GeometryKind::MultiLine);
  EXPECT_EQ(set.Features[1].Geometry.Lines.size(), 2u);
  EXPECT_EQ(set.Features[2].Geometry.Kind, GeometryKind::MultiPoint);
  EXPECT_EQ(set.Features[2].Geometry.Coordinates.size(), 2u);
  // The two Points of the second placemark add 1, not 2: members of the same kind dropped from one
  // placemark count together.
  EXPECT_EQ(set.SkippedCount, 2);  // the Point beside the Polygon, the Points beside the lines
  // A Multi geometry counts as one feature of its family, so a MultiPoint of two points is one
  // point.
  EXPECT_EQ(set.Summary, "点 1・線 1・面 1");  // by family
}

TEST(KmlRead, PolygonsAndRings) {
  const auto set = ReadKml(Kml(
      "<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 4,0 4,4 0,0</coordinates></LinearRing>"
      "</outerBoundaryIs><innerBoundaryIs><LinearRing><coordinates>1,1 2,1 2,2 1,1</coordinates></LinearRing>"
      "</innerBoundaryIs></Polygon></Placemark>"
      "<Placemark><LinearRing><coordinates>0,0 1,0 1,1</coordinates></LinearRing></Placemark>"));
  ASSERT_EQ(set.Features.size(), 2u);
  const auto& rings = set.Features[0].Geometry.Polygons.at(0);
  // Rings keep the tuples of the file. This one is closed and has four; the open one of the second
  // placemark stays at three and is not closed on reading.
  EXPECT_EQ(rings.Outer.size(), 4u);  // the closing tuple is kept
  EXPECT_EQ(rings.Outer.back().Lon, 0.0);
  ASSERT_EQ(rings.Holes.size(), 1u);
  EXPECT_EQ(rings.Holes[0].size(), 4u);
  // A LinearRing outside a Polygon becomes a Polygon with that ring as its outer one and no holes.
  ASSERT_EQ(set.Features[1].Geometry.Kind, GeometryKind::Polygon);
  EXPECT_EQ(set.Features[1].Geometry.Polygons.at(0).Outer.size(), 3u);
  EXPECT_TRUE(set.Features[1].Geometry.Polygons.at(0).Holes.empty());
  EXPECT_EQ(set.Summary, "面 2");
}

TEST(KmlRead, DefaultNamesCountTheFeaturesSoFar) {
  const auto set = ReadKml(Kml(
      "<Placemark><description>d</description><Point><coordinates>1,2</coordinates></Point></Placemark>"
      "<Placemark><LineString><coordinates>1,2 3,4</coordinates></LineString></Placemark>"
      "<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1</coordinates></LinearRing>"
      "</outerBoundaryIs></Polygon></Placemark>"));
  ASSERT_EQ(set.Features.size(), 3u);
  // One count runs through all kinds, giving P1, L2 and A3 rather than P1, L1 and A1.
  EXPECT_EQ(set.Features[0].Name, "P1");
  EXPECT_EQ(set.Features[0].Attributes, (geodata::AttributeMap{{"description", "d"}}));
  EXPECT_EQ(set.Features[1].Name, "L2");
  EXPECT_EQ(set.Features[2].Name, "A3");
  EXPECT_EQ(set.Summary, "点 1・線 1・面 1");
}

TEST(KmlRead, ParseCoordinates) {
  // Four of the six tuples survive. "139.8,35.7,x" loses only its height and the fourth number of
  // "1,2,3,4" is ignored, but "5" and "6,y" have no readable pair and are dropped. Hexadecimal is
  // accepted: 0x1p1 is 2. The literal is split after \x80 because the digit that follows would
  // otherwise join the escape.
  const auto c = KmlFormat::ParseCoordinates("139.7,35.6,10\n\t139.8,35.7,x\xE3\x80\x80" "1,2,3,4 5 6,y 0x1p1,-1e1");
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].Height, 10.0);
  EXPECT_EQ(c[1].Lat, 35.7);
  EXPECT_FALSE(c[1].Height.has_value());
  EXPECT_EQ(c[2].Height, 3.0);  // after an ideographic space
  EXPECT_EQ(c[3].Lon, 2.0);
  EXPECT_EQ(c[3].Lat, -10.0);
  EXPECT_TRUE(KmlFormat::ParseCoordinates("").empty());
  // A blank separates tuples even after a comma, so this text holds two halves and no vertex.
  EXPECT_EQ(KmlFormat::ParseCoordinates("139.7, 35.6").size(), 0u);
}

TEST(KmlRead, ShiftJisDocument) {
  // 道路 in code page 932: 93 B9 98 48.
  const auto set = ReadKml(Kml("<Placemark><name>\x93\xB9\x98\x48</name><Point><coordinates>1,2</coordinates>"
                               "</Point></Placemark>",
                               "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"));
  // The expected bytes are the same two characters in UTF-8.
  EXPECT_EQ(set.Features.at(0).Name, "\xE9\x81\x93\xE8\xB7\xAF");
  // The label stays "UTF-8" although the document was in Shift_JIS, so it does not tell the
  // encoding of the file.
  EXPECT_EQ(set.EncodingLabel, "UTF-8");
}

TEST(KmlRead, Failures) {
  struct Case {
    std::string doc;
    GeoFileErrorKind kind;
    std::string messageStart;
  };
  // An entity counts as undefined even when the DOCTYPE of the document declares it. The last
  // document is well formed, and fails only because its Track and its empty Folder give no
  // feature.
  const Case cases[] = {
      {"<kml><Placemark></kml>", GeoFileErrorKind::ParseFailed, "ファイルの解析に失敗しました: mismatched tag"},
      {"<kml><g:Placemark/></kml>", GeoFileErrorKind::ParseFailed, "ファイルの解析に失敗しました: unbound prefix"},
      {"<!DOCTYPE kml [<!ENTITY e \"x\">]><kml>&e;</kml>", GeoFileErrorKind::ParseFailed,
       "ファイルの解析に失敗しました: undefined entity"},
      {"<?xml version=\"1.0\" encoding=\"EUC-JP\"?><kml/>", GeoFileErrorKind::ParseFailed,
       "ファイルの解析に失敗しました: unknown encoding"},
      {"", GeoFileErrorKind::ParseFailed, "ファイルの解析に失敗しました: no element found"},
      {Kml("<Placemark><gx:Track/></Placemark><Folder/>"), GeoFileErrorKind::NoPoints,
       "点データが1件も見つかりませんでした"},
  };
  for (const Case& c : cases) {
    const GeoFileException e = FailureOf([&] { ReadKml(c.doc); });
    EXPECT_EQ(e.Kind(), c.kind) << c.doc;
    // The fixed phrase and the parser's reason are compared; anything after them is left open.
    EXPECT_TRUE(std::string(e.what()).starts_with(c.messageStart)) << c.doc << ": " << e.what();
  }
}

TEST(KmlRead, DeepNestingNeedsNoRecursion) {
  std::string deep;
  // A reader that called itself for each level would exhaust the call stack at 200,000 folders.
  // The anchor sits in the innermost one, so the whole depth has to be walked to find it.
  for (int i = 0; i < 200000; ++i) deep += "<Folder>";
  deep += kAnchor;
  for (int i = 0; i < 200000; ++i) deep += "</Folder>";
  EXPECT_EQ(ReadKml(Kml(deep)).Features.size(), 1u);
}

// ---- KMZ ---------------------------------------------------------------------

TEST(Kmz, WritesOneStoredDocument) {
  geodata::FileWriteOptions options;
  options.SourceStem = "s";
  const Bytes document = KmlFormat::Write(PointAB(), options);
  const Bytes archive = KmzFormat::Write(PointAB(), options);
  // Local header 30 + 7, central record 46 + 7, end record 22.
  EXPECT_EQ(archive.size(), 112 + document.size());
  const auto entries = support::MiniZip::Unzip(archive);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "doc.kml");
  EXPECT_EQ(entries[0].Data, document);
  // Offset 8 of the local header is the compression method, where 0 means stored.
  EXPECT_EQ(support::MiniZip::ReadUInt16(archive, 8), 0);  // stored

  const auto fromKmz = KmzFormat::Read(archive);
  const auto fromKml = KmlFormat::Read(document);
  EXPECT_EQ(fromKmz.Features, fromKml.Features);
  // The summary of a KMZ is that of its document, preceded by the name of the entry it came from.
  EXPECT_EQ(fromKmz.Summary, "doc.kml / " + fromKml.Summary);
}

Bytes Zip(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<support::MiniZip::Entry> entries;
  for (const auto& [name, text] : files) entries.push_back({name, support::ToBytes(text)});
  return support::MiniZip::Zip(entries);
}

// The name tells afterwards which of several documents in an archive was read.
std::string Named(const std::string& name) {
  return Kml("<Placemark><name>" + name + "</name><Point><coordinates>1,2</coordinates></Point></Placemark>");
}

TEST(Kmz, ChoosesTheDocument) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string summaryStart;
    std::string name;
  };
  // A doc.kml wins over an earlier entry, even from inside a folder. Entries below a __MACOSX
  // folder at any depth and files starting with "._" are passed over, and the extension matches in
  // any case. The junk contents are not KML, so reading one of them by mistake would fail.
  const Case cases[] = {
      {{{"other.kml", Named("other")}, {"files/doc.kml", Named("doc")}}, "files/doc.kml / ", "doc"},
      {{{"__MACOSX/._a.kml", "\x00\x05\x16\x07"}, {"a.kml", Named("a")}}, "a.kml / ", "a"},
      {{{"x/__MACOSX/b.kml", "junk"}, {"x/._c.kml", "junk"}, {"images/i.png", "png"}, {"b.KML", Named("b")}},
       "b.KML / ",
       "b"},
  };
  for (const Case& c : cases) {
    const auto set = KmzFormat::Read(Zip(c.files));
    EXPECT_TRUE(set.Summary.starts_with(c.summaryStart)) << set.Summary;
    EXPECT_EQ(set.Features.at(0).Name, c.name);
  }
}

TEST(Kmz, Failures) {
  // The only entry ending in .kml lies under __MACOSX and is no candidate. The archive itself is
  // sound, hence ParseFailed and not ZipFailed.
  const GeoFileException none = FailureOf([] { KmzFormat::Read(Zip({{"a.txt", "x"}, {"__MACOSX/a.kml", "x"}})); });
  EXPECT_EQ(none.Kind(), GeoFileErrorKind::ParseFailed);
  EXPECT_STREQ(none.what(), "ファイルの解析に失敗しました: KMZ 内に KML が見つかりません");

  const GeoFileException damaged = FailureOf([] { KmzFormat::Read(AsBytes("PK not an archive at all......")); });
  // Bytes that cannot be opened as an archive have their own kind, so the two failures can be told
  // apart.
  EXPECT_EQ(damaged.Kind(), GeoFileErrorKind::ZipFailed);
  EXPECT_TRUE(std::string(damaged.what()).starts_with("ZIP処理に失敗しました: ")) << damaged.what();

  // The document's own failure passes through.
  const GeoFileException bad = FailureOf([] { KmzFormat::Read(Zip({{"doc.kml", "<kml>"}})); });
  EXPECT_EQ(bad.Kind(), GeoFileErrorKind::ParseFailed);
}

Bytes Fixture(const std::string& name) {
  // Binary mode keeps the bytes as they are, which the archives and the Shift_JIS file depend on.
  std::ifstream in(std::string(TOVC_TEST_DATA_DIR) + "/kml/" + name, std::ios::binary);
  // A missing file is reported by name, but the test goes on with no bytes, so a failure to parse
  // may follow from it.
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Kmz, ReadsTheFixtureLikeItsDocument) {
  const auto kml = KmlFormat::Read(Fixture("survey.kml"));
  // A&B; the line L2 in Roads; the polygon with a hole A3; the MultiGeometry
  // kept as its polygon A4 (its point and line skipped); the Track skipped;
  // the bare LinearRing A5.
  ASSERT_EQ(kml.Features.size(), 5u);
  std::vector<std::string> names;
  for (const auto& f : kml.Features) names.push_back(f.Name);
  // The numbers continue after the named first feature, and the skipped Track between A4 and A5
  // uses none up.
  EXPECT_EQ(names, (std::vector<std::string>{"A&B", "L2", "A3", "A4", "A5"}));
  EXPECT_EQ(kml.Features[0].Layer, "Survey");
  // The tags inside the description stay as text; they are neither removed nor interpreted.
  EXPECT_EQ(kml.Features[0].Attributes, (geodata::AttributeMap{{"description", "入力: <b>1</b>"}}));
  EXPECT_EQ(kml.Features[1].Layer, "Roads");
  EXPECT_EQ(kml.Features[1].Geometry.Coordinates.size(), 3u);
  EXPECT_EQ(kml.Features[1].Geometry.Coordinates[2].Height, 1.0);
  // One each for the point and the line beside the polygon A4, and one for the Track.
  EXPECT_EQ(kml.SkippedCount, 3);
  EXPECT_EQ(kml.Summary, "点 1・線 1・面 3");

  const auto kmz = KmzFormat::Read(Fixture("survey.kmz"));
  // Features are compared as a whole, so names, layers, attributes and vertices must all agree
  // with those of the plain document.
  EXPECT_EQ(kmz.Features, kml.Features);
  EXPECT_EQ(kmz.SkippedCount, 3);
  EXPECT_EQ(kmz.Summary, "doc.kml / 点 1・線 1・面 3");

  EXPECT_EQ(KmlFormat::Read(Fixture("shift-jis.kml")).Features.at(0).Name, "道路");

  // A document that claims 2,147,483,647 bytes reads as the few it has.
  EXPECT_EQ(KmzFormat::Read(Fixture("huge-declared.kmz")).Features, kml.Features);
}

}  // namespace
}  // namespace formats
