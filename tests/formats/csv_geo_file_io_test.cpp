/*
 * Sends CSV data through the general GeoFileIO entry points in both directions. Reading turns each
 * data row into a feature that keeps its raw fields and has no coordinates yet. Writing takes
 * converted results together with the original fields, and the write mode decides whether the new
 * values are appended or replace existing columns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/GeoFileIO.h"
#include "geodata/GeoFileException.h"

namespace formats {
namespace {

using support::AsBytes;
using support::Bytes;
using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileFormat;
using geodata::Zone;

TEST(CsvThroughGeoFileIO, ReadReachesTheCsvReader) {
  std::string text = "a,b,c,d,e\n";
  for (int i = 0; i < 120; ++i) text += "P" + std::to_string(i) + ",35,139,nan,x\n";
  const auto set = GeoFileIO::Read(AsBytes(text), GeoFileFormat::Csv);
  EXPECT_EQ(set.Summary, "5列, 120行");
  ASSERT_EQ(set.Features.size(), 120u);
  const auto first = set.Features[0].PointRecord();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first->SourceFields, (std::vector<std::string>{"P0", "35", "139", "nan", "x"}));
  // 35 and 139 look like coordinates, but no columns have been chosen at this stage, so they stay
  // text in SourceFields.
  EXPECT_FALSE(first->Lat || first->Lon || first->Height);

  try {
    (void)GeoFileIO::Read(AsBytes(" \n"), GeoFileFormat::Csv);
    FAIL() << "no exception";
  } catch (const geodata::GeoFileException& e) {
    // A file of nothing but white space is refused instead of giving an empty set.
    EXPECT_STREQ(e.what(), "ファイルの解析に失敗しました: CSVファイルが空です");
  }
}

TEST(CsvThroughGeoFileIO, WriteModeChoosesTheWriter) {
  const CoordRef plane{Datum::Jgd2011, Zone::Jp(9)};
  geodata::ConversionResultSet results;
  results.Headers = {"点名", "x", "y"};
  results.OutputRefs = {plane};
  geodata::GeoPointRecord source;
  source.Name = "P1";
  source.SourceFields = std::vector<std::string>{"P1", "1", "2"};
  geodata::ConvertedPoint p(source);
  geodata::CoordinateValue v(plane);
  v.X = 10;
  v.Y = 20;
  p.Values = {v};
  p.Wgs84Latitude = 35;
  p.Wgs84Longitude = 139;
  geodata::ConvertedFeature f;
  f.Geometry = geodata::Geometry<geodata::ConvertedPoint>::Point(p);
  results.Features.push_back(f);

  geodata::FileWriteOptions options;
  // Default options append: X, Y, height and CCQ follow the source fields, and the unset height
  // leaves an empty cell.
  const Bytes append = GeoFileIO::Write(results, GeoFileFormat::Csv, options);
  EXPECT_EQ(std::string(append.begin(), append.end()),
            "点名,x,y,JGD2011(9系)_X,JGD2011(9系)_Y,JGD2011(9系)_ellH,CCQ\nP1,1,2,10.000,20.000,,-/-");
  options.CsvWriteMode = geodata::CsvWriteMode::Direct;
  // Indexes count from zero, so X replaces "1" in column x and Y replaces "2" in column y, both
  // with three decimals.
  options.NorthIndex = 1;
  options.EastIndex = 2;
  const Bytes direct = GeoFileIO::Write(results, GeoFileFormat::Csv, options);
  EXPECT_EQ(std::string(direct.begin(), direct.end()), "点名,x,y\nP1,10.000,20.000");
}

}  // namespace
}  // namespace formats
