/*
 * Checks the JSON text that GfsFormat::Write produces and that GfsFormat::Read gets the same data
 * back. Tests build a conversion result in memory, often by changing SampleResults, then search
 * the written text or compare the error. The writer needs a single output reference for the file,
 * leaves out features it cannot write completely and counts them. GfsFormat::LastWriteSummary and
 * LastReadNote are static and keep the outcome of the latest call, so they are checked right after
 * it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formats/GfsFormat.h"
#include "formats/UnicodeScalarComparer.h"
#include "geodata/GeoFileException.h"
#include "support/ResultSetBuilder.h"

namespace formats {
namespace gfs_write_test {

using geodata::ConversionResultSet;
using geodata::ConvertedPoint;
using geodata::CoordinateValue;
using geodata::CoordRef;
using geodata::CrsSidecar;
using geodata::Datum;
using geodata::GeoFileException;
using geodata::Zone;
using Geo = geodata::Geometry<ConvertedPoint>;
using testing::Feature;
using testing::PlaneVertex;
using testing::Text;

const CoordRef kPlane9{Datum::Jgd2011, Zone::Jp(9)};
const CoordRef kWgs84{Datum::Wgs84};

// The results of the whole-file check: one point P1 in JGD2011 / 9系.
ConversionResultSet SampleResults() {
  // The height 50 less the geoid height 36.5 gives the written h of 13.5. The y of -0.0 tests that
  // the sign of zero reaches the file.
  auto feature = Feature("P1", Geo::Point(PlaneVertex(0.1, -0.0, 50, 36.5)));
  // Set in reverse order on purpose: the file must list a before b.
  feature.Source.Attributes.Set("b", "2");
  feature.Source.Attributes.Set("a", "1");
  ConversionResultSet r = testing::Results({kPlane9}, kWgs84, {feature});
  r.Wgs84GeoidModel = geodata::GeoidModel::Geoid2011;
  CrsSidecar sidecar;
  sidecar.Note = "n";
  // Just the survey date is given; the writer has to supply geodetic_results itself from the
  // output datum.
  sidecar.Epoch = CrsSidecar::EpochSection{};
  sidecar.Epoch->SurveyDate = "2024-04-01";
  CrsSidecar::KnownPoint k;
  k.name = "K1";
  // y and the other values stay unset, and the writer omits them instead of writing null.
  k.x = 1.5;
  sidecar.KnownPoints = std::vector<CrsSidecar::KnownPoint>{k};
  r.InputSidecar = sidecar;
  return r;
}

std::string Write(const ConversionResultSet& r) {
  geodata::FileWriteOptions options;
  // Appears in the file as source.file.
  options.SourceStem = "pts";
  return Text(GfsFormat::Write(r, options));
}

// Counterpart of Write for expected refusals. "(written)" signals that no exception came, so the
// comparison fails with a readable text.
std::string WriteError(const ConversionResultSet& r) {
  try {
    Write(r);
  } catch (const GeoFileException& e) {
    return e.what();
  }
  return "(written)";
}

TEST(GfsWrite, WholeFile) {
  // Clears the static summary, so the check at the end cannot be met by an earlier test's write.
  GfsFormat::LastWriteSummary.reset();
  const std::string text = Write(SampleResults());
  EXPECT_EQ(text.rfind("{\n  \"crs\" : {\n    \"datum\" : \"JGD2011\",\n    \"epsg\" : 6677,\n"
                       "    \"system\" : \"plane_rectangular\",\n    \"zone\" : 9\n  },\n  \"epoch\" : {\n"
                       "    \"geodetic_results\" : \"2011\",\n    \"survey_date\" : \"2024-04-01\"\n  },\n"
                       "  \"features\" : [\n    {\n      \"attributes\" : {",
                       0),
            0U)
      << text;
  std::vector<std::size_t> at;
  // The positions found must rise in this order, which ignores letter case: CCQ comes after b,
  // where byte order would put it first. The colon in the pattern keeps the names in the fields
  // list from matching.
  for (const char* name : {"\"a\" : ", "\"b\" : ", "\"CCQ\" : ", "\"JGD2011 / 9系\" : ", "\"入力（WGS84）\" : "}) {
    at.push_back(text.find(std::string("        ") + name));
    ASSERT_NE(at.back(), std::string::npos) << name;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  // 0.1 is written with 17 significant digits, enough to restore a double exactly. The negative
  // zero appears as -0, and the id is a string.
  EXPECT_NE(text.find("\n      \"geometry\" : {\n        \"coords\" : {\n          \"h\" : 13.5,\n"
                      "          \"x\" : 0.10000000000000001,\n          \"y\" : -0\n        },\n"
                      "        \"kind\" : \"point\"\n      },\n      \"id\" : \"1\",\n      \"name\" : \"P1\"\n    }\n  ],"),
            std::string::npos)
      << text;
  // Unlike object members, this list is not sorted as a whole: the input attributes come first,
  // then the columns added by the conversion, with CCQ last.
  EXPECT_NE(text.find("  \"fields\" : [\n    \"a\",\n    \"b\",\n    \"入力（WGS84）\",\n    \"JGD2011 / 9系\",\n"
                      "    \"CCQ\"\n  ],\n  \"format\" : \"GeoFeatureSet\",\n"),
            std::string::npos)
      << text;
  // An empty array still takes a blank line between its brackets, and the text ends at the closing
  // brace without a line break.
  const std::string tail =
      "  \"height\" : {\n    \"datum\" : \"TP\",\n    \"geoid\" : \"2011\"\n  },\n  \"known_points\" : [\n    {\n"
      "      \"name\" : \"K1\",\n      \"x\" : 1.5\n    }\n  ],\n  \"log\" : [\n\n  ],\n"
      "  \"note\" : \"Tovrel で書き出し。入力座標系: WGS84。入力の補足ファイル note: n\",\n  \"skipped\" : 0,\n"
      "  \"source\" : {\n    \"file\" : \"pts\",\n    \"format\" : \"Tovrel\"\n  },\n  \"version\" : 1\n}";
  ASSERT_GE(text.size(), tail.size());
  // Comparing the end of the text also proves that nothing follows the last brace.
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(GfsFormat::LastWriteSummary, (GfsWriteSummary{"JGD2011 / 9系", 0, 0}));
}

TEST(GfsWrite, TargetDatumRules) {
  ConversionResultSet tokyo = SampleResults();
  tokyo.OutputRefs = {CoordRef(Datum::Tokyo, Zone::Jp(9))};
  // A converted value carries its own reference, so it has to change together with OutputRefs.
  tokyo.Features[0].Geometry.Coordinates[0].Values[0]->Ref = tokyo.OutputRefs[0];
  const std::string t = Write(tokyo);
  // The old Tokyo datum has no geodetic result of its own in this format. The writer puts 2000 and
  // says so in the note.
  EXPECT_NE(t.find("\"note\" : \"Tovrel で書き出し。旧日本測地系（Tokyo）の成果。epoch.geodetic_results は便宜上 2000。"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("\"geodetic_results\" : \"2000\""), std::string::npos);

  // WGS84 output is written as lat and lon. With the 2024 geoid model, geodetic_results and the
  // geoid both read 2024.
  auto feature = Feature("W", Geo::Point(testing::Wgs84InputVertex(35, 139.5)));
  ConversionResultSet wgs = testing::Results({kWgs84}, kWgs84, {feature});
  wgs.Wgs84GeoidModel = geodata::GeoidModel::Geoid2024;
  const std::string w = Write(wgs);
  EXPECT_NE(w.find("\"geodetic_results\" : \"2024\""), std::string::npos) << w;
  EXPECT_NE(w.find("\"geoid\" : \"2024\""), std::string::npos) << w;
  EXPECT_NE(w.find("\"lon\" : 139.5"), std::string::npos) << w;
  EXPECT_EQ(w.find("E"), std::string::npos);
}

// An automatic zone is settled per vertex, but the file has room for one crs. Vertices in zones 9
// and 10 must therefore be refused, with the zones listed in the message.
TEST(GfsWrite, AutomaticZoneMustResolveToOne) {
  const CoordRef autoRef(Datum::Jgd2011, Zone::JpAuto);
  ConversionResultSet mixed = testing::Results(
      {autoRef}, kWgs84,
      {Feature("A", Geo::Point(PlaneVertex(1, 2, {}, {}, 9, autoRef))),
       Feature("B", Geo::Point(PlaneVertex(1, 2, {}, {}, 10, autoRef)))});
  EXPECT_EQ(WriteError(mixed),
            "ファイルの解析に失敗しました: GeoFeatureSet は 1 ファイル 1 座標参照系です。系を自動にすると頂点ごとに系が"
            "変わる（[9, 10]）ので、系を固定してください");
  // Once both vertices lie in zone 9 the same data can be written, and the crs gives the resolved
  // zone although the output reference is still automatic.
  mixed.Features[1].Geometry.Coordinates[0].Values[0]->ZoneNumber = 9;
  const std::string text = Write(mixed);
  EXPECT_NE(text.find("\"system\" : \"plane_rectangular\",\n    \"zone\" : 9"), std::string::npos) << text;
}

TEST(GfsWrite, SkippedFeaturesAndMissingHeights) {
  ConvertedPoint noValue = PlaneVertex(1, 2);
  // An empty value stands for a vertex whose conversion failed, which makes its whole point
  // feature unwritable.
  noValue.Values[0].reset();
  ConvertedPoint noHeight = PlaneVertex(1e21, 139.5);
  // The source has a height but the converted value has none. The point is written without h and
  // the log counts the vertex.
  noHeight.Source.Height = 12;
  ConversionResultSet r = testing::Results(
      {kPlane9}, kWgs84, {Feature("A", Geo::Point(noValue)), Feature("B", Geo::Point(noHeight))});
  const std::string text = Write(r);
  // B keeps the id of its place in the input; ids are not renumbered after A is skipped.
  EXPECT_NE(text.find("\"id\" : \"2\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\"id\" : \"1\""), std::string::npos);
  EXPECT_NE(text.find("\"skipped\" : 1,"), std::string::npos);
  EXPECT_NE(text.find("\"log\" : [\n    \"標高に換算できず h を省いた頂点: 1\"\n  ],"), std::string::npos) << text;
  EXPECT_NE(text.find("\"x\" : 1e+21,\n          \"y\" : 139.5\n"), std::string::npos) << text;
  // A capital E would appear here if the exponent of 1e+21 were written in upper case; the rest of
  // this document has none.
  EXPECT_EQ(text.find("E"), std::string::npos);
  // After the label come the number of skipped features and the number of vertices without h.
  EXPECT_EQ(GfsFormat::LastWriteSummary, (GfsWriteSummary{"JGD2011 / 9系", 1, 1}));
}

TEST(GfsWrite, PolygonsAreAllOrNothing) {
  const std::vector<ConvertedPoint> outer = {PlaneVertex(0, 0), PlaneVertex(10, 0), PlaneVertex(10, 10)};
  const std::vector<ConvertedPoint> hole = {PlaneVertex(1, 1), PlaneVertex(2, 1), PlaneVertex(2, 2)};
  std::vector<ConvertedPoint> badHole = hole;
  // One failed vertex in a hole is enough to drop the polygon. Writing B without that hole would
  // enlarge its area, so it is counted as skipped.
  badHole[1].Values[0].reset();
  const ConversionResultSet r = testing::Results(
      {kPlane9}, kWgs84, {Feature("A", Geo::Polygon(outer, {hole})), Feature("B", Geo::Polygon(outer, {badHole}))});
  const std::string text = Write(r);
  // Holes are a list of rings, hence the double bracket, while outer is a single ring. Sorting the
  // keys puts holes first.
  EXPECT_NE(text.find("\"coords\" : {\n          \"holes\" : [\n            [\n              {\n"
                      "                \"x\" : 1,\n                \"y\" : 1\n              },"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"outer\" : [\n            {\n              \"x\" : 0,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"kind\" : \"polygon\""), std::string::npos);
  EXPECT_EQ(text.find("\"name\" : \"B\""), std::string::npos);
  EXPECT_NE(text.find("\"skipped\" : 1,"), std::string::npos);
}

TEST(GfsWrite, Refusals) {
  ConversionResultSet none = SampleResults();
  none.OutputRefs.clear();
  EXPECT_EQ(WriteError(none), "ファイルの解析に失敗しました: 出力座標系が指定されていません");
  ConversionResultSet nan = SampleResults();
  // JSON has no form for NaN, so the write is refused rather than producing a file that cannot be
  // parsed.
  nan.Features[0].Geometry.Coordinates[0].Values[0]->X = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(WriteError(nan),
            "ファイルの解析に失敗しました: GeoFeatureSet の生成に失敗しました: 有限でない数値は JSON に書けません");
  ConversionResultSet nothing = SampleResults();
  // With its sole vertex failed, no feature is left. This is an error of its own and no empty file
  // is written.
  nothing.Features[0].Geometry.Coordinates[0].Values[0].reset();
  EXPECT_EQ(WriteError(nothing),
            "書き出せる地物（点・線・面）が1件もありませんでした（全頂点の変換に失敗した地物は書き出しません）");
}

// Keys are compared without letter case, the underscore comes before digits, and digits count one
// by one: x10 precedes x2 because 1 is less than 2. The keys are set in a mixed order so that
// insertion order cannot pass.
TEST(GfsWrite, KeyOrderWithoutNumericRuns) {
  GfsJsonObject o;
  for (const char* k : {"x10", "Y_public", "x2", "X_public", "y", "x"}) o.Set(k, std::string("v"));
  EXPECT_EQ(support::JsonOutValue::Serialize(o),
            "{\n  \"x\" : \"v\",\n  \"X_public\" : \"v\",\n  \"x10\" : \"v\",\n  \"x2\" : \"v\",\n  \"y\" : \"v\",\n"
            "  \"Y_public\" : \"v\"\n}");
}

TEST(GfsWrite, UnicodeScalarOrder) {
  // U+FF21 (three UTF-8 bytes) before U+1F600 (a surrogate pair in UTF-16,
  // which UTF-16 order would put first).
  EXPECT_LT(UnicodeScalarComparer::Compare("\xEF\xBC\xA1", "\xF0\x9F\x98\x80"), 0);
  EXPECT_LT(UnicodeScalarComparer::Compare("a", "ab"), 0);
  // This comparer is case-sensitive, B (0x42) before a (0x61), in contrast to the key order of the
  // written objects.
  EXPECT_LT(UnicodeScalarComparer::Compare("B", "a"), 0);
  // A missing text sorts before an empty one, so the two remain distinct.
  EXPECT_LT(UnicodeScalarComparer::CompareOptional(std::nullopt, std::string_view("")), 0);
  EXPECT_EQ(UnicodeScalarComparer::CompareOptional(std::nullopt, std::nullopt), 0);
}

TEST(GfsRoundTrip, WrittenFileReadsBack) {
  // A leftover value shows that a read without remarks resets the note.
  GfsFormat::LastReadNote = "stale";
  const geodata::GeoFeatureSet set = GfsFormat::Read(GfsFormat::Write(SampleResults(), [] {
    geodata::FileWriteOptions o;
    o.SourceStem = "pts";
    return o;
  }()));
  EXPECT_EQ(GfsFormat::LastReadNote, "");
  ASSERT_EQ(set.Features.size(), 1U);
  const auto& v = set.Features[0].Geometry.Coordinates.at(0);
  EXPECT_EQ(v.X, 0.1);
  ASSERT_TRUE(v.Y);
  EXPECT_EQ(*v.Y, 0.0);
  EXPECT_FALSE(std::signbit(*v.Y));  // "-0" is an integer token: it reads as 0
  EXPECT_EQ(v.Height, 13.5);
  // The point's vertex carries the name and attributes of its feature, so they are reachable from
  // the coordinate alone.
  EXPECT_EQ(v.Name, "P1");
  EXPECT_EQ(*v.Attributes->Find("a"), "1");
  ASSERT_TRUE(set.DeclaredRef);
  EXPECT_EQ(set.DeclaredRef->Id(), "jgd2011|jp:9");
  EXPECT_EQ(set.DeclaredRefSource, "GeoFeatureSet の crs");
  EXPECT_EQ(set.Summary, "点 1（元: Tovrel pts・高さ TP）");
  ASSERT_TRUE(set.Sidecar);
  ASSERT_TRUE(set.Sidecar->KnownPoints);
  ASSERT_EQ(set.Sidecar->KnownPoints->size(), 1U);
  EXPECT_EQ(set.Sidecar->KnownPoints->at(0).name, "K1");
  EXPECT_EQ(set.Sidecar->KnownPoints->at(0).x, 1.5);
  EXPECT_EQ(set.Sidecar->Note, "Tovrel で書き出し。入力座標系: WGS84。入力の補足ファイル note: n");
  EXPECT_EQ(set.Sidecar->Epoch->SurveyDate, "2024-04-01");
  // The headers follow the fields list and so keep its column order; the attribute object in the
  // file is sorted differently.
  EXPECT_EQ(set.Headers, (std::vector<std::string>{"a", "b", "入力（WGS84）", "JGD2011 / 9系", "CCQ"}));
}

TEST(GfsRoundTrip, EveryFiniteCoordinateReadsBackBitIdentical) {
  // Includes the extremes of a double: 5e-324 is the smallest subnormal, 2.2250738585072014e-308
  // the smallest normal and 1.7976931348623157e308 the largest value. Zero is not in the list,
  // since a written -0 reads back as +0.
  for (double x : {0.1, 1e-300, 5e-324, 1.7976931348623157e308, -35000.123456789, -1.7976931348623157e308,
                   2.2250738585072014e-308, 123456789.12345678}) {
    // Y takes the negated value, so both signs of each magnitude make the trip.
    const auto r = testing::Results({kPlane9}, kWgs84, {Feature("P", Geo::Point(PlaneVertex(x, -x)))});
    const auto set = GfsFormat::Read(GfsFormat::Write(r, {}));
    const auto& v = set.Features[0].Geometry.Coordinates.at(0);
    ASSERT_TRUE(v.X && v.Y) << x;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*v.X), std::bit_cast<std::uint64_t>(x)) << x;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*v.Y), std::bit_cast<std::uint64_t>(-x)) << x;
  }
}

}  // namespace gfs_write_test
}  // namespace formats
