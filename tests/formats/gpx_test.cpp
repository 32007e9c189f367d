// GPX: the written document (waypoints before tracks, polygons as tracks of
// their outer ring) and reading waypoints, routes and tracks.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "formats/GpxFormat.h"
#include "formats/support/ConvertedResults.h"
#include "geodata/GeoFileException.h"

namespace formats {
namespace {

using geodata::GeoFeatureSet;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeometryKind;
using support::AsBytes;
using support::Bytes;
using namespace formats::testing;

// Checks GPX output as exact text and GPX input as feature sets. The write tests build converted
// results, turn them into one string here, and compare the whole document or search it for
// fragments. The read tests wrap a body in a gpx root and inspect names, layers, attributes, kinds
// and counts. Failures are caught and returned as values by GpxFailureOf, so kind and message are
// checked after the call. Writing also stores LastPolygonsAsTracks, which is separate for each
// thread, so it has to be read after a write on the same thread.
std::string GpxOf(const geodata::ConversionResultSet& results, const std::string& stem = "") {
  geodata::FileWriteOptions options;
  options.SourceStem = stem;
  const Bytes b = GpxFormat::Write(results, options);
  return std::string(b.begin(), b.end());
}

// When the action throws nothing, the result still has the kind ParseFailed, with the text "(no
// error)". A test that expects ParseFailed therefore has to check the message too. Exceptions of
// other types pass through.
GeoFileException GpxFailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const GeoFileException& e) {
    return e;
  }
  return GeoFileException(GeoFileErrorKind::ParseFailed, "(no error)");
}

// The Polygon "A1" of the open ring, then the Point "W1" at 35.6 / 139.7
// with the heights given.
geodata::ConversionResultSet SurveyResults(std::optional<double> geoid = 36.5) {
  // The polygon comes first here although the document starts with the waypoint, so the order in
  // the file cannot come from the order of the features.
  return Results({Feature("A1", G::Polygon(OpenRing())), Feature("W1", G::Point(Wgs84Vertex(35.6, 139.7, 50.0, geoid)))});
}

TEST(GpxWrite, WholeFile) {
  // D(W1) and D(A1): the annotation lines of each feature.
  const std::string dW1 = "WGS84: 35.600000000, 139.700000000 / ellH=50.000\nCCQ: -/-（補正なし）";
  // The annotation counts 3 vertices, those of the open ring, while the track below has 4 points
  // because the first one is repeated at the end.
  const std::string dA1 = "幾何: 面 3頂点\nWGS84: 35.000000000, 139.000000000\nCCQ: -/-（補正なし）";
  // No count can be -1, so the 1 found at the end must have been stored by this write.
  GpxFormat::LastPolygonsAsTracks = -1;
  // The elevation is the ellipsoidal height less the geoid height: 50.0 - 36.5 = 13.5. The ring
  // has no heights, so its points carry no ele element.
  EXPECT_EQ(GpxOf(SurveyResults(), "survey"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<gpx version=\"1.1\" creator=\"Tovrel\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
            "  <metadata>\n    <name>survey</name>\n  </metadata>\n"
            "  <wpt lat=\"35.600000000\" lon=\"139.700000000\">\n    <ele>13.500</ele>\n    <name>W1</name>\n"
            "    <desc>" + dW1 + "</desc>\n  </wpt>\n"
            "  <trk>\n    <name>A1</name>\n    <desc>" + dA1 + "\n（面の外周を軌跡として書き出し）</desc>\n"
            "    <trkseg>\n"
            "      <trkpt lat=\"35.000000000\" lon=\"139.000000000\"></trkpt>\n"
            "      <trkpt lat=\"35.000000000\" lon=\"139.001000000\"></trkpt>\n"
            "      <trkpt lat=\"35.001000000\" lon=\"139.000000000\"></trkpt>\n"
            "      <trkpt lat=\"35.000000000\" lon=\"139.000000000\"></trkpt>\n"
            "    </trkseg>\n  </trk>\n</gpx>");
  EXPECT_EQ(GpxFormat::LastPolygonsAsTracks, 1);
}

TEST(GpxWrite, NamesHeightsAndShapes) {
  // Without a geoid height the difference cannot be formed, and the ele element is left out
  // altogether. The empty stem makes the metadata name fall back to "Tovrel".
  const std::string noGeoid = GpxOf(SurveyResults(std::nullopt));
  EXPECT_NE(noGeoid.find("    <name>Tovrel</name>\n  </metadata>"), std::string::npos);
  EXPECT_EQ(noGeoid.find("<ele>"), std::string::npos);

  const auto points = Results({Feature("P", G::MultiPoint({Wgs84Vertex(35, 139), Wgs84Vertex(35.1, 139.1),
                                                            Wgs84Vertex(35.2, 139.2)}))});
  const std::string multi = GpxOf(points);
  // The members of a MultiPoint become separate waypoints, told apart by a number that starts at
  // 1.
  for (const char* name : {"<name>P#1</name>", "<name>P#2</name>", "<name>P#3</name>"}) {
    EXPECT_NE(multi.find(name), std::string::npos) << name;
  }
  // The first write of this test had a polygon and left the counter at 1. Each write sets it anew
  // and does not add to it, so a write without polygons brings it back to 0.
  EXPECT_EQ(GpxFormat::LastPolygonsAsTracks, 0);

  const auto lines = Results({Feature("M", G::MultiLine({{Wgs84Vertex(35, 139), Wgs84Vertex(35.1, 139.1)},
                                                         {Wgs84Vertex(36, 140), Wgs84Vertex(36.1, 140.1)}}))});
  const std::string track = GpxOf(lines);
  // First and last hit being the same means there is no second track; the segment check that
  // follows shows that there is one at all. The two lines become two segments of this track.
  EXPECT_EQ(track.find("<trk>"), track.rfind("<trk>"));
  EXPECT_NE(track.find("    </trkseg>\n    <trkseg>\n"), std::string::npos);

  // A line with a vertex lacking WGS84 values writes no track; nothing at all
  // is written.
  const auto broken = Results({Feature("B", G::Line({Wgs84Vertex(35, 139), UnconvertedVertex()}))});
  const GeoFileException e = GpxFailureOf([&] { GpxOf(broken); });
  EXPECT_EQ(e.Kind(), GeoFileErrorKind::NothingWritable);
  EXPECT_EQ(e.Detail(), "");
}

TEST(GpxWrite, ClosedAndElevation) {
  const Vertices open = OpenRing();
  // The three vertices of the open ring become four, with the first repeated as the last.
  EXPECT_EQ(GpxFormat::Closed(open).size(), 4u);
  EXPECT_EQ(GpxFormat::Closed(open).back(), open.front());
  const Vertices closed = GpxFormat::Closed(open);
  // A ring whose ends already match comes back unchanged, so closing twice does no harm.
  EXPECT_EQ(GpxFormat::Closed(closed), closed);
  // An empty ring has no first vertex to repeat and stays empty.
  EXPECT_TRUE(GpxFormat::Closed({}).empty());
  EXPECT_EQ(GpxFormat::Elevation(Wgs84Vertex(35, 139, 50.0, 36.5)), "<ele>13.500</ele>");
  // Unlike in KML, the ellipsoidal height alone is not used as a substitute; without a geoid
  // height the result is an empty string.
  EXPECT_EQ(GpxFormat::Elevation(Wgs84Vertex(35, 139, 50.0)), "");
  EXPECT_FALSE(GpxFormat::Waypoint(UnconvertedVertex(), "x", "").has_value());
  // An empty description writes no desc element, and the apostrophe of the name is escaped.
  EXPECT_EQ(GpxFormat::Waypoint(Wgs84Vertex(35, 139), "a'b", ""),
            "  <wpt lat=\"35.000000000\" lon=\"139.000000000\">\n    <name>a&apos;b</name>\n  </wpt>\n");
  // A track needs a segment of at least two vertices; a single one gives no value rather than an
  // empty trk element.
  EXPECT_FALSE(GpxFormat::Track({{Wgs84Vertex(35, 139)}}, "t", "").has_value());
}

TEST(GpxWrite, PolygonCountIsPerThread) {
  GpxOf(SurveyResults());
  std::int32_t seen = -1;
  // The new thread has its own counter, which starts at 0 whatever this thread has written. The
  // initial -1 of seen shows that the assignment really ran, and seen may be read only after the
  // join.
  std::thread other([&] { seen = GpxFormat::LastPolygonsAsTracks; });
  other.join();
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(GpxFormat::LastPolygonsAsTracks, 1);
}

// ---- Reading ---------------------------------------------------------------

std::string Gpx(const std::string& body) {
  // The namespace is the default one, so the elements of the body need no prefix.
  return "<?xml version=\"1.0\"?><gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">" + body + "</gpx>";
}

GeoFeatureSet ReadGpx(const std::string& doc) { return GpxFormat::Read(AsBytes(doc)); }

std::string TrackPoints(int n) {
  std::string s;
  // The latitudes run 35.0, 35.1 and so on. They differ only up to ten points, since 35.10 is the
  // same number as 35.1.
  for (int i = 0; i < n; ++i) s += "<trkpt lat=\"35." + std::to_string(i) + "\" lon=\"139\"/>";
  return s;
}

TEST(GpxRead, TrackOfTwoSegments) {
  const auto set = ReadGpx(Gpx("<trk><trkseg>" + TrackPoints(5) + "</trkseg><trkseg>" + TrackPoints(1) +
                               "</trkseg></trk>"));
  // The segment with one point becomes a Point and comes first, although it stands second in the
  // document. Default names number the features in the order of the result, so the point is TRK1
  // and the line TRK2.
  ASSERT_EQ(set.Features.size(), 2u);
  EXPECT_EQ(set.Features[0].Name, "TRK1");
  EXPECT_EQ(set.Features[0].Geometry.Kind, GeometryKind::Point);
  EXPECT_EQ(set.Features[1].Name, "TRK2");
  EXPECT_EQ(set.Features[1].Layer, "TRK2");
  ASSERT_EQ(set.Features[1].Geometry.Kind, GeometryKind::Line);
  EXPECT_EQ(set.Features[1].Geometry.Coordinates.size(), 5u);
  // Both segments count towards the track points: 5 + 1 = 6.
  EXPECT_EQ(set.Summary, "点 1・線 1（トラック点 6）");
  EXPECT_EQ(set.EncodingLabel, "UTF-8");
  EXPECT_FALSE(set.DeclaredRef.has_value());
}

TEST(GpxRead, WaypointsAndRoutes) {
  const auto set = ReadGpx(Gpx(
      "<wpt lat=\"35.6\" lon=\"139.7\"><ele>12.5</ele><desc><![CDATA[a<b]]></desc><cmt>c</cmt></wpt>"
      "<WPT lat=\"35\" lon=\"139\"><ELE>x</ELE><Name>N</Name></WPT>"
      "<rte><rtept lat=\"1\" lon=\"2\"/></rte>"
      "<rte><name>R</name><desc>rd</desc><rtept lat=\"1\" lon=\"2\"/><rtept lat=\"3\" lon=\"4\"/>"
      "<rtept lat=\"5\" lon=\"6\"/></rte>"
      "<trk><name>T</name><desc>d</desc><cmt>ignored</cmt><trkseg>" + TrackPoints(2) + "</trkseg></trk>"));
  ASSERT_EQ(set.Features.size(), 5u);
  const auto& w = set.Features[0];
  // The number in a default name is the position among all features, not among those of one type:
  // the unnamed route further down is the third feature and is called RTE3.
  EXPECT_EQ(w.Name, "WPT1");
  EXPECT_EQ(w.Layer, std::nullopt);
  EXPECT_EQ(w.Attributes, (geodata::AttributeMap{{"desc", "a<b"}, {"cmt", "c"}}));
  EXPECT_EQ(w.Geometry.Coordinates[0].Lat, 35.6);
  EXPECT_EQ(w.Geometry.Coordinates[0].Lon, 139.7);
  EXPECT_EQ(w.Geometry.Coordinates[0].Height, 12.5);
  // Element names match without regard to case: WPT, ELE and Name are all understood. The
  // unreadable elevation "x" costs only the height, not the waypoint.
  EXPECT_EQ(set.Features[1].Name, "N");
  EXPECT_FALSE(set.Features[1].Geometry.Coordinates[0].Height.has_value());
  EXPECT_EQ(set.Features[2].Name, "RTE3");
  // A route with a single point becomes a Point, as a track segment does.
  EXPECT_EQ(set.Features[2].Geometry.Kind, GeometryKind::Point);
  EXPECT_EQ(set.Features[3].Name, "R");
  EXPECT_EQ(set.Features[3].Layer, "R");
  EXPECT_EQ(set.Features[3].Attributes, (geodata::AttributeMap{{"desc", "rd"}}));
  EXPECT_EQ(set.Features[3].Geometry.Coordinates.size(), 3u);
  EXPECT_EQ(set.Features[4].Name, "T");
  // The cmt element is kept for waypoints but not for tracks.
  EXPECT_EQ(set.Features[4].Attributes, (geodata::AttributeMap{{"desc", "d"}}));
  // The points are the two waypoints and the short route, the lines are R and T. Only trkpt
  // elements count as track points, so the route points are not in the 2.
  EXPECT_EQ(set.Summary, "点 3・線 2（トラック点 2）");
}

TEST(GpxRead, SkippedPointsAndFailures) {
  const auto set = ReadGpx(Gpx("<wpt lat=\"35\" lon=\"139\"/><trk><trkseg><trkpt lat=\"abc\" lon=\"139\"/>"
                               "<trkpt lon=\"1\"/></trkseg></trk>"));
  EXPECT_EQ(set.Features.size(), 1u);
  // One point has a latitude that is not a number, the other has none; each counts once. The track
  // they leave empty gives no feature.
  EXPECT_EQ(set.SkippedCount, 2);
  EXPECT_EQ(set.Summary, "点 1");

  struct Case {
    std::string doc;
    GeoFileErrorKind kind;
    std::string messageStart;
  };
  // The first two cases differ in the declaration of the prefix: declared, the document parses but
  // holds no known element; undeclared, the parser itself stops.
  const Case cases[] = {
      // A prefixed name is not recognised, even when declared.
      {"<gpx xmlns:gpx=\"http://www.topografix.com/GPX/1/1\"><gpx:wpt lat=\"1\" lon=\"2\"/></gpx>",
       GeoFileErrorKind::NoPoints, "点データが1件も見つかりませんでした"},
      {"<gpx><g:wpt lat=\"1\" lon=\"2\"/></gpx>", GeoFileErrorKind::ParseFailed,
       "ファイルの解析に失敗しました: unbound prefix"},
      {"<gpx><wpt></gpx>", GeoFileErrorKind::ParseFailed, "ファイルの解析に失敗しました: mismatched tag"},
  };
  for (const Case& c : cases) {
    const GeoFileException e = GpxFailureOf([&] { ReadGpx(c.doc); });
    EXPECT_EQ(e.Kind(), c.kind) << c.doc;
    // Only the start is compared, which leaves open whatever the message adds after it.
    EXPECT_TRUE(std::string(e.what()).starts_with(c.messageStart)) << c.doc << ": " << e.what();
  }
}

}  // namespace
}  // namespace formats
