// J-LandXML writing: the document line by line, the summary, references,
// refusals, and reading back what was written.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/GeoFileIO.h"
#include "formats/LandXmlFormat.h"
#include "formats/support/Failure.h"
#include "formats/support/LandXmlResults.h"
#include "geodata/CrsWkt.h"
#include "geodata/GeoFileException.h"
#include "../support/scratch_folder.h"

namespace formats {
namespace landxml_write_test {

using geodata::ConversionResultSet;
using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFeatureRecord;
using geodata::GeoFeatureSet;
using geodata::GeoFileErrorKind;
using geodata::GeometryKind;
using geodata::Zone;
using support::AsBytes;
using namespace formats::testing;

// Runs the writer on the calling thread and hands its bytes back as text, so a test can look at
// LastWriteSummary right after the call. An empty SourceStem becomes "sample", the text that
// WholeDocument expects in the Application element's desc; a stem set by the caller is kept.
std::string WriteText(const ConversionResultSet& results, geodata::FileWriteOptions options = {}) {
  if (options.SourceStem.empty()) options.SourceStem = "sample";
  const support::Bytes bytes = LandXmlFormat::Write(results, options);
  return std::string(bytes.begin(), bytes.end());
}

// Splits at line feeds. The final "\n" adds no empty last entry, so the number of entries equals
// the number of lines written, and a carriage return would stay visible at the end of its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line without its desc attribute (the conversion annotations).
std::string WithoutDesc(std::string line) {
  // The searched text is seven characters long, so at + 7 is the first character of the value and
  // the next quote closes it. The erased range runs from the leading space through that quote:
  // <PlanFeature name="P" desc="x"> becomes <PlanFeature name="P">. A line without the attribute
  // comes back unchanged.
  const std::size_t at = line.find(" desc=\"");
  if (at != std::string::npos) line.erase(at, line.find('"', at + 7) + 1 - at);
  return line;
}

// Both arguments are finished coordinate text, northing then easting with four decimals, so the
// tests also pin the number format.
std::string Segment(const std::string& a, const std::string& b) {
  return "<Line><Start>" + a + "</Start><End>" + b + "</End></Line>";
}

// Corners of a square with 20 m sides, in the order the ring visits them. Two tests share them, so
// a change here moves the expected lines of both.
const std::string kA = "-35100.0000 -6600.0000", kB = "-35100.0000 -6580.0000", kC = "-35080.0000 -6580.0000",
                  kD = "-35080.0000 -6600.0000";

TEST(LandXmlWrite, WholeDocument) {
  // Clears what an earlier test on this thread may have left, so the summary compared at the end
  // must come from this write.
  LandXmlFormat::LastWriteSummary.reset();
  const std::string text = WriteText(LandXmlWriteResults());
  ASSERT_FALSE(text.starts_with("\xEF\xBB\xBF"));
  EXPECT_EQ(text.find('\r'), std::string::npos);
  ASSERT_TRUE(text.ends_with("</LandXML>\n"));
  const std::vector<std::string> lines = Lines(text);
  // A ring becomes one Line per side, the last one running back to the first corner: four for P,
  // three for its hole, which gets a PlanFeature of its own. Q has no height and therefore two
  // numbers instead of three.
  const std::vector<std::string> expected = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      "<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\" version=\"1.2\" language=\"Japanese\">",
      "<Units><Metric areaUnit=\"squareMeter\" linearUnit=\"meter\" volumeUnit=\"cubicMeter\" "
      "temperatureUnit=\"celsius\" pressureUnit=\"HPA\" angularUnit=\"decimal degrees\" "
      "directionUnit=\"decimal degrees\"/></Units>",
      "<CoordinateSystem name=\"JGD2011 / Japan Plane Rectangular CS IX\" horizontalDatum=\"JGD2011\" "
      "epsgCode=\"6677\"/>",
      "<Application name=\"Tovrel\" desc=\"sample\"/>",
      "<CgPoints>",
      "<CgPoint name=\"A&amp;B\" desc=\"JGD2011 / 9系=X=-35012.345, Y=-6598.765; CCQ=8/8\">"
      "-35012.3450 -6598.7650 12.346</CgPoint>",
      "<CgPoint name=\"Q\" desc=\"JGD2011 / 9系=X=-35020.000, Y=-6590.000; CCQ=-/-（補正なし）\">"
      "-35020.0000 -6590.0000</CgPoint>",
      "<CgPoint name=\"M#1\">-35030.0000 -6580.0000</CgPoint>",
      "<CgPoint name=\"M#2\">-35031.0000 -6581.0000</CgPoint>",
      "</CgPoints>",
      "<PlanFeatures>",
      "<PlanFeature name=\"P\"><CoordGeom>",
      Segment(kA, kB),
      Segment(kB, kC),
      Segment(kC, kD),
      Segment(kD, kA),
      "</CoordGeom></PlanFeature>",
      "<PlanFeature name=\"P(穴1)\"><CoordGeom>",
      Segment("-35095.0000 -6595.0000", "-35095.0000 -6590.0000"),
      Segment("-35095.0000 -6590.0000", "-35090.0000 -6590.0000"),
      Segment("-35090.0000 -6590.0000", "-35095.0000 -6595.0000"),
      "</CoordGeom></PlanFeature>",
      "<PlanFeature name=\"R(1)\"><CoordGeom>",
      Segment("-35200.0000 -6700.0000", "-35190.0000 -6690.0000"),
      "</CoordGeom></PlanFeature>",
      "</PlanFeatures>",
      "</LandXML>",
  };
  // Must stop the test on a mismatch, because the loop below indexes expected with positions taken
  // from lines.
  ASSERT_EQ(lines.size(), expected.size()) << text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The space after the name keeps the enclosing <PlanFeatures> line out. For the PlanFeature
    // lines the desc is cut before the comparison and then checked just for how it begins; the
    // other lines must match in full, desc included.
    const bool planStart = lines[i].starts_with("<PlanFeature ");
    EXPECT_EQ(planStart ? WithoutDesc(lines[i]) : lines[i], expected[i]) << "line " << i + 1;
    if (planStart) {
      EXPECT_NE(lines[i].find(" desc=\"幾何="), std::string::npos) << lines[i];
    }
  }
  // The first number matches the four CgPoint lines and the third the two rings, so a hole is
  // counted like an outline.
  EXPECT_EQ(LandXmlFormat::LastWriteSummary, (LandXmlWriteSummary{4, 1, 2, 1, 1}));
}

// The ring holds five vertices, the last repeating the first. The writer must not turn that repeat
// into a fifth side of zero length.
TEST(LandXmlWrite, RingStoredClosedGivesTheSameSegments) {
  ConversionResultSet results;
  results.OutputRefs = {kJgd2011Plane9};
  results.Features = std::vector<geodata::ConvertedFeature>{
      Feature("P", G::Polygon({LandXmlVertex(-35100, -6600), LandXmlVertex(-35100, -6580),
                               LandXmlVertex(-35080, -6580), LandXmlVertex(-35080, -6600),
                               LandXmlVertex(-35100, -6600)}))};
  const std::vector<std::string> lines = Lines(WriteText(results));
  // Five lines come before <PlanFeature> (declaration, root, units, reference, application), then
  // <PlanFeatures> and the feature's own opening line, so the sides start at index 7. This holds
  // because no CgPoints block is written when there are no points.
  const std::vector<std::string> segments(lines.begin() + 7, lines.begin() + 11);
  EXPECT_EQ(segments, (std::vector<std::string>{Segment(kA, kB), Segment(kB, kC), Segment(kC, kD), Segment(kD, kA)}));
  EXPECT_EQ(lines[11], "</CoordGeom></PlanFeature>");
  EXPECT_EQ(LandXmlFormat::LastWriteSummary, (LandXmlWriteSummary{0, 0, 1, 0, 0}));
}

TEST(LandXmlWrite, GeographicTargetWritesLatitudeFirst) {
  const CoordRef jgd2011(Datum::Jgd2011);
  geodata::ConvertedPoint p = LandXmlVertex(0, 0);
  // Replaces the whole value, so nothing of the plane coordinates the helper filled in remains
  // beside the latitude and longitude.
  p.Values[0] = geodata::CoordinateValue(jgd2011);
  p.Values[0]->Latitude = 35.1234567891;
  p.Values[0]->Longitude = 139.5;
  p.Values[0]->EllipsoidalHeight = 50.0;
  // No orthometric height is set here, so the writer has to derive it: 50.0 - 36.75 = 13.25,
  // written as 13.250.
  p.Values[0]->GeoidHeight = 36.75;
  ConversionResultSet results;
  results.OutputRefs = {jgd2011};
  results.Features = std::vector<geodata::ConvertedFeature>{Feature("G", G::Point(p))};
  const std::vector<std::string> lines = Lines(WriteText(results));
  EXPECT_EQ(lines[3], "<CoordinateSystem name=\"" + geodata::CrsWkt::Name(jgd2011) +
                          "\" horizontalDatum=\"JGD2011\" epsgCode=\"6668\"/>");
  // Degrees carry nine decimals, so 35.1234567891 loses its last digit, while the height keeps
  // three.
  EXPECT_TRUE(lines[6].ends_with(">35.123456789 139.500000000 13.250</CgPoint>")) << lines[6];
}

// When the reference has no EPSG code, the epsgCode attribute is left out altogether instead of
// being written empty.
TEST(LandXmlWrite, ReferenceWithoutEpsgCode) {
  const CoordRef jgd2024b9(Datum::Jgd2024B, Zone::Jp(9));
  ConversionResultSet results;
  results.OutputRefs = {jgd2024b9};
  results.Features =
      std::vector<geodata::ConvertedFeature>{Feature("a", G::Point(PlaneVertex(1, 2, std::nullopt, std::nullopt, 9, jgd2024b9)))};
  const std::vector<std::string> lines = Lines(WriteText(results));
  EXPECT_EQ(lines[3], "<CoordinateSystem name=\"" + geodata::CrsWkt::Name(jgd2024b9) + "\" horizontalDatum=\"" +
                          geodata::CrsWkt::DatumNames(Datum::Jgd2024B).first + "\"/>");
}

TEST(LandXmlWrite, AlwaysUtf8AndHalvesAwayFromZero) {
  ConversionResultSet results = LandXmlWriteResults();
  // 12.0625 is exact in binary, so it is a real tie at three decimals: away from zero gives
  // 12.063, while rounding half to even would give 12.062.
  results.Features[0].Geometry.Coordinates[0].Values[0]->PassedOrthometricHeight = 12.0625;
  results.Features[0].Source.Name = "点'1";
  geodata::FileWriteOptions options;
  // Asks for another encoding on purpose. The names below must still come out as the same UTF-8
  // text as the literals in this test.
  options.Encoding = support::TextEncodings::Cp932();
  options.EncodingLabel = "Shift_JIS";
  options.SourceStem = "<測量>";
  const std::vector<std::string> lines = Lines(WriteText(results, options));
  EXPECT_EQ(lines[4], "<Application name=\"Tovrel\" desc=\"&lt;測量&gt;\"/>");
  // The apostrophe stays as it is, since the attribute is enclosed in double quotes; the angle
  // brackets of the stem above do need escaping.
  EXPECT_TRUE(lines[6].starts_with("<CgPoint name=\"点'1\" desc=")) << lines[6];
  EXPECT_TRUE(lines[6].ends_with(">-35012.3450 -6598.7650 12.063</CgPoint>")) << lines[6];
}

TEST(LandXmlWrite, Failures) {
  // The zone is picked per vertex here, and the two points lie in zones 9 and 10. One
  // CoordinateSystem element cannot describe both, so the write is refused and the message lists
  // the zones met.
  ConversionResultSet autoZone;
  autoZone.OutputRefs = {CoordRef(Datum::Jgd2011, Zone::JpAuto)};
  autoZone.Features = std::vector<geodata::ConvertedFeature>{
      Feature("a", G::Point(PlaneVertex(1, 2))),
      Feature("b", G::Point(PlaneVertex(3, 4, std::nullopt, std::nullopt, 10)))};
  EXPECT_EQ(std::string(FailureOf([&] { WriteText(autoZone); }).what()),
            "ファイルの解析に失敗しました: LandXML は 1 ファイル 1 座標参照系です。系を固定してください（頂点ごとに系が変わる: "
            "[9, 10]）");

  ConversionResultSet noOutput = LandXmlWriteResults();
  noOutput.OutputRefs.clear();
  EXPECT_EQ(std::string(FailureOf([&] { WriteText(noOutput); }).what()),
            "ファイルの解析に失敗しました: 出力座標系が指定されていません");

  // Neither feature can be written: the point has no converted vertex, and a line of one vertex
  // has no segment. Each is passed over by itself; the error arises because nothing is left.
  ConversionResultSet nothing;
  nothing.OutputRefs = {kJgd2011Plane9};
  geodata::ConvertedFeature failed = Feature("f", G::Point(UnconvertedVertex()));
  failed.FailedVertexCount = 1;
  geodata::ConvertedFeature lonely = Feature("l", G::Line({LandXmlVertex(1, 2)}));
  nothing.Features = std::vector<geodata::ConvertedFeature>{failed, lonely};
  const auto e = FailureOf([&] { WriteText(nothing); });
  EXPECT_EQ(e.Kind(), GeoFileErrorKind::NothingWritable);
  EXPECT_EQ(std::string(e.what()),
            "書き出せる地物（点・線・面）が1件もありませんでした（全頂点の変換に失敗した地物は書き出しません）");
}

// The counterpart of the refusal above: with every vertex in zone 10 the automatic zone resolves
// to that one, and the header carries its name and code 6678.
TEST(LandXmlWrite, AutoZoneOfOneZoneIsNamed) {
  ConversionResultSet results;
  results.OutputRefs = {CoordRef(Datum::Jgd2011, Zone::JpAuto)};
  results.Features = std::vector<geodata::ConvertedFeature>{Feature("a", G::Point(PlaneVertex(1, 2, std::nullopt, std::nullopt, 10)))};
  const std::vector<std::string> lines = Lines(WriteText(results));
  EXPECT_EQ(lines[3],
            "<CoordinateSystem name=\"JGD2011 / Japan Plane Rectangular CS X\" horizontalDatum=\"JGD2011\" "
            "epsgCode=\"6678\"/>");
}

TEST(LandXmlWrite, ReadsBack) {
  const std::string text = WriteText(LandXmlWriteResults());
  const GeoFeatureSet set = LandXmlFormat::Read(AsBytes(text));
  // Stops the test when no reference was recognised, since the next line dereferences it.
  ASSERT_TRUE(set.DeclaredRef.has_value());
  EXPECT_EQ(set.DeclaredRef->Id(), "jgd2011|jp:9");
  std::vector<std::string> names;
  std::vector<GeometryKind> kinds;
  std::vector<std::size_t> sizes;
  set.Features.ForEach([&](const GeoFeatureRecord& f) {
    names.push_back(f.Name);
    kinds.push_back(f.Geometry.Kind);
    // Polygons are measured by their outer ring. It comes back open, so P's four sides give 4
    // vertices, not 5.
    sizes.push_back(f.Geometry.Kind == GeometryKind::Polygon ? f.Geometry.Polygons.at(0).Outer.size()
                                                             : f.Geometry.Coordinates.size());
  });
  // The round trip does not restore the structure: the hole returns as a separate polygon and the
  // M points as two features, which makes seven in all.
  EXPECT_EQ(names, (std::vector<std::string>{"A&B", "Q", "M#1", "M#2", "P", "P(穴1)", "R(1)"}));
  EXPECT_EQ(kinds, (std::vector<GeometryKind>{GeometryKind::Point, GeometryKind::Point, GeometryKind::Point,
                                               GeometryKind::Point, GeometryKind::Polygon, GeometryKind::Polygon,
                                               GeometryKind::Line}));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 1, 1, 1, 4, 3, 2}));
  const auto& ab = set.Features[0].Geometry.Coordinates[0];
  // Exact comparison works because the four written decimals hold the whole value, and parsing
  // them gives the same double as the literal. The height is compared with its written, rounded
  // form.
  EXPECT_EQ(ab.X, -35012.345);
  EXPECT_EQ(ab.Y, -6598.765);
  EXPECT_EQ(ab.Height, 12.346);
  EXPECT_EQ(set.Features[3].Geometry.Coordinates[0].X, -35031.0);
  EXPECT_EQ(set.Summary, "点 4・線 1・面 2（CoordinateSystem: JGD2011 / 9系）");
}

TEST(LandXmlWrite, ForbiddenCharactersBecomeReplacements) {
  ConversionResultSet results = LandXmlWriteResults();
  // U+0001 is not allowed in XML 1.0, not even as a character reference, so the writer substitutes
  // U+FFFD. The literal is split because "\x01b" would be read as the single character 0x1B.
  results.Features[0].Source.Name = std::string("a\x01" "b", 3);
  const std::string text = WriteText(results);
  EXPECT_NE(text.find("<CgPoint name=\"a\xEF\xBF\xBD" "b\""), std::string::npos);
  EXPECT_EQ(LandXmlFormat::Read(AsBytes(text)).Features[0].Name, "a\xEF\xBF\xBD" "b");
  // The skip leaves the test at this point, so the checks that need no outside tool have to stay
  // above it.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  support::testing::ScratchFolder folder;
  const std::string path = folder.Path() + "/written.xml";
  support::testing::WriteBytes(path, text);
  EXPECT_EQ(std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()), 0);
}

TEST(LandXmlWrite, ReachedThroughGeoFileIO) {
  geodata::FileWriteOptions options;
  options.SourceStem = "sample";
  const support::Bytes bytes = GeoFileIO::Write(LandXmlWriteResults(), geodata::GeoFileFormat::Landxml, options);
  const std::string text(bytes.begin(), bytes.end());
  // Equality depends on the stem: WriteText fills in "sample" by itself, so the options passed to
  // GeoFileIO must name the same one.
  EXPECT_EQ(text, WriteText(LandXmlWriteResults()));
  EXPECT_EQ(GeoFileIO::Read(AsBytes(text), geodata::GeoFileFormat::Landxml).Features.size(), 7u);
}

TEST(LandXmlWrite, NotesAndSummariesArePerThread) {
  // Each thread reads a document without a known reference and writes the
  // same results; this thread's own read and write stay as they were.
  LandXmlFormat::Read(AsBytes("<LandXML><CoordinateSystem name=\"JGD2011 9系\"/><CgPoint>1 2</CgPoint></LandXML>"));
  LandXmlFormat::LastWriteSummary.reset();
  // Sized before the threads start, so each thread writes to its own element and no lock is
  // needed.
  std::vector<std::string> notes(2);
  std::vector<std::optional<LandXmlWriteSummary>> summaries(2);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 2; ++t) {
    threads.emplace_back([t, &notes, &summaries] {
      LandXmlFormat::Read(AsBytes("<LandXML><CgPoint>1 2</CgPoint></LandXML>"));
      // Copied inside the thread, because its note and summary cannot be reached from the thread
      // that does the comparing.
      notes[t] = LandXmlFormat::LastReadNote;
      LandXmlFormat::Write(LandXmlWriteResults(), {});
      summaries[t] = LandXmlFormat::LastWriteSummary;
    });
  }
  // Both threads must have finished before their slots are read below.
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < 2; ++t) {
    EXPECT_EQ(notes[t], "<CoordinateSystem> から座標系を判定できません。入力座標系を選んでください");
    EXPECT_EQ(summaries[t], (LandXmlWriteSummary{4, 1, 2, 1, 1}));
  }
  EXPECT_EQ(LandXmlFormat::LastReadNote, "");
  // This thread has written nothing since the reset, so a value here would have come from one of
  // the other threads.
  EXPECT_FALSE(LandXmlFormat::LastWriteSummary.has_value());
}

}  // namespace landxml_write_test
}  // namespace formats
