/*
 * Checks the hints given when the columns picked as north and east of a CSV file look wrong for
 * the chosen coordinate reference. Rows builds records holding nothing but raw text fields, Check
 * passes them on with the column names and returns the warnings, and each test compares the
 * complete list, so an extra warning fails as well. The later tests cover the 200-row sample, the
 * search for a mesh code column, and input that is missing or not a usable number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/CsvColumnCheck.h"

namespace formats {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoPointRecord;
using geodata::Zone;
using Fields = std::vector<std::string>;

const CoordRef kGeographic{Datum::Jgd2011, Zone::Geographic};
const CoordRef kPlane9{Datum::Jgd2011, Zone::Jp(9)};
// The order must match the fields that Rows puts in each record, because a column name is turned
// into an index into those fields.
const Fields kHeaders = {"点名", "north", "east"};

// The averages 139.700 and 35.600 are part of the text, so this constant fits only rows holding
// 139.7 and 35.6.
const char* const kSwapLatLon =
    "緯度と経度が入れ替わっていませんか？（緯度列の平均 139.700・経度列の平均 35.600。日本は緯度 20〜46・経度 "
    "122〜154）";
const char* const kNmea =
    "緯度・経度が度・分（NMEA の DDMM.mmmm）の表記に見えます。「座標表示形式」を DMS にすると度・分として換算して読みます";
const char* const kDms = "緯度・経度が度分秒（DMS）の表記に見えます。「座標表示形式」を DMS にすると換算して読みます";
const char* const kOutside =
    "緯度・経度が日本の範囲（緯度 20〜46・経度 122〜154）を外れています。列の選択・単位・投影座標でないかを確かめてください";
const char* const kSwapXY =
    "X（北）と Y（東）が逆の可能性があります。平面直角座標の Y（東西）は原点から約 ±160 km "
    "の範囲ですが、Y 列の値が大きく X 列が小さい並びです";
const char* const kSwapUtm = "X と Y が逆の可能性があります（UTM の東距は 100 km〜900 km）";
const char* const kTooSmall =
    "座標の値が小さすぎます（m 単位の平面直角座標ではなく、km か任意座標、または緯度経度の可能性）";

// The default of three rows matters: the swapped-degrees and too-small warnings below appear with
// three rows and not with two.
std::vector<GeoPointRecord> Rows(const std::string& north, const std::string& east, int count = 3) {
  std::vector<GeoPointRecord> rows;
  for (int i = 0; i < count; ++i) {
    GeoPointRecord r;
    r.SourceFields = Fields{"P" + std::to_string(i + 1), north, east};
    rows.push_back(r);
  }
  return rows;
}

Fields Check(const std::vector<GeoPointRecord>& rows, const CoordRef& ref) {
  return CsvColumnCheck::Check(kHeaders, rows, "north", "east", ref).Warnings;
}

TEST(CsvColumnCheck, GeographicWarnings) {
  struct Case {
    const char* north;
    const char* east;
    int rows;
    Fields expected;
  };
  // At most one warning is expected per case: 139.7 / 35.6 also lies outside Japan's ranges but
  // gives just the swap message. 3539.486 reads as 35° 39.486′, with four digits before the point,
  // while 353929.16 has six and reads as 35° 39′ 29.16″.
  const Case cases[] = {
      {"139.7", "35.6", 3, {kSwapLatLon}},
      {"3539.486", "13945.12", 3, {kNmea}},
      {"353929.16", "1394529.04", 3, {kDms}},
      {"35 39 29.16", "139 44 29.04", 3, {kDms}},
      {"35°39'29.16\"", "139°44'29.04\"", 1, {kDms}},  // angle text needs no count
      {"35.6", "139.7", 3, {}},
      {"139.7", "35.6", 2, {}},
      {"10", "10", 3, {kOutside}},
      {"20", "122", 3, {}},  // bounds are inclusive
      {"46", "154", 3, {}},
      {"-3539.486", "13945.12", 3, {kOutside}},  // below 1000 when signed: no angle warning
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.north);
    EXPECT_EQ(Check(Rows(c.north, c.east, c.rows), kGeographic), c.expected);
  }
}

TEST(CsvColumnCheck, PlaneWarnings) {
  // An east value of 180 km exceeds the 160 km reach of a plane zone while north is only 5 km,
  // which suggests exchanged columns. The next line's -35000 / 5000 fits a zone and stays silent.
  EXPECT_EQ(Check(Rows("5000", "180000"), kPlane9), Fields{kSwapXY});
  EXPECT_EQ(Check(Rows("-35000", "5000"), kPlane9), Fields{});
  EXPECT_EQ(Check(Rows("50", "80"), kPlane9), Fields{kTooSmall});
  EXPECT_EQ(Check(Rows("50", "80", 2), kPlane9), Fields{});
  // A UTM reference gets the plane message here, not the UTM one, because 5000 in the north column
  // is below the 100 km minimum of an easting.
  EXPECT_EQ(Check(Rows("5000", "180000"), CoordRef{Datum::Jgd2011, Zone::UtmAuto}), Fields{kSwapXY});
}

// An easting lies within 100 km to 900 km, a northing in Japan within
// 2,000 km to 5,300 km (bounds inclusive); one row is enough to tell.
TEST(CsvColumnCheck, UtmColumnsThatLookSwapped) {
  const CoordRef utm54{Datum::Jgd2011, Zone::Utm(54)};
  struct Case {
    const char* north;
    const char* east;
    int rows;
    CoordRef ref;
    Fields expected;
  };
  // The pairs 100000 / 2000000 and 900000 / 5300000 sit on the bounds and still warn. Moving one
  // value just outside, to 99999.9 or 5300000.1, silences the warning.
  const Case cases[] = {
      {"388435.687", "3949293.978", 1, utm54, {kSwapUtm}},
      {"388435.687", "3949293.978", 3, CoordRef{Datum::Wgs84, Zone::UtmAuto}, {kSwapUtm}},
      {"100000", "2000000", 1, utm54, {kSwapUtm}},
      {"900000", "5300000", 1, utm54, {kSwapUtm}},
      {"3949293.978", "388435.687", 3, utm54, {}},
      {"99999.9", "3949293.978", 1, utm54, {}},
      {"388435.687", "5300000.1", 1, utm54, {}},
      {"-388435.687", "-3949293.978", 1, utm54, {kSwapUtm}},  // magnitudes count
      {"388435.687", "3949293.978", 3, kPlane9, {}},         // not a UTM reference
  };
  for (const auto& c : cases) {
    // Several cases share a north value, so the trace needs both to identify the failing one.
    SCOPED_TRACE(std::string(c.north) + " " + c.east);
    EXPECT_EQ(Check(Rows(c.north, c.east, c.rows), c.ref), c.expected);
  }
}

TEST(CsvColumnCheck, OnlyTheFirst200RowsCount) {
  // Rows 201 to 500 repeat a pattern that warns when checked alone. They outnumber the first 200,
  // so the empty result shows they are left out.
  auto rows = Rows("-35000", "5000", 200);
  const auto swapped = Rows("5000", "180000", 300);
  rows.insert(rows.end(), swapped.begin(), swapped.end());
  EXPECT_EQ(Check(rows, kPlane9), Fields{});
}

TEST(CsvColumnCheck, MeshCandidateWhenAColumnIsMissing) {
  const Fields headers = {"点名", "code", "mesh"};
  std::vector<GeoPointRecord> rows;
  // Codes of eight and four digits and an empty cell share the column, and it must still be
  // proposed. The one-field record added below has no such column at all and must not be indexed
  // past its end.
  for (const char* code : {"53394525", "5339", ""}) {
    GeoPointRecord r;
    r.SourceFields = Fields{"P", "x", code};
    rows.push_back(r);
  }
  GeoPointRecord shortRow;
  shortRow.SourceFields = Fields{"1234"};
  rows.push_back(shortRow);
  // The empty east name stands for a column not chosen. The proposed column may be the one already
  // picked as north.
  const auto result = CsvColumnCheck::Check(headers, rows, "mesh", "", kGeographic);
  EXPECT_TRUE(result.Warnings.empty());
  EXPECT_EQ(result.MeshColumnCandidate, "mesh");
  // Both columns chosen: no candidate is looked for.
  EXPECT_EQ(CsvColumnCheck::Check(headers, rows, "code", "mesh", kGeographic).MeshColumnCandidate, std::nullopt);
}

TEST(CsvColumnCheck, AbsentColumnsAndOddContentNeverThrow) {
  // "nan" and "inf" can parse as floating-point values, so they may reach the averages. The
  // default record added next brings no fields of its own.
  std::vector<GeoPointRecord> rows = Rows("nan", "inf");
  rows.push_back(GeoPointRecord{});
  EXPECT_NO_THROW((void)CsvColumnCheck::Check(kHeaders, rows, "north", "east", kGeographic));
  EXPECT_NO_THROW((void)CsvColumnCheck::Check(kHeaders, rows, "north", "east", kPlane9));
  EXPECT_TRUE(CsvColumnCheck::Check({}, rows, "a", "b", kPlane9).Warnings.empty());
  // Among duplicate headers the first index wins, and the match is case-sensitive.
  EXPECT_EQ(CsvColumnCheck::IndexOf({"a", "b", "b"}, "b"), 1u);
  EXPECT_EQ(CsvColumnCheck::IndexOf({"a"}, "A"), std::nullopt);
}

}  // namespace
}  // namespace formats
