// GeoPackages made by GDAL's ogr2ogr read with the features GDAL was given.
// Skipped when ogr2ogr is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "formats/GeoPackageFormat.h"
#include "support/GpkgFixture.h"

namespace formats {
namespace gpkg_gdal_read_test {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFeatureSet;
using geodata::GeometryKind;
using geodata::Zone;

// The shell's lookup exits with 0 when it finds the program; its output is dropped to keep the
// test log clean.
bool HaveOgr2ogr() { return std::system("command -v ogr2ogr >/dev/null 2>&1") == 0; }

// ogr2ogr of the GeoJSON text into a GeoPackage; its bytes.
support::Bytes Convert(const testing::ScratchTmp& folder, const std::string& geojson, const std::string& srs) {
  // Both names are fixed, so use a new folder for each conversion; a second call would meet the
  // first one's output.
  const std::string in = folder.Path() + "/in.geojson";
  const std::string out = folder.Path() + "/out.gpkg";
  { std::ofstream(in) << geojson; }
  // The block above has closed the input, so ogr2ogr sees the whole text. -a_srs assigns the
  // reference without transforming, so the coordinates arrive with the numbers given in the
  // GeoJSON; -nln sets the table name that the tests expect as layer.
  const std::string command = "ogr2ogr -q -f GPKG '" + out + "' '" + in + "' -a_srs " + srs + " -nln layer1";
  // Throwing fails the test with the command in its message, instead of letting an absent output
  // be read as empty bytes.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ogr2ogr failed: " + command);
  std::ifstream file(out, std::ios::binary);
  return support::Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// One feature of each basic kind, with a text, a real and an integer property. Positions have the
// easting first, and the rings repeat their first point at the end, as GeoJSON requires.
const char* const kPlaneFeatures = R"({"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"name": "P1", "h": 1.5, "n": 7},
  "geometry": {"type": "Point", "coordinates": [-12000.5, 35000.25, 13.5]}},
 {"type": "Feature", "properties": {"name": "L1", "h": 2.0, "n": 8},
  "geometry": {"type": "LineString", "coordinates": [[-12000.5, 35000.25], [-11990.0, 35010.75]]}},
 {"type": "Feature", "properties": {"name": "A1", "h": 0.25, "n": -1},
  "geometry": {"type": "Polygon", "coordinates": [
    [[0, 0], [100, 0], [100, 100], [0, 100], [0, 0]],
    [[10, 10], [20, 10], [20, 20], [10, 10]]]}}
]})";

TEST(GpkgGdalRead, PlaneFeaturesWrittenByGdalReadAsGiven) {
  if (!HaveOgr2ogr()) GTEST_SKIP() << "ogr2ogr not installed";
  testing::ScratchTmp folder;
  // The note is static and outlives a read, so a leftover value shows that a successful read
  // clears it.
  GeoPackageFormat::LastReadNote = "stale";
  const GeoFeatureSet set = GeoPackageFormat::Read(Convert(folder, kPlaneFeatures, "EPSG:6677"));
  EXPECT_EQ(set.DeclaredRef, CoordRef(Datum::Jgd2011, Zone::Jp(9)));
  EXPECT_EQ(set.DeclaredRefSource, "gpkg_spatial_ref_sys（EPSG:6677）");
  EXPECT_EQ(GeoPackageFormat::LastReadNote, "");
  EXPECT_EQ(set.SkippedCount, 0);
  EXPECT_EQ(set.Summary, "1テーブル（layer1）/ 点 1・線 1・面 1");
  // The code below indexes features 0 to 2, so a wrong count has to end the test here.
  ASSERT_EQ(set.Features.size(), 3u);

  const auto& point = set.Features[0];
  EXPECT_EQ(point.Name, "P1");
  EXPECT_EQ(point.Layer, "layer1");
  ASSERT_EQ(point.Geometry.Kind, GeometryKind::Point);
  const auto& p = point.Geometry.Coordinates.front();
  // X is the northing in this plane system, so it takes the second GeoJSON number and Y the first.
  // The values have exact binary fractions and can be compared for equality.
  EXPECT_EQ(p.X, 35000.25);
  EXPECT_EQ(p.Y, -12000.5);
  EXPECT_EQ(p.Height, 13.5);
  // Find gives a null pointer for an absent key; the assertion guards the dereference on the next
  // line.
  ASSERT_NE(point.Attributes.Find("h"), nullptr);
  EXPECT_EQ(*point.Attributes.Find("h"), "1.5");
  EXPECT_EQ(*point.Attributes.Find("n"), "7");

  const auto& line = set.Features[1];
  EXPECT_EQ(line.Name, "L1");
  ASSERT_EQ(line.Geometry.Kind, GeometryKind::Line);
  ASSERT_EQ(line.Geometry.Coordinates.size(), 2u);
  EXPECT_EQ(line.Geometry.Coordinates[1].X, 35010.75);
  EXPECT_EQ(line.Geometry.Coordinates[1].Y, -11990.0);
  // Attributes are kept as texts, and 2.0 in its shortest form has no fraction: "2".
  EXPECT_EQ(*line.Attributes.Find("h"), "2");

  const auto& area = set.Features[2];
  EXPECT_EQ(area.Name, "A1");
  ASSERT_EQ(area.Geometry.Kind, GeometryKind::Polygon);
  const auto& rings = area.Geometry.Polygons.front();
  // The closing point is kept, so the square has 5 points and the triangular hole 4.
  EXPECT_EQ(rings.Outer.size(), 5u);
  ASSERT_EQ(rings.Holes.size(), 1u);
  EXPECT_EQ(rings.Holes[0].size(), 4u);
  // The second corner is [100, 0] in the input, which gives Y 100 and X 0. A reader that did not
  // swap the axes would give the opposite.
  EXPECT_EQ(rings.Outer[1].Y, 100.0);
  EXPECT_EQ(rings.Outer[1].X, 0.0);
  EXPECT_EQ(*area.Attributes.Find("n"), "-1");
}

// The counterpart for degrees: longitude comes first in the stored geometry, so Lat must take the
// second number of each pair.
TEST(GpkgGdalRead, GeographicFeaturesReadLatitudeAndLongitude) {
  if (!HaveOgr2ogr()) GTEST_SKIP() << "ogr2ogr not installed";
  testing::ScratchTmp folder;
  const GeoFeatureSet set = GeoPackageFormat::Read(Convert(folder, R"({"type": "FeatureCollection", "features": [
   {"type": "Feature", "properties": {"title": "東京"},
    "geometry": {"type": "MultiPoint", "coordinates": [[139.7, 35.6], [139.75, 35.65]]}}]})",
                                                           "EPSG:4326"));
  // A CoordRef made from a datum alone stands for geographic coordinates, with no plane zone.
  EXPECT_EQ(set.DeclaredRef, CoordRef(Datum::Wgs84));
  ASSERT_EQ(set.Features.size(), 1u);
  // There is no "name" property here; the title column supplies the feature's name.
  EXPECT_EQ(set.Features[0].Name, "東京");
  ASSERT_EQ(set.Features[0].Geometry.Kind, GeometryKind::MultiPoint);
  // The second point is used so that a reader repeating the first would be noticed.
  const auto& second = set.Features[0].Geometry.Coordinates[1];
  EXPECT_EQ(second.Lat, 35.65);
  EXPECT_EQ(second.Lon, 139.75);
}

}  // namespace gpkg_gdal_read_test
}  // namespace formats
