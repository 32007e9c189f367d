/*
 * Checks how CSV bytes become point records and how the field texts of those records then become
 * coordinates. CsvFormat::Read decodes the bytes and keeps only the texts; ResolveCoordinates is a
 * separate step that takes headers, records, chosen column names and a coordinate reference, and
 * fills in names and values. The resolving tests build their records by hand through Row, so they
 * do not depend on Read. The reference decides whether a pair is read as latitude and longitude or
 * as X and Y.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "formats/CsvFormat.h"
#include "geodata/GeoFileException.h"

namespace formats {
namespace {

using support::AsBytes;
using geodata::CoordRef;
using geodata::Datum;
using geodata::DmsSubFormat;
using geodata::GeoFileException;
using geodata::GeoPointRecord;
using geodata::Zone;
using Fields = std::vector<std::string>;

const CoordRef kGeographic{Datum::Jgd2011, Zone::Geographic};
const CoordRef kPlane9{Datum::Jgd2011, Zone::Jp(9)};

// Fills in SourceFields alone, the state Read leaves a record in, so every name or value found
// later must come from resolving.
GeoPointRecord Row(Fields fields) {
  GeoPointRecord r;
  r.SourceFields = std::move(fields);
  return r;
}

// Returns the message so that one comparison covers both the failure and its text. A read that
// succeeds gives "(no error)", which matches no expected message; an exception of another type
// passes through and fails the test.
std::string ReadError(std::string_view bytes) {
  try {
    (void)CsvFormat::Read(AsBytes(bytes));
  } catch (const GeoFileException& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(CsvRead, RowsBecomePointRecordsWithTheirFieldsOnly) {
  std::string text = "a,b,c,d,e\n";
  for (int i = 0; i < 120; ++i) text += std::to_string(i) + ",35,139,10,x\n";
  const geodata::GeoFeatureSet set = CsvFormat::Read(AsBytes(text));
  EXPECT_EQ(set.Summary, "5列, 120行");
  EXPECT_EQ(set.Headers, (Fields{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(set.EncodingLabel, "UTF-8");
  ASSERT_EQ(set.Features.size(), 120u);
  const auto points = set.Points();
  ASSERT_EQ(points.size(), 120u);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const GeoPointRecord& p = points[i];
    EXPECT_EQ(*p.SourceFields, (Fields{std::to_string(i), "35", "139", "10", "x"}));
    EXPECT_EQ(p.Name, "");
    EXPECT_FALSE(p.Lat || p.Lon || p.X || p.Y || p.Height);
    EXPECT_EQ(set.Features[i].Geometry.Kind, geodata::GeometryKind::Point);
  }
}

TEST(CsvRead, HeaderOnlyFileHasNoFeatures) {
  // Blank lines count neither as the header nor as rows: two come before h1,h2 and one holding a
  // single space comes after it.
  const auto set = CsvFormat::Read(AsBytes("\n\nh1,h2\n \n"));
  EXPECT_TRUE(set.Features.empty());
  EXPECT_EQ(set.Summary, "2列, 0行");
}

TEST(CsvRead, EmptyOrUndecodableBytesFail) {
  EXPECT_EQ(ReadError(""), "ファイルの解析に失敗しました: CSVファイルが空です");
  EXPECT_EQ(ReadError("\r\n \t\n\n"), "ファイルの解析に失敗しました: CSVファイルが空です");
  // 0x81 cannot start a UTF-8 character, and in Shift_JIS it is a lead byte that needs a second
  // one, so at the end of the input it fits neither encoding.
  EXPECT_EQ(ReadError(std::string("a,b\n") + '\x81'),
            "ファイルの文字コードを判別できませんでした（UTF-8 / Shift-JIS 以外）");
}

TEST(CsvRead, EncodingLabels) {
  // 点名,緯度 / P1,35 in Shift_JIS.
  const std::string sjis = "\x93\x5f\x96\xbc,\x88\xdc\x93\x78\nP1,35";
  const auto set = CsvFormat::Read(AsBytes(sjis));
  EXPECT_EQ(set.EncodingLabel, "Shift-JIS");
  EXPECT_EQ(set.Headers, (Fields{"点名", "緯度"}));
  const auto bom = CsvFormat::Read(AsBytes("\xEF\xBB\xBFh\n1"));
  EXPECT_EQ(bom.EncodingLabel, "UTF-8 (BOM あり)");
  EXPECT_EQ(bom.Headers, (Fields{"h"}));
}

TEST(CsvRead, RecordsShareTheirFieldsWithResolvedRecords) {
  const auto set = CsvFormat::Read(AsBytes("lat,lon\n35,139"));
  const auto points = set.Points();
  const auto resolved =
      CsvFormat::ResolveCoordinates(set.Headers, points, {.North = "lat", .East = "lon"}, kGeographic);
  ASSERT_EQ(resolved.Records.size(), 1u);
  // Compares addresses, not contents: resolving must hand on the same field list instead of
  // copying it for each record.
  EXPECT_EQ(resolved.Records[0].SourceFields.Pointer(), set.Features[0].Geometry.Coordinates[0].SourceFields.Pointer());
}

TEST(CsvFormat, AutoDetectNameColumnAndIndex) {
  EXPECT_EQ(CsvFormat::AutoDetectNameColumn({"notes", "name"}), "notes");
  EXPECT_EQ(CsvFormat::AutoDetectNameColumn({"X", "Y"}), "");
  EXPECT_EQ(CsvFormat::AutoDetectNameColumn({"lat", "点名"}), "点名");
  EXPECT_EQ(CsvFormat::AutoDetectNameColumn({"lat", "Point ID"}), "Point ID");
  // A repeated header gives its first position, case matters, and an empty name is looked up like
  // any other.
  EXPECT_EQ(CsvFormat::Index({"a", "b", "a"}, "a"), 0u);
  EXPECT_EQ(CsvFormat::Index({"a", "b"}, "B"), std::nullopt);
  EXPECT_EQ(CsvFormat::Index({"a", ""}, ""), 1u);
  EXPECT_EQ(CsvFormat::Index({"a"}, ""), std::nullopt);
}

const Fields kHeaders = {"点名", "lat", "lon", "h"};

// Fixes the column names to those in kHeaders, so a test varies little more than rows, reference
// and angle format. With the default headers the empty mesh name matches no column, so no mesh
// code is read.
CsvResolved Resolve(std::vector<GeoPointRecord> rows, const CoordRef& ref, std::string_view angle = "DD",
                    const Fields& headers = kHeaders, std::string_view mesh = "", bool centre = true) {
  const CsvColumns columns{.North = "lat",
                           .East = "lon",
                           .Height = "h",
                           .Name = "点名",
                           .MeshCode = std::string(mesh),
                           .MeshCentre = centre,
                           .AngleFormat = std::string(angle)};
  return CsvFormat::ResolveCoordinates(headers, rows, columns, ref);
}

TEST(CsvResolve, AngleTextsOnGeographicInput) {
  const auto r = Resolve({Row({"P1", "35 39 29.16", "139 44 29.04"})}, kGeographic, "DMS");
  EXPECT_EQ(r.DetectedFormat, DmsSubFormat::Spaced);
  ASSERT_TRUE(r.Records[0].Lat && r.Records[0].Lon);
  // 35 + 39/60 + 29.16/3600 = 35.6581, and 139 + 44/60 + 29.04/3600 = 139.7414.
  EXPECT_NEAR(*r.Records[0].Lat, 35.6581, 1e-9);
  EXPECT_NEAR(*r.Records[0].Lon, 139.7414, 1e-9);
  EXPECT_FALSE(r.Records[0].X || r.Records[0].Y);
}

TEST(CsvResolve, DetectedFormIsTakenFromTheFirstNonEmptyNorthField) {
  // P1's blank north field is passed over, so P2's 353929.16, read as 35 39 29.16, sets the form
  // to Compact. P3's symbols come too late to change it.
  const auto r = Resolve({Row({"P1", " ", "x"}), Row({"P2", "353929.16", "1394429.04"}), Row({"P3", "35°39'", "1"})},
                         kGeographic, "DMS");
  EXPECT_EQ(r.DetectedFormat, DmsSubFormat::Compact);
  EXPECT_FALSE(r.Records[0].Lat.has_value());
  ASSERT_TRUE(r.Records[1].Lat.has_value());
  EXPECT_NEAR(*r.Records[1].Lat, 35.6581, 1e-9);
  // Not "DMS": spaced texts are no numbers and the form stays Spaced.
  const auto dd = Resolve({Row({"P1", "353929.16", "1394429.04"})}, kGeographic, "dms");
  EXPECT_EQ(dd.DetectedFormat, DmsSubFormat::Spaced);
  EXPECT_FALSE(dd.Records[0].Lat.has_value());  // 353929.16 is no valid latitude
}

TEST(CsvResolve, AngleTextsAreNoNumbersOnPlaneInput) {
  const auto r = Resolve({Row({"P1", "35 39 29.16", "139 44 29.04"})}, kPlane9, "DMS");
  EXPECT_FALSE(r.Records[0].X.has_value());
  EXPECT_FALSE(r.Records[0].Y.has_value());
  EXPECT_EQ(r.DetectedFormat, DmsSubFormat::Spaced);
}

TEST(CsvResolve, PlaneValuesAndHeight) {
  const auto r = Resolve({Row({"P1", "-35000.5", "5000.25", "12.5"})}, kPlane9);
  const GeoPointRecord& p = r.Records[0];
  EXPECT_EQ(p.X, -35000.5);
  EXPECT_EQ(p.Y, 5000.25);
  EXPECT_EQ(p.Height, 12.5);
  EXPECT_FALSE(p.Lat || p.Lon);
  EXPECT_EQ(p.Name, "P1");
}

TEST(CsvResolve, NonFiniteAndUnparsableValuesAreAbsent) {
  const auto r = Resolve({Row({"P1", "nan", "5000", "inf"}), Row({"P2", " 1", "2", "x"})}, kPlane9);
  EXPECT_FALSE(r.Records[0].X.has_value());
  // Plane values are dropped one by one: the nan in X leaves Y in place, unlike an out-of-range
  // geographic pair.
  EXPECT_EQ(r.Records[0].Y, 5000.0);
  EXPECT_FALSE(r.Records[0].Height.has_value());
  EXPECT_FALSE(r.Records[1].X.has_value());  // Read trims fields; strict numbers take no blanks
  EXPECT_FALSE(r.Records[1].Height.has_value());
}

TEST(CsvResolve, OutOfRangeGeographicPairIsDropped) {
  const auto r = Resolve({Row({"P1", "95", "139"})}, kGeographic);
  // 95 lies beyond 90 degrees, and the longitude goes with it although 139 is valid by itself.
  EXPECT_FALSE(r.Records[0].Lat || r.Records[0].Lon);
  EXPECT_EQ(r.Records[0].Name, "P1");
}

TEST(CsvResolve, ShortRowGivesAbsentValues) {
  const auto r = Resolve({Row({"P1", "35"})}, kGeographic);
  // A longitude that is merely missing does not take the latitude with it.
  EXPECT_EQ(r.Records[0].Lat, 35.0);
  EXPECT_FALSE(r.Records[0].Lon || r.Records[0].Height);
}

TEST(CsvResolve, NamesAreTrimmedOrNumbered) {
  const auto r = Resolve({Row({"\u3000東京 ", "35", "139"}), Row({"", "35", "139"}), Row({})}, kGeographic);
  EXPECT_EQ(r.Records[0].Name, "東京");
  // The fallback is "P" and the one-based row number, counted over all rows, so this is P2
  // although it is the first row without a name.
  EXPECT_EQ(r.Records[1].Name, "P2");
  EXPECT_EQ(r.Records[2].Name, "P3");
  const auto unnamed =
      CsvFormat::ResolveCoordinates(kHeaders, {Row({"A", "35", "139"})}, {.North = "lat", .East = "lon"}, kGeographic);
  EXPECT_EQ(unnamed.Records[0].Name, "P1");
}

TEST(CsvResolve, EmptyNorthNameFindsOnlyAnEmptyHeader) {
  const Fields headers = {"", "lon"};
  const auto r = CsvFormat::ResolveCoordinates(headers, {Row({"35", "139"})}, {.East = "lon"}, kGeographic);
  EXPECT_EQ(r.Records[0].Lat, 35.0);
  const auto none = CsvFormat::ResolveCoordinates({"a", "lon"}, {Row({"35", "139"})}, {.East = "lon"}, kGeographic);
  EXPECT_FALSE(none.Records[0].Lat.has_value());
}

TEST(CsvResolve, MeshColumnGivesLatitudeAndLongitude) {
  const Fields headers = {"点名", "lat", "lon", "h", "メッシュ"};
  const std::vector<GeoPointRecord> rows = {Row({"P1", "", "", "", "53394525"})};
  const auto centre = Resolve(rows, kPlane9, "DD", headers, "メッシュ", true);
  ASSERT_TRUE(centre.Records[0].Lat && centre.Records[0].Lon);
  // The code gives the south-west corner: 53/1.5 + 4 * 5' + 2 * 30" = 35.68333 and 100 + 39 + 5 *
  // 7.5' + 5 * 45" = 139.6875. The centre adds half a cell, 15" of latitude and 22.5" of
  // longitude.
  EXPECT_NEAR(*centre.Records[0].Lat, 35.6875, 1e-9);
  EXPECT_NEAR(*centre.Records[0].Lon, 139.69375, 1e-9);
  EXPECT_FALSE(centre.Records[0].X || centre.Records[0].Y);
  const auto corner = Resolve(rows, kPlane9, "DD", headers, "メッシュ", false);
  ASSERT_TRUE(corner.Records[0].Lat && corner.Records[0].Lon);
  EXPECT_NEAR(*corner.Records[0].Lat, 35.68333333333334, 1e-9);
  EXPECT_NEAR(*corner.Records[0].Lon, 139.6875, 1e-9);
  // An invalid code leaves the column values, read as latitude and longitude.
  const auto invalid = Resolve({Row({"P1", "35", "139", "", "5339452"})}, kPlane9, "DD", headers, "メッシュ", true);
  EXPECT_EQ(invalid.Records[0].Lat, 35.0);
  EXPECT_EQ(invalid.Records[0].Lon, 139.0);
}

}  // namespace
}  // namespace formats
