// KML, KMZ and GPX against GDAL, an independent reader and writer: what the
// writers produce opens in ogrinfo with the same features at the same
// coordinates, and what ogr2ogr writes reads back here the same. Skipped
// when GDAL's programs are not installed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/GpxFormat.h"
#include "formats/KmlFormat.h"
#include "formats/KmzFormat.h"
#include "formats/support/CommandOutcome.h"
#include "formats/support/ConvertedResults.h"
#include "support/scratch_folder.h"

namespace formats {
namespace {

using support::testing::ReadBytes;
using support::testing::ScratchFolder;
using support::testing::WriteBytes;
using namespace formats::testing;

// Checks the writers and readers against GDAL's command-line programs, with files in a scratch
// folder as the meeting point. One test writes KML, KMZ and GPX and compares the names, counts and
// coordinates that ogrinfo prints with the input. The other lets ogr2ogr turn GeoJSON into KML and
// GPX and reads those files back. Both begin by asking the shell whether the two programs start,
// and skip themselves if either does not. GeometryNumbers reduces the printed text to lists of
// numbers, which ExpectNear compares within a tolerance.
bool HaveOgr() { return std::system("ogrinfo --version >/dev/null 2>&1 && ogr2ogr --version >/dev/null 2>&1") == 0; }

// The numbers of every geometry line ogrinfo prints ("  POINT Z (...)",
// "  POLYGON ((...))", ...), in order.
std::vector<std::vector<double>> GeometryNumbers(const std::string& output) {
  std::vector<std::vector<double>> all;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // Geometry lines are indented by two spaces and have a parenthesis; everything else is passed
    // over.
    if (!line.starts_with("  ") || line.find('(') == std::string::npos) continue;
    const std::string head = line.substr(2, line.find('(') - 2);
    // Field lines look much the same: "  Name (String) = L" has the head "Name ", and its
    // lower-case letters rule it out. The head of a geometry, such as "POINT Z ", is all capitals
    // and passes.
    if (head.find_first_of("abcdefghijklmnopqrstuvwxyz=") != std::string::npos) continue;
    std::vector<double> numbers;
    // The scan starts at the first parenthesis and picks out numbers wherever they stand: "(139.7
    // 35.6 13.5)" gives 139.7, 35.6 and 13.5. The nesting of rings and parts is lost, so a polygon
    // becomes one flat list.
    for (std::size_t i = line.find('('); i < line.size();) {
      char* end = nullptr;
      const double v = std::strtod(line.c_str() + i, &end);
      // When strtod finds no number it leaves end at the start. The step by one character in the
      // other branch is what gets the loop past parentheses and commas.
      if (end != line.c_str() + i) {
        numbers.push_back(v);
        i = static_cast<std::size_t>(end - line.c_str());
      } else {
        ++i;
      }
    }
    all.push_back(numbers);
  }
  return all;
}

void ExpectNear(const std::vector<std::vector<double>>& actual, const std::vector<std::vector<double>>& expected,
                const std::string& context) {
  // The sizes are checked before the elements are indexed. A failed ASSERT leaves only this
  // function, and the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size()) << context;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(actual[i].size(), expected[i].size()) << context << " geometry " << i;
    // The writers give nine decimals of a degree, so the tolerance is one unit of the last place,
    // about a tenth of a millimetre on the ground.
    for (std::size_t k = 0; k < actual[i].size(); ++k) EXPECT_NEAR(actual[i][k], expected[i][k], 1e-9) << context;
  }
}

// ogrinfo opens the file without a warning or an error.
Outcome OgrInfo(const std::string& path) {
  // The path stands in single quotes for the shell, so it must not contain one itself.
  const Outcome o = RunCommand("ogrinfo -ro -al '" + path + "'");
  EXPECT_EQ(o.Exit, 0) << o.Output;
  // The program can report a problem and still exit with 0, so the text is searched as well.
  EXPECT_EQ(o.Output.find("ERROR"), std::string::npos) << o.Output;
  EXPECT_EQ(o.Output.find("Warning"), std::string::npos) << o.Output;
  return o;
}

// The Point "A&B" of the KML whole-file check, the Line and Polygon of the
// style check.
geodata::ConversionResultSet KmlChecks() {
  return Results({Feature("A&B", G::Point(Wgs84Vertex(35.6, 139.7, 50.0, 36.5))),
                  Feature("L", G::Line({Wgs84Vertex(35, 139), Wgs84Vertex(35.5, 139.5)})),
                  Feature("A", G::Polygon(OpenRing()))});
}

// Longitude comes before latitude, the reverse of the arguments of Wgs84Vertex. Only the point has
// a height, 50.0 - 36.5 = 13.5, and the ring of three vertices appears closed with four.
const std::vector<std::vector<double>> kKmlGeometries = {
    {139.7, 35.6, 13.5}, {139, 35, 139.5, 35.5}, {139, 35, 139.001, 35, 139, 35.001, 139, 35}};

TEST(KmlGpxGdal, OgrinfoReadsWhatIsWritten) {
  if (!HaveOgr()) GTEST_SKIP() << "ogrinfo not installed";
  ScratchFolder folder;
  geodata::FileWriteOptions options;
  options.SourceStem = "survey";
  const support::Bytes kml = KmlFormat::Write(KmlChecks(), options);
  const support::Bytes kmz = KmzFormat::Write(KmlChecks(), options);
  WriteBytes(folder / "a.kml", std::string(kml.begin(), kml.end()));
  WriteBytes(folder / "a.kmz", std::string(kmz.begin(), kmz.end()));

  // The /vsizip/ prefix lets GDAL open an entry inside an archive directly. The path names
  // doc.kml, so the entry written by KmzFormat must have exactly this name.
  for (const std::string& path : std::vector<std::string>{folder / "a.kml", "/vsizip/" + (folder / "a.kmz") + "/doc.kml"}) {
    const Outcome o = OgrInfo(path);
    EXPECT_NE(o.Output.find("Feature Count: 3"), std::string::npos) << o.Output;
    for (const char* name : {"Name (String) = A&B", "Name (String) = L", "Name (String) = A"}) {
      EXPECT_NE(o.Output.find(name), std::string::npos) << name << "\n" << o.Output;
    }
    ExpectNear(GeometryNumbers(o.Output), kKmlGeometries, path);
  }

  const auto survey = Results({Feature("A1", G::Polygon(OpenRing())),
                               Feature("W1", G::Point(Wgs84Vertex(35.6, 139.7, 50.0, 36.5)))});
  const support::Bytes gpx = GpxFormat::Write(survey, options);
  WriteBytes(folder / "a.gpx", std::string(gpx.begin(), gpx.end()));
  // The outcome is not needed here; the checks inside OgrInfo are the point of the call.
  OgrInfo(folder / "a.gpx");
  // GDAL presents a GPX file as separate layers by element type, so the waypoint and the track are
  // looked up one by one.
  for (const char* layer : {"waypoints", "tracks"}) {
    const Outcome one = RunCommand("ogrinfo -ro -q '" + (folder / "a.gpx") + "' " + layer);
    EXPECT_EQ(one.Exit, 0) << one.Output;
    if (std::string(layer) == "waypoints") {
      EXPECT_NE(one.Output.find("name (String) = W1"), std::string::npos) << one.Output;
      EXPECT_NE(one.Output.find("ele (Real) = 13.5"), std::string::npos) << one.Output;
      // The height arrives as the field ele and not as a third coordinate, so the geometry has two
      // numbers.
      ExpectNear(GeometryNumbers(one.Output), {{139.7, 35.6}}, layer);
    } else {
      EXPECT_NE(one.Output.find("name (String) = A1"), std::string::npos) << one.Output;
      // The polygon comes back as a line whose last vertex repeats the first.
      ExpectNear(GeometryNumbers(one.Output), {{139, 35, 139.001, 35, 139, 35.001, 139, 35}}, layer);
    }
    // A second run is needed because -q suppresses the feature count.
    const Outcome summary = RunCommand("ogrinfo -ro -so '" + (folder / "a.gpx") + "' " + layer);
    EXPECT_NE(summary.Output.find("Feature Count: 1"), std::string::npos) << summary.Output;
  }
}

TEST(KmlGpxGdal, WhatOgr2ogrWritesReadsBack) {
  if (!HaveOgr()) GTEST_SKIP() << "ogr2ogr not installed";
  ScratchFolder folder;
  WriteBytes(folder / "all.geojson",
             R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"道"},"geometry":{"type":"Point","coordinates":[139.7,35.6,12.5]}},
{"type":"Feature","properties":{"name":"L"},"geometry":{"type":"LineString","coordinates":[[139.0,35.0],[139.5,35.25]]}},
{"type":"Feature","properties":{"name":"A"},"geometry":{"type":"Polygon","coordinates":[[[139.0,35.0],[139.001,35.0],[139.0,35.001],[139.0,35.0]]]}}]})");
  // The GPX files are made from one kind of geometry each, since the driver chooses between
  // waypoints, routes and tracks by the geometry type of the layer.
  WriteBytes(folder / "p.geojson",
             R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"W"},"geometry":{"type":"Point","coordinates":[139.7,35.6]}}]})");
  WriteBytes(folder / "l.geojson",
             R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"T"},"geometry":{"type":"LineString","coordinates":[[139.0,35.0],[139.5,35.25]]}}]})");
  // Each conversion is an ASSERT: without its output file the reads below would have nothing to
  // work on.
  ASSERT_EQ(RunCommand("ogr2ogr -f KML '" + (folder / "o.kml") + "' '" + (folder / "all.geojson") + "'").Exit, 0);
  ASSERT_EQ(RunCommand("ogr2ogr -f GPX -nlt POINT '" + (folder / "p.gpx") + "' '" + (folder / "p.geojson") + "'").Exit, 0);
  // Lines are written as routes by default; the layer option makes a track of this one.
  ASSERT_EQ(RunCommand("ogr2ogr -f GPX -nlt LINESTRING -lco FORCE_GPX_TRACK=YES '" + (folder / "l.gpx") + "' '" +
                (folder / "l.geojson") + "'")
                .Exit,
            0);

  const auto kml = KmlFormat::Read(support::AsBytes(ReadBytes(folder / "o.kml")));
  ASSERT_EQ(kml.Features.size(), 3u);
  EXPECT_EQ(kml.Features[0].Name, "道");
  EXPECT_EQ(kml.Features[0].Layer, "all");  // ogr2ogr's Folder, named after the layer
  const auto& p = kml.Features[0].Geometry.Coordinates.at(0);
  // These comparisons are exact: the decimals in the text must come back as the very doubles of
  // the literals.
  EXPECT_EQ(p.Lon, 139.7);
  EXPECT_EQ(p.Lat, 35.6);
  EXPECT_EQ(p.Height, 12.5);
  EXPECT_EQ(kml.Features[1].Name, "L");
  ASSERT_EQ(kml.Features[1].Geometry.Kind, geodata::GeometryKind::Line);
  EXPECT_EQ(kml.Features[1].Geometry.Coordinates.at(1).Lat, 35.25);
  EXPECT_EQ(kml.Features[2].Name, "A");
  ASSERT_EQ(kml.Features[2].Geometry.Kind, geodata::GeometryKind::Polygon);
  const auto& ring = kml.Features[2].Geometry.Polygons.at(0).Outer;
  // The closing vertex in the file is kept, so a triangle has four.
  ASSERT_EQ(ring.size(), 4u);
  EXPECT_EQ(ring[1].Lon, 139.001);
  EXPECT_EQ(ring[2].Lat, 35.001);

  const auto waypoints = GpxFormat::Read(support::AsBytes(ReadBytes(folder / "p.gpx")));
  ASSERT_EQ(waypoints.Features.size(), 1u);
  EXPECT_EQ(waypoints.Features[0].Name, "W");
  EXPECT_EQ(waypoints.Features[0].Geometry.Coordinates.at(0).Lat, 35.6);
  EXPECT_EQ(waypoints.Features[0].Geometry.Coordinates.at(0).Lon, 139.7);
  const auto track = GpxFormat::Read(support::AsBytes(ReadBytes(folder / "l.gpx")));
  ASSERT_EQ(track.Features.size(), 1u);
  EXPECT_EQ(track.Features[0].Name, "T");
  ASSERT_EQ(track.Features[0].Geometry.Kind, geodata::GeometryKind::Line);
  EXPECT_EQ(track.Features[0].Geometry.Coordinates.at(1).Lon, 139.5);
  // The count of track points appears only for trkpt elements, so it also shows that the line was
  // read as a track and not as a route.
  EXPECT_EQ(track.Summary, "線 1（トラック点 2）");
}

}  // namespace
}  // namespace formats
