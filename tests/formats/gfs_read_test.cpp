/*
 * Checks how GeoFeatureSet JSON is read: which documents are refused and with what text, how the
 * crs becomes a reference, and how odd numbers, attributes and geometries are treated. Most inputs
 * are JSON texts put together by Doc and passed through Read, or through ReadError when a refusal
 * is expected. GfsFormat::LastReadNote is static and describes the latest read, so a test has to
 * look at it before reading again. The tests at the end read sample files from disk with both the
 * GeoJSON and the GFS reader.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formats/GfsFormat.h"
#include "geodata/GeoFileException.h"
#include "../support/scratch_folder.h"
#include "formats/GeoJsonFormat.h"
#include "support/ResultSetBuilder.h"

namespace formats {
namespace gfs_read_test {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFeatureSet;
using geodata::GeoFileException;
using geodata::Zone;
using testing::BytesOf;

// A document with the given crs, extra root members and features.
std::string Doc(const std::string& crs, const std::string& features, const std::string& extra = "") {
  // The arguments are pasted in as raw JSON. The extra text must begin with a comma and comes
  // last, so it can also repeat a member written earlier, such as version.
  return R"({"format":"GeoFeatureSet","version":1,"crs":)" + crs + R"(,"features":[)" + features + "]" + extra + "}";
}
const std::string kPlane9 = R"({"datum":"JGD2011","system":"plane_rectangular","zone":9})";
// Has a name but no attributes; the tests use it as the valid feature beside the part they
// examine.
const std::string kPoint = R"({"name":"P","geometry":{"kind":"point","coords":{"x":1,"y":2}}})";

GeoFeatureSet Read(const std::string& json) { return GfsFormat::Read(BytesOf(json)); }

// Returns the message of the refusal. A read that succeeds gives "(read)", so a missing refusal
// shows up as a plain text mismatch. Exceptions of other types pass through and fail the test.
std::string ReadError(const std::string& json) {
  try {
    Read(json);
  } catch (const GeoFileException& e) {
    return e.what();
  }
  return "(read)";
}

// Start of the messages for parse failures. The message for a file without usable data does not
// carry it.
const std::string kParse = "ファイルの解析に失敗しました: ";

TEST(GfsRead, Refusals) {
  EXPECT_EQ(ReadError(R"({"crs":{"datum":"JGD2011"}})"), kParse + "format が GeoFeatureSet ではありません（無し）");
  EXPECT_EQ(ReadError(R"({"format":3})"), kParse + "format が GeoFeatureSet ではありません（3）");
  // The offending value is quoted as compact JSON: the blank after the comma in the input is gone.
  EXPECT_EQ(ReadError(R"({"format":{"a":[1, true]}})"),
            kParse + R"(format が GeoFeatureSet ではありません（{"a":[1,true]}）)");
  EXPECT_EQ(ReadError(R"({"format":"GeoFeatureSet"})"), kParse + "crs（座標参照系）がありません");
  // A crs without a datum is reported just like an absent crs.
  EXPECT_EQ(ReadError(R"({"format":"GeoFeatureSet","crs":{"system":"geographic"}})"),
            kParse + "crs（座標参照系）がありません");
  // An element that is not an object ends the read without data, even though a valid point follows
  // it.
  EXPECT_EQ(ReadError(Doc(kPlane9, R"(1,)" + kPoint)), "点データが1件も見つかりませんでした");
  // The nesting limit from both sides: 64 levels still parse and fail on the root type, 65 are
  // stopped by the parser.
  EXPECT_EQ(ReadError(std::string(64, '[') + std::string(64, ']')),
            kParse + "GeoFeatureSet のルートがオブジェクトではありません");
  EXPECT_EQ(ReadError(std::string(65, '[') + std::string(65, ']')),
            kParse + "JSON として読み取れません（入れ子が 64 段を超えています）");
  // Compares just the beginning, because the text in the brackets is the parser's own detail.
  EXPECT_EQ(ReadError("{\"format\":").rfind(kParse + "JSON として読み取れません（", 0), 0U);
}

TEST(GfsRead, DeclaredReferenceAndNotes) {
  // The crs names plain JGD2024; the variant jgd2024b comes from the note member of the document.
  const GeoFeatureSet variant = Read(Doc(R"({"datum":"JGD2024","system":"geographic"})",
                                         R"({"geometry":{"kind":"point","coords":{"lat":35,"lon":139}}})",
                                         R"(,"note":"Tovrel 補正系: jgd2024b")"));
  ASSERT_TRUE(variant.DeclaredRef);
  EXPECT_EQ(variant.DeclaredRef->Id(), "jgd2024b|geographic");
  EXPECT_EQ(variant.Features[0].Geometry.Coordinates[0].Lat, 35.0);

  // A plane system without a zone cannot be mapped. The features are still read, the reference
  // stays empty, and "-" stands for the zone in the note.
  const GeoFeatureSet noZone = Read(Doc(R"({"datum":"JGD2011","system":"plane_rectangular"})", kPoint));
  EXPECT_FALSE(noZone.DeclaredRef);
  EXPECT_EQ(GfsFormat::LastReadNote, "crs（JGD2011/plane_rectangular/-）を座標参照系に写せません。画面で選んでください");

  // Doc has already written version 1. The repeated member comes later and its value counts.
  Read(Doc(kPlane9, kPoint, R"(,"version":2)"));
  EXPECT_EQ(GfsFormat::LastReadNote, "GeoFeatureSet の version 2 はこのアプリ（1）より新しいので、読める範囲で読みます");
  // Two notes would apply here, and the one about local coordinates is kept. The upper-case LOCAL
  // shows that letter case does not matter for system.
  Read(Doc(R"({"datum":"JGD2011","system":"LOCAL"})", kPoint, R"(,"version":2)"));
  EXPECT_EQ(GfsFormat::LastReadNote, "座標参照系が任意座標（local）です。公共座標に合わせるには既知点が必要です");
  // A read with nothing to report clears the note of the one before.
  Read(Doc(kPlane9, kPoint));
  EXPECT_EQ(GfsFormat::LastReadNote, "");
}

// One malformed known point, with a wrong type for name or x, leaves KnownPoints unset. The
// sidecar itself and the feature survive.
TEST(GfsRead, MalformedKnownPointsAreDropped) {
  for (const char* known : {R"([{"name":1,"x":1}])", R"([{"name":"K","x":"1"}])", R"([{"name":"K","x":true}])"}) {
    const GeoFeatureSet set = Read(Doc(kPlane9, kPoint, std::string(R"(,"known_points":)") + known));
    ASSERT_TRUE(set.Sidecar) << known;
    EXPECT_FALSE(set.Sidecar->KnownPoints) << known;
    EXPECT_EQ(set.Features.size(), 1U) << known;
  }
}

// Attribute values become text: 1.0 loses its fraction, true becomes 1 and null becomes empty. The
// 20-digit c fits into unsigned 64 bits and keeps its digits, while the 21-digit d goes through a
// double. Of the repeated g the last value stands, and the object o is left out.
TEST(GfsRead, AttributeTexts) {
  const GeoFeatureSet set = Read(Doc(
      kPlane9, R"({"attributes":{"a":1.0,"b":1e2,"c":10000000000000000000,"d":123456789012345678901,"e":true,)"
               R"("f":null,"g":"x","g":null,"o":{}},"geometry":{"kind":"point","coords":{"x":1,"y":2}}})"));
  const auto& attributes = set.Features[0].Attributes;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "1"}, {"b", "100"}, {"c", "10000000000000000000"}, {"d", "1.234567890123457e+20"},
      {"e", "1"}, {"f", ""},    {"g", ""}};
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Pairs(attributes.begin(), attributes.end()), expected);
  // Without a name the feature gets a letter for its kind, P for a point, and a number.
  EXPECT_EQ(set.Features[0].Name, "P1");
}

TEST(GfsRead, SkippedCountNeverWraps) {
  struct Case {
    const char* stated;
    std::int32_t count;
  };
  // A line needs two vertices, so this feature is dropped and adds one to the stated count.
  const std::string dropped = R"({"geometry":{"kind":"line","coords":[{"x":1,"y":2}]}})";
  // 5 + 1 = 6, while 2147483647 stays at the 32-bit maximum. -3 is taken as 0, and 4294967296 is
  // 2^32 with low 32 bits of 0, so both end at 1.
  for (const Case& c : std::vector<Case>{{"5", 6}, {"2147483647", 2147483647}, {"-3", 1}, {"4294967296", 1}}) {
    const GeoFeatureSet set = Read(Doc(kPlane9, dropped + "," + kPoint, std::string(R"(,"skipped":)") + c.stated));
    EXPECT_EQ(set.SkippedCount, c.count) << c.stated;
  }
  EXPECT_EQ(Read(Doc(kPlane9, kPoint, R"(,"skipped":-3)")).SkippedCount, 0);
}

// Single-vertex parts are removed and the rest of the feature kept: one line and one hole remain.
// Kind is case-sensitive, so "Point" is skipped, as is the line whose second vertex has no y. The
// count of 2 covers these features and not the removed parts.
TEST(GfsRead, Geometries) {
  const GeoFeatureSet set = Read(Doc(
      kPlane9,
      R"({"geometry":{"kind":"multiline","coords":[[{"x":1,"y":2}],[{"x":1,"y":2},{"x":3,"y":4,"h":5}]]}},)"
      R"({"geometry":{"kind":"polygon","coords":{"outer":[{"x":0,"y":0},{"x":1,"y":0},{"x":1,"y":1}],)"
      R"("holes":[[{"x":0,"y":0}],[{"x":0,"y":0},{"x":0.5,"y":0},{"x":0.5,"y":0.5}]]}}},)"
      R"({"geometry":{"kind":"Point","coords":{"x":1,"y":2}}},)"
      R"({"geometry":{"kind":"line","coords":[{"x":1,"y":2},{"x":1}]}})"));
  ASSERT_EQ(set.Features.size(), 2U);
  EXPECT_EQ(set.Features[0].Name, "L1");
  EXPECT_EQ(set.Features[0].Geometry.Lines.size(), 1U);
  EXPECT_EQ(set.Features[0].Geometry.Lines[0][1].Height, 5.0);
  EXPECT_EQ(set.Features[1].Name, "A2");
  EXPECT_EQ(set.Features[1].Geometry.Polygons[0].Outer.size(), 3U);
  EXPECT_EQ(set.Features[1].Geometry.Polygons[0].Holes.size(), 1U);
  EXPECT_EQ(set.SkippedCount, 2);
}

// The same token is read as text through geodetic_results and as a 32-bit integer through skipped.
// Integers keep their low 32 bits, so 4294967297 becomes 1; fractions are cut first, so
// 4294967298.5 becomes 2.
TEST(GfsRead, JsonNumberTokenReadings) {
  struct Case {
    const char* token;
    std::int32_t int32;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{"true", 1, "1"},
                                         {"4294967297", 1, "4294967297"},
                                         {"18446744073709551615", -1, "18446744073709551615"},
                                         {"-2.9", -2, "-2.9"},
                                         {"1e19", -1, "1e+19"},
                                         {"-1e19", 0, "-1e+19"},
                                         {"4294967298.5", 2, "4294967298.5"}}) {
    const GeoFeatureSet set = Read(Doc(kPlane9, kPoint, std::string(R"(,"epoch":{"geodetic_results":)") + c.token +
                                                            R"(},"skipped":)" + c.token));
    EXPECT_EQ(set.Sidecar->Epoch->GeodeticResults, c.text) << c.token;
    // A negative count is raised to 0, so for the negative readings this shows no more than that
    // the result is not positive.
    EXPECT_EQ(set.SkippedCount, std::max(0, c.int32)) << c.token;
  }
}

TEST(GfsRead, ByteOrderMarkAccepted) {
  support::Bytes bytes = {0xEF, 0xBB, 0xBF};
  const std::string doc = Doc(kPlane9, kPoint);
  bytes.insert(bytes.end(), doc.begin(), doc.end());
  EXPECT_EQ(GfsFormat::Read(bytes).Features.size(), 1U);
}

}  // namespace gfs_read_test
}  // namespace formats

namespace formats {
namespace json_fixtures_test {

// The fixtures that also seed the fuzz targets of both readers.
std::string Fixture(const char* name) {
  return support::testing::ReadBytes(std::string(TOVC_TEST_DATA_DIR) + "/json/" + name);
}

TEST(JsonFixtures, GeoJsonSample) {
  const auto set = GeoJsonFormat::Read(support::AsBytes(Fixture("points.geojson")));
  std::vector<std::string> names;
  for (const auto& f : set.Features) names.push_back(f.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"P1", "L", "L", "A4", "L5"}));
  EXPECT_EQ(set.Summary, "点 2・線 2・面 1（旧 crs メンバは無視（RFC 7946））");
  EXPECT_EQ(set.SkippedCount, 1);
  EXPECT_EQ(set.Features[0].Attributes, (geodata::AttributeMap{{"name", "P1"}, {"v", "12.5"}, {"ok", "1"}}));
  EXPECT_EQ(set.Features[3].Geometry.Polygons.at(0).Holes.size(), 1U);
}

TEST(JsonFixtures, GfsSample) {
  const auto set = GfsFormat::Read(support::AsBytes(Fixture("points.gfs.json")));
  // Fatal, since the lines below index both features.
  ASSERT_EQ(set.Features.size(), 2U);
  EXPECT_EQ(set.Features[1].Name, "A2");
  EXPECT_EQ(set.Features[1].Layer, "道路");
  EXPECT_EQ(set.Features[0].Attributes, (geodata::AttributeMap{{"a", "1"}, {"n", "2.5"}}));
  EXPECT_EQ(set.Summary, "点 1・面 1（元: Tovrel pts・高さ TP）");
  ASSERT_TRUE(set.DeclaredRef);
  EXPECT_EQ(set.DeclaredRef->Id(), "jgd2011|jp:9");
}

}  // namespace json_fixtures_test
}  // namespace formats
