/*
 * Checks the bytes of the three CSV writers: WriteAppend adds value columns behind the input
 * fields, WriteDirect overwrites chosen columns with one reference's values, and WriteCcqReport
 * lists a row per feature and a total. Point and Results build the conversion results by hand, so
 * no real conversion runs and the expected numbers are simply those put in. The values of a point
 * and the output references are matched by position. Most tests split the output with Lines and
 * compare whole rows, commas included.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "formats/CsvFormat.h"
#include "geodata/GeoFileException.h"

namespace formats {
namespace {

using support::Bytes;
using geodata::Ccq;
using geodata::ConversionResultSet;
using geodata::ConvertedFeature;
using geodata::ConvertedPoint;
using geodata::CoordinateValue;
using geodata::CoordRef;
using geodata::Datum;
using geodata::FileWriteOptions;
using geodata::GeoFileException;
using geodata::GeoPointRecord;
using geodata::Zone;
using Fields = std::vector<std::string>;

const CoordRef kPlane9{Datum::Jgd2011, Zone::Jp(9)};
const CoordRef kWgs84{Datum::Wgs84, Zone::Geographic};
const CoordRef kGeographic2011{Datum::Jgd2011, Zone::Geographic};

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Splits at line feeds only and knows nothing of CSV quoting. Text after the last line feed is
// always added, even if empty, so output ending in a line feed would give one more entry and the
// size checks would notice it.
std::vector<std::string> Lines(const Bytes& b) {
  std::vector<std::string> lines;
  const std::string t = Text(b);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = t.find('\n', start);
    lines.push_back(t.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// ZoneNumber is 9 whatever the reference; it reaches the output only where an automatic zone adds
// its own column.
CoordinateValue Plane(double x, double y, std::optional<double> h = std::nullopt, const CoordRef& ref = kPlane9) {
  CoordinateValue v(ref);
  v.X = x;
  v.Y = y;
  v.EllipsoidalHeight = h;
  v.ZoneNumber = 9;
  return v;
}

CoordinateValue Geographic(double lat, double lon, const CoordRef& ref = kWgs84) {
  CoordinateValue v(ref);
  v.Latitude = lat;
  v.Longitude = lon;
  return v;
}

// The values must follow the order of the output references, with nullopt for a conversion that
// failed. Passing converted as false leaves the WGS 84 pair unset, as for a point with no result
// at all.
ConvertedPoint Point(Fields fields, std::vector<std::optional<CoordinateValue>> values, Ccq ccq = {0, 0},
                     bool converted = true) {
  GeoPointRecord source;
  // The name is copied out before the next line moves the fields away.
  source.Name = fields.empty() ? "" : fields[0];
  source.SourceFields = std::move(fields);
  ConvertedPoint p(std::move(source));
  p.Values = std::move(values);
  p.Ccq = ccq;
  if (converted) {
    p.Wgs84Latitude = 35.0;
    p.Wgs84Longitude = 139.0;
  }
  return p;
}

// Empty headers stand for input that had none, which makes the writers use their own leading
// columns. The input reference is geographic unless a test replaces it.
ConversionResultSet Results(Fields headers, std::vector<CoordRef> refs, std::vector<ConvertedPoint> points) {
  ConversionResultSet r;
  r.Headers = std::move(headers);
  r.OutputRefs = std::move(refs);
  r.InputRef = kGeographic2011;
  for (auto& p : points) {
    ConvertedFeature f;
    f.Geometry = geodata::Geometry<ConvertedPoint>::Point(std::move(p));
    r.Features.push_back(std::move(f));
  }
  return r;
}

TEST(CsvWriteAppend, HeaderAndValueColumns) {
  const auto results =
      Results({"点名", "lat", "lon"}, {kPlane9, kWgs84},
              {Point({"P1", "35", "139"}, {Plane(1234.5625, -678.25), Geographic(35, 139)}),
               Point({"P2", "35", "139"}, {Plane(1, 2), Geographic(35, 139)}, {7, 8}),
               Point({"P3", "x", "y"}, {std::nullopt, std::nullopt}, {0, 0}, false)});
  const auto lines = Lines(CsvFormat::WriteAppend(results, {}));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "点名,lat,lon,JGD2011(9系)_X,JGD2011(9系)_Y,JGD2011(9系)_ellH,WGS84_lat,WGS84_lon,WGS84_ellH,CCQ");
  // 1234.5625 lies exactly halfway between two three-decimal values and must go up to 1234.563;
  // rounding half to even, as printf commonly does, would give 1234.562. Degrees take nine
  // decimals, metres three.
  EXPECT_EQ(lines[1], "P1,35,139,1234.563,-678.250,,35.000000000,139.000000000,,-/-");
  EXPECT_EQ(lines[2], "P2,35,139,1.000,2.000,,35.000000000,139.000000000,,7/8");
  // A point that was not converted leaves even CCQ empty, whereas a converted one with {0, 0}
  // shows "-/-".
  EXPECT_EQ(lines[3], "P3,x,y,,,,,,,");
}

TEST(CsvWriteAppend, MissingValueOfOneReferenceGivesItsEmptyFields) {
  const auto results = Results({"n"}, {kPlane9, kWgs84}, {Point({"A"}, {std::nullopt, Geographic(35, 139)}, {8, 8})});
  EXPECT_EQ(Lines(CsvFormat::WriteAppend(results, {}))[1], "A,,,,35.000000000,139.000000000,,8/8");
}

TEST(CsvWriteAppend, AutoZonesAddTheZoneNumber) {
  const CoordRef autoRef{Datum::Jgd2011, Zone::JpAuto};
  const auto results = Results({"点名"}, {autoRef}, {Point({"P1"}, {Plane(1, 2, 3.5, autoRef)})});
  const auto lines = Lines(CsvFormat::WriteAppend(results, {}));
  EXPECT_EQ(lines[0], "点名,JGD2011(Auto系)_X,JGD2011(Auto系)_Y,JGD2011(Auto系)_ellH,JGD2011(Auto系)_系番号,CCQ");
  // The fourth value column holds the zone found for this point, 9, since the header can only say
  // Auto. A failed point must leave that column empty too, which gives five empty fields.
  EXPECT_EQ(lines[1], "P1,1.000,2.000,3.500,9,-/-");
  const auto failed = Results({"点名"}, {autoRef}, {Point({"P1"}, {std::nullopt}, {0, 0}, false)});
  EXPECT_EQ(Lines(CsvFormat::WriteAppend(failed, {}))[1], "P1,,,,,");
}

TEST(CsvFormat, ColumnPrefix) {
  EXPECT_EQ(CsvFormat::ColumnPrefix(kWgs84), "WGS84_");
  EXPECT_EQ(CsvFormat::ColumnPrefix(kPlane9), "JGD2011(9系)_");
  EXPECT_EQ(CsvFormat::ColumnPrefix({Datum::Jgd2011, Zone::JpAuto}), "JGD2011(Auto系)_");
  EXPECT_EQ(CsvFormat::ColumnPrefix({Datum::Jgd2024B, Zone::UtmAuto}), "2024b(UTMAuto)_");
  EXPECT_EQ(CsvFormat::ColumnPrefix({Datum::Jgd2024, Zone::Utm(54)}), "JGD2024(UTM54)_");
  // Kind 5 has no column text, and the call must throw instead of producing a made-up prefix.
  const CoordRef bad{Datum::Wgs84, Zone{static_cast<geodata::ZoneKind>(5), 0}};
  EXPECT_THROW((void)CsvFormat::ColumnPrefix(bad), std::invalid_argument);
}

TEST(CsvWriteAppend, MeshColumn) {
  ConvertedPoint p = Point({"P1"}, {Geographic(35.6895, 139.6917)});
  // Replaces the helper's 35/139 so that the WGS 84 pair and the output value name the same place.
  // There 35.6895 * 1.5 starts with 53 and 139 gives 39; the remainders fall in cell 4, 5 and then
  // 2, 5, hence 53394525.
  p.Wgs84Latitude = 35.6895;
  p.Wgs84Longitude = 139.6917;
  const auto results = Results({"点名"}, {kWgs84}, {p, Point({"P2"}, {std::nullopt}, {0, 0}, false)});
  FileWriteOptions options;
  options.MeshLevel = 8;
  const auto lines = Lines(CsvFormat::WriteAppend(results, options));
  EXPECT_EQ(lines[0], "点名,WGS84_lat,WGS84_lon,WGS84_ellH,CCQ,メッシュ3次(1km)");
  EXPECT_EQ(lines[1], "P1,35.689500000,139.691700000,,-/-,53394525");
  EXPECT_EQ(lines[2], "P2,,,,,");
}

TEST(CsvWriteAppend, ShortRowsArePaddedLongRowsKeepTheirFields) {
  const auto results = Results({"点名", "lat", "lon", "備考"}, {kPlane9},
                               {Point({"P1", "35", "139"}, {Plane(1, 2)}),
                                Point({"P2", "35", "139", "memo", "extra"}, {Plane(1, 2)})});
  const auto lines = Lines(CsvFormat::WriteAppend(results, {}));
  EXPECT_EQ(lines[1], "P1,35,139,,1.000,2.000,,-/-");
  // P1 was filled up to the four headers with an empty field. Here the fifth field is kept, so the
  // values start one column further right than in P1's line.
  EXPECT_EQ(lines[2], "P2,35,139,memo,extra,1.000,2.000,,-/-");
}

TEST(CsvWriteAppend, AngleTextsInTheInputForm) {
  auto results = Results({"点名", "lat", "lon"}, {kGeographic2011},
                         {Point({"P1", "35°39'29.16\"", "139°44'29.04\""}, {Geographic(35.6581, 139.7414)})});
  results.AngleFormat = "DMS";
  results.DmsSubFormat = geodata::DmsSubFormat::Symbols;
  const auto lines = Lines(CsvFormat::WriteAppend(results, {}));
  // The output angles follow the input's form, with three decimals of seconds. The seconds sign is
  // a double quote, so CSV doubles it and encloses the field: 29.160" ends as 29.160""" in the
  // file.
  EXPECT_EQ(lines[1],
            "P1,\"35°39'29.16\"\"\",\"139°44'29.04\"\"\",\"35°39'29.160\"\"\",\"139°44'29.040\"\"\",,-/-");
}

TEST(CsvWriteAppend, WithoutInputHeaders) {
  ConversionResultSet results = Results({}, {kPlane9}, {});
  GeoPointRecord source;
  source.Name = "a,b";
  source.Lat = 35;
  source.Lon = 139;
  source.Height = 1.25;
  ConvertedPoint p(source);
  p.Values = {Plane(1, 2)};
  p.Wgs84Latitude = 35;
  p.Wgs84Longitude = 139;
  ConvertedFeature f;
  f.Geometry = geodata::Geometry<ConvertedPoint>::Point(p);
  results.Features.push_back(f);
  const auto lines = Lines(CsvFormat::WriteAppend(results, {}));
  EXPECT_EQ(lines[0], "点名,緯度,経度,高さ,JGD2011(9系)_X,JGD2011(9系)_Y,JGD2011(9系)_ellH,CCQ");
  EXPECT_EQ(lines[1], "\"a,b\",35.000000000,139.000000000,1.250,1.000,2.000,,-/-");
  // In WriteAppend the leading columns describe the input, so their titles change with InputRef
  // while the value columns stay the same.
  results.InputRef = kPlane9;
  EXPECT_EQ(Lines(CsvFormat::WriteAppend(results, {}))[0],
            "点名,X,Y,高さ,JGD2011(9系)_X,JGD2011(9系)_Y,JGD2011(9系)_ellH,CCQ");
}

TEST(CsvWriteAppend, LinesAreFlattenedIntoNamedVertices) {
  ConversionResultSet results = Results({}, {kPlane9}, {});
  std::vector<ConvertedPoint> vertices = {Point({}, {Plane(1, 2)}), Point({"V"}, {Plane(3, 4)})};
  ConvertedFeature line;
  line.Source.Name = "道路";
  line.Geometry = geodata::Geometry<ConvertedPoint>::Line(vertices);
  results.Features.push_back(line);
  ConvertedFeature parcel = line;
  parcel.Source.VerticesArePoints = true;  // its vertices stand as points already
  results.Features.push_back(parcel);
  const auto lines = Lines(CsvFormat::WriteAppend(results, {}));
  ASSERT_EQ(lines.size(), 3u);
  // The unnamed first vertex takes the feature's name and its one-based position; the second keeps
  // its own name. The parcel shares this geometry but adds no rows, hence three lines and not
  // five.
  EXPECT_EQ(lines[1], "道路#1,,,,1.000,2.000,,-/-");
  EXPECT_EQ(lines[2], "V,,,,3.000,4.000,,-/-");
  EXPECT_EQ(Lines(CsvFormat::WriteDirect(results, {}))[1], "道路#1,1.000,2.000,");
}

// The positions are zero-based and match the header order name, north, east, height.
FileWriteOptions DirectOptions() {
  FileWriteOptions o;
  o.NorthIndex = 1;
  o.EastIndex = 2;
  o.HeightIndex = 3;
  return o;
}

TEST(CsvWriteDirect, RewritesTheChosenColumns) {
  const auto results = Results({"点名", "lat", "lon", "h"}, {kPlane9},
                               {Point({"P1", "35", "139", "7"}, {Plane(-35000.5, 5000.25, 12.3456)}),
                                Point({"P2", "35"}, {Plane(-35000.5, 5000.25, 12.3456)}),
                                Point({"P3", "35", "139", "7"}, {std::nullopt}, {0, 0}, false),
                                Point({"P4", "35", "139", "7"}, {Plane(1, 2)})});
  const auto lines = Lines(CsvFormat::WriteDirect(results, DirectOptions()));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "点名,lat,lon,h");
  EXPECT_EQ(lines[1], "P1,-35000.500,5000.250,12.346");
  // The row has only two fields and is extended first, so that positions 2 and 3 exist to be
  // written.
  EXPECT_EQ(lines[2], "P2,-35000.500,5000.250,12.346");
  // Without any value the old coordinates are cleared but the height 7 stays. P4 has a value
  // without a height, and there the old 7 is cleared.
  EXPECT_EQ(lines[3], "P3,,,7");
  EXPECT_EQ(lines[4], "P4,1.000,2.000,");
}

TEST(CsvWriteDirect, TargetIndexIsLimitedAndPositionsOutsideTheRowIgnored) {
  const auto results = Results({"点名", "lat"}, {kWgs84, kPlane9},
                               {Point({"P1", "35", "139", "7"}, {Geographic(1, 2), Plane(3, 4)})});
  FileWriteOptions o = DirectOptions();
  o.TargetRefIndex = 99;
  o.HeightIndex = 9;
  // 99 is limited to the last reference, index 1, and below -5 is limited to the first. The east
  // position 2 lies beyond the two headers but inside the row and is written; height position 9
  // lies outside the row, so the 7 remains.
  EXPECT_EQ(Lines(CsvFormat::WriteDirect(results, o))[1], "P1,3.000,4.000,7");
  o.TargetRefIndex = -5;
  EXPECT_EQ(Lines(CsvFormat::WriteDirect(results, o))[1], "P1,1.000000000,2.000000000,7");
}

TEST(CsvWriteDirect, WithoutInputHeaders) {
  const auto results = Results({}, {kPlane9}, {Point({"P1"}, {Plane(1, 2, 3)}), Point({"P2"}, {std::nullopt})});
  const auto lines = Lines(CsvFormat::WriteDirect(results, {}));
  // Unlike in WriteAppend, the titles follow the output reference, because its values replace the
  // input coordinates.
  EXPECT_EQ(lines[0], "点名,X,Y,高さ");
  EXPECT_EQ(lines[1], "P1,1.000,2.000,3.000");
  EXPECT_EQ(lines[2], "P2,,,");
  const auto geo = Results({}, {kWgs84}, {});
  EXPECT_EQ(Text(CsvFormat::WriteDirect(geo, {})), "点名,緯度,経度,高さ");
}

TEST(CsvWriteDirect, NoOutputReferenceFails) {
  // There are no features either, so the missing reference must be noticed without any row to
  // write.
  const auto results = Results({"a"}, {}, {});
  try {
    (void)CsvFormat::WriteDirect(results, {});
    FAIL() << "no exception";
  } catch (const GeoFileException& e) {
    EXPECT_STREQ(e.what(), "ファイルの解析に失敗しました: 出力座標系が指定されていません");
  }
}

TEST(CsvCcqReport, RowsPerPointAndPerFeature) {
  ConversionResultSet results = Results({}, {kWgs84}, {});
  GeoPointRecord source;
  source.Name = "P1";
  source.Lat = 35;
  source.Lon = 139;
  ConvertedPoint p(source);
  p.Ccq = {8, 8};
  ConvertedFeature point;
  point.Geometry = geodata::Geometry<ConvertedPoint>::Point(p);
  results.Features.push_back(point);

  std::vector<ConvertedPoint> vertices;
  for (int i = 0; i < 12; ++i) {
    GeoPointRecord v;
    v.Lat = 36 + i;
    v.Lon = 140;
    vertices.emplace_back(v);
  }
  ConvertedFeature line;
  line.Source.Name = "道路";
  line.Geometry = geodata::Geometry<ConvertedPoint>::Line(vertices);
  line.Ccq = {3, 4};
  results.Features.push_back(line);
  ConvertedFeature empty;
  empty.Source.Name = "空";
  empty.Geometry = geodata::Geometry<ConvertedPoint>::Polygon({});
  results.Features.push_back(empty);

  const auto lines = Lines(CsvFormat::WriteCcqReport(results, {}));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "点名,入力緯度,入力経度,CCQ,判定");
  EXPECT_EQ(lines[1], "P1,35.000000000,139.000000000,8/8,正常");
  // A line or polygon gets one row: its name with kind and vertex count, the position of its first
  // vertex (36, 140), and the feature's own CCQ. A polygon without vertices must leave the
  // position empty.
  EXPECT_EQ(lines[2], "道路（線 12頂点）,36.000000000,140.000000000,3/4,注意");
  EXPECT_EQ(lines[3], "空（面 0頂点）,,,-/-,補正なし");
  // The total is taken from TotalCcq, not worked out from the rows: it still reads "-/-" although
  // rows above show 8/8 and 3/4.
  EXPECT_EQ(lines[4], "合計,,,-/-,補正なし");

  results.InputRef = kPlane9;
  results.TotalCcq = {5, 6};
  const auto plane = Lines(CsvFormat::WriteCcqReport(results, {}));
  EXPECT_EQ(plane[0], "点名,入力X,入力Y,CCQ,判定");
  EXPECT_EQ(plane[1], "P1,35.000,139.000,8/8,正常");  // the geographic pair stands in
  EXPECT_EQ(plane[4], "合計,,,5/6,注意");
}

TEST(CsvFormat, CcqAndJudgeTexts) {
  EXPECT_EQ(CsvFormat::CcqText({0, 0}), "-/-");
  EXPECT_EQ(CsvFormat::CcqText({6, 8}), "6/8");
  EXPECT_EQ(CsvFormat::JudgeText({0, 0}), "補正なし");
  EXPECT_EQ(CsvFormat::JudgeText({8, 8}), "正常");
  // One value of 6 beside an 8 is enough for the warning text.
  EXPECT_EQ(CsvFormat::JudgeText({6, 8}), "注意");
}

TEST(CsvWriters, BytesLineFeedsAndByteOrderMark) {
  const auto results = Results({"点名"}, {kPlane9}, {Point({"東京"}, {Plane(1, 2)})});
  FileWriteOptions bom;
  // The label alone asks for the byte order mark; the encoding itself is left at its default.
  bom.EncodingLabel = "UTF-8 (BOM 付き)";
  for (auto write : {&CsvFormat::WriteAppend, &CsvFormat::WriteDirect, &CsvFormat::WriteCcqReport}) {
    const Bytes plain = write(results, {});
    const std::string t = Text(plain);
    EXPECT_EQ(t.find('\r'), std::string::npos);
    ASSERT_FALSE(t.empty());
    EXPECT_NE(t.back(), '\n');
    // Without the mark the output starts with the first byte of 点, 0xE7, so 0xEF here could only
    // come from a byte order mark.
    EXPECT_NE(plain[0], 0xEF);
    const Bytes marked = write(results, bom);
    ASSERT_EQ(marked.size(), plain.size() + 3);
    EXPECT_EQ(marked[0], 0xEF);
    EXPECT_EQ(marked[1], 0xBB);
    EXPECT_EQ(marked[2], 0xBF);
  }
}

TEST(CsvWriters, ShiftJisOutput) {
  FileWriteOptions sjis;
  sjis.Encoding = support::TextEncodings::Cp932();
  sjis.EncodingLabel = "Shift_JIS";
  const auto ok = Results({"n"}, {kPlane9}, {Point({"東京"}, {Plane(1, 2)})});
  const Bytes bytes = CsvFormat::WriteAppend(ok, sjis);
  const std::string t = Text(bytes);
  // These four bytes are 東京 in Shift_JIS. The line feed and the comma around them tie the match to
  // the whole first field of the row.
  EXPECT_NE(t.find("\n\x93\x8c\x8b\x9e,"), std::string::npos);

  const auto bad = Results({"n"}, {kPlane9}, {Point({"😀"}, {Plane(1, 2)})});
  for (auto write : {&CsvFormat::WriteAppend, &CsvFormat::WriteDirect, &CsvFormat::WriteCcqReport}) {
    try {
      (void)write(bad, sjis);
      FAIL() << "no exception";
    } catch (const GeoFileException& e) {
      EXPECT_EQ(e.Kind(), geodata::GeoFileErrorKind::EncodingConversionFailed);
      EXPECT_STREQ(e.what(), "文字コード変換に失敗しました: Shift_JIS");
    }
    // The same data must pass as UTF-8, which shows that the failure comes from the emoji having
    // no Shift_JIS form and not from the data itself.
    EXPECT_NO_THROW((void)write(bad, {}));
  }
}

}  // namespace
}  // namespace formats
