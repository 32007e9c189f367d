/*
 * Feeds GeoJSON texts built in memory to the reader and checks the features, names, attribute
 * texts, skip counts and refusal messages that come out. The first half covers what the reader
 * accepts, skips or refuses. The second half covers the packed form of coordinate arrays, mostly
 * by reading a document as it is and again through ReadAsRecords and comparing the results. The
 * last tests scan one text in several pieces by changing a process-wide piece size through the
 * PieceBytes guard, so reads meant as the yardstick must come before that guard is set up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "formats/GeoJsonFormat.h"
#include "formats/GeoJsonPacked.h"
#include "geodata/GeoFileException.h"
#include "support/ResultSetBuilder.h"
#include "support/Text.h"

namespace formats {
namespace geojson_read_test {

using geodata::GeoFeatureSet;
using geodata::GeoFileException;
using geodata::GeometryKind;
using testing::BytesOf;

GeoFeatureSet Read(std::string_view json) { return GeoJsonFormat::Read(BytesOf(json)); }

// Turns a refusal into its message so that a test can compare it. A read that succeeds gives
// "(read)", which matches none of the expected messages, so a missing refusal shows up as a
// mismatch. Exceptions of other types pass through and fail the test.
std::string ReadError(const support::Bytes& bytes) {
  try {
    GeoJsonFormat::Read(bytes);
  } catch (const GeoFileException& e) {
    return e.what();
  }
  return "(read)";
}
std::string ReadError(std::string_view json) { return ReadError(BytesOf(json)); }

std::string Nested(int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); }

// The features differ in their properties: a name, an explicit null and no member at all. Only the
// first has a third coordinate. The packed tests read this text again.
const char* const kThreePoints =
    R"({"type":"FeatureCollection","crs":{"type":"name"},"features":[)"
    R"({"type":"Feature","geometry":{"type":"Point","coordinates":[139.7,35.6,12]},"properties":{"name":"A"}},)"
    R"({"type":"Feature","geometry":{"type":"Point","coordinates":[139.8,35.7]},"properties":null},)"
    R"({"type":"Feature","geometry":{"type":"Point","coordinates":[139.9,35.8]}}]})";

TEST(GeoJsonRead, FeatureCollectionWithLegacyCrs) {
  const GeoFeatureSet set = Read(kThreePoints);
  ASSERT_EQ(set.Features.size(), 3U);
  EXPECT_EQ(set.Summary, "点 3（旧 crs メンバは無視（RFC 7946））");
  EXPECT_EQ(set.EncodingLabel, "UTF-8");
  EXPECT_FALSE(set.DeclaredRef.has_value());
  const auto a = set.Features[0].Geometry.Coordinates.at(0);
  EXPECT_EQ(a.Lon, 139.7);
  EXPECT_EQ(a.Lat, 35.6);
  EXPECT_EQ(a.Height, 12.0);
  EXPECT_EQ(a.Name, "A");
  // Without a usable name a feature gets a letter for its kind and its place in the result,
  // counted from 1. Null properties and absent ones are treated alike.
  EXPECT_EQ(set.Features[1].Name, "P2");
  EXPECT_EQ(set.Features[2].Name, "P3");
  EXPECT_EQ(Read(R"({"type":"Point","crs":null,"coordinates":[1,2]})").Summary, "点 1");
}

TEST(GeoJsonRead, GeometryCollectionAndNullGeometry) {
  // A feature holding a collection becomes one feature per member geometry, each with the
  // properties of the holder. The null geometry gives nothing and is counted as skipped. Numbering
  // runs over the results whatever their kind, so the line is L2 and not L1.
  const GeoFeatureSet set = Read(
      R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"v":12.50},"geometry":)"
      R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[139,35]},)"
      R"({"type":"LineString","coordinates":[[139,35],[140,36]]}]}},{"type":"Feature","geometry":null}]})");
  ASSERT_EQ(set.Features.size(), 2U);
  EXPECT_EQ(set.Features[0].Name, "P1");
  EXPECT_EQ(set.Features[1].Name, "L2");
  EXPECT_EQ(set.Features[1].Geometry.Kind, GeometryKind::Line);
  for (const auto& f : set.Features) EXPECT_EQ(*f.Attributes.Find("v"), "12.5");
  EXPECT_EQ(*set.Features[0].Geometry.Coordinates[0].Attributes->Find("v"), "12.5");
  EXPECT_EQ(set.SkippedCount, 1);
}

TEST(GeoJsonRead, PolygonDropsShortRings) {
  // The first ring has two positions, too few to enclose anything, and is dropped. The next ring
  // then moves up to be the outer one instead of being taken as a hole.
  const GeoFeatureSet set =
      Read(R"({"type":"Polygon","coordinates":[[[0,0],[1,1]],[[0,0],[1,0],[1,1],[0,0]]]})");
  ASSERT_EQ(set.Features.size(), 1U);
  const auto& rings = set.Features[0].Geometry.Polygons.at(0);
  EXPECT_EQ(rings.Outer.size(), 4U);
  EXPECT_EQ(rings.Outer.back().Lon, 0.0);
  EXPECT_TRUE(rings.Holes.empty());
  EXPECT_EQ(set.Features[0].Name, "A1");
}

TEST(GeoJsonRead, PositionElements) {
  // A third element that is not a number costs only the height; the point is kept. A boolean, as
  // on the next line, reads as a number.
  EXPECT_FALSE(Read(R"({"type":"Point","coordinates":[139.7,35.6,"x"]})").Features[0].Geometry.Coordinates[0].Height);
  EXPECT_EQ(Read(R"({"type":"Point","coordinates":[139.7,true]})").Features[0].Geometry.Coordinates[0].Lat, 1.0);
}

TEST(GeoJsonRead, UnusableGeometriesAreSkipped) {
  // Type names are matched by exact case, and one bad position spoils its whole geometry rather
  // than being left out. The good feature that follows is still read, so each document yields one
  // feature and one skip.
  for (const char* bad : {R"({"type":"point","coordinates":[1,2]})",
                          R"({"type":"MultiPoint","coordinates":[[1,2],3]})",
                          R"({"type":"LineString","coordinates":[[1,2],["a",3]]})"}) {
    const GeoFeatureSet set = Read(std::string(R"({"type":"FeatureCollection","features":[)") +
                                   R"({"type":"Feature","geometry":)" + bad + R"(},)" +
                                   R"({"type":"Feature","geometry":{"type":"Point","coordinates":[1,2]}}]})");
    EXPECT_EQ(set.Features.size(), 1U) << bad;
    EXPECT_EQ(set.SkippedCount, 1) << bad;
  }
}

TEST(GeoJsonRead, Refusals) {
  const std::string parse = "ファイルの解析に失敗しました: ";
  EXPECT_EQ(ReadError(R"({"type":"FeatureCollection","features":[{"type":"Point","coordinates":[1,2]},"x"]})"),
            "点データが1件も見つかりませんでした");
  EXPECT_EQ(ReadError("[]"), parse + "GeoJSON のルートがオブジェクトではありません");
  // The limit of 512 levels is inclusive. At 512 the text is parsed and fails only on its root; at
  // 513 the depth is refused first.
  EXPECT_EQ(ReadError(Nested(512)), parse + "GeoJSON のルートがオブジェクトではありません");
  EXPECT_EQ(ReadError(Nested(513)), parse + "JSON として読み取れません（入れ子が 512 段を超えています）");
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // parser's own detail open.
  EXPECT_EQ(ReadError(R"({"a":1,})").rfind(parse + "JSON として読み取れません（", 0), 0U);
  EXPECT_EQ(ReadError(R"({"a":1e400})").rfind(parse + "JSON として読み取れません（", 0), 0U);
  support::Bytes utf16le;
  for (char c : std::string(R"({"type":"Point","coordinates":[1,2]})")) {
    utf16le.push_back(static_cast<std::uint8_t>(c));
    utf16le.push_back(0);
  }
  EXPECT_EQ(ReadError(utf16le).rfind(parse + "JSON として読み取れません（", 0), 0U);
}

TEST(GeoJsonRead, ByteOrderMarks) {
  const std::string doc = R"({"type":"Feature","properties":{"name":"点A"},"geometry":{"type":"Point","coordinates":[139.5,35.25]}})";
  const GeoFeatureSet plain = Read(doc);
  auto encode = [&](bool wide32, bool bigEndian, support::Bytes bom) {
    std::u32string cps;
    for (std::size_t i = 0; i < doc.size();) cps += support::NextCodePoint(doc, i);
    support::Bytes out = std::move(bom);
    auto put = [&](char32_t u, int size) {
      for (int k = 0; k < size; ++k) {
        // The high byte goes first in big-endian order. For 点, U+70B9, in two bytes the shifts are
        // 8 then 0 and give 70 B9; little-endian takes 0 then 8 and gives B9 70.
        const int shift = 8 * (bigEndian ? size - 1 - k : k);
        out.push_back(static_cast<std::uint8_t>((u >> shift) & 0xFF));
      }
    };
    for (char32_t c : cps) put(c, wide32 ? 4 : 2);  // the document holds no character beyond U+FFFF
    return out;
  };
  support::Bytes utf8bom = {0xEF, 0xBB, 0xBF};
  utf8bom.insert(utf8bom.end(), doc.begin(), doc.end());
  // The UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 little-endian mark FF FE, so
  // the longer one has to be recognised first.
  for (const support::Bytes& bytes :
       {utf8bom, encode(false, true, {0xFE, 0xFF}), encode(true, false, {0xFF, 0xFE, 0x00, 0x00})}) {
    const GeoFeatureSet set = GeoJsonFormat::Read(bytes);
    EXPECT_EQ(set.Features, plain.Features);
    EXPECT_EQ(set.EncodingLabel, "UTF-8");
  }
  EXPECT_EQ(plain.Features[0].Name, "点A");
  // Units that decode to no character become U+FFFD: a lone surrogate, a
  // value beyond U+10FFFF, a trailing odd byte.
  const support::Bytes replaced = {0xEF, 0xBF, 0xBD};
  EXPECT_EQ(GeoJsonFormat::StripBom(support::Bytes{0xFF, 0xFE, 0x00, 0xD8}), replaced);
  EXPECT_EQ(GeoJsonFormat::StripBom(support::Bytes{0x00, 0x00, 0xFE, 0xFF, 0x00, 0x11, 0x00, 0x00}), replaced);
  EXPECT_EQ(GeoJsonFormat::StripBom(support::Bytes{0xFE, 0xFF, 0x00}), replaced);
  // A proper surrogate pair is joined: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 =
  // U+1F600, four bytes in UTF-8.
  EXPECT_EQ(GeoJsonFormat::StripBom(support::Bytes{0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), (support::Bytes{0xF0, 0x9F, 0x98, 0x80}));
}

TEST(GeoJsonRead, AttributeTexts) {
  struct Case {
    const char* token;
    const char* text;
  };
  // Numbers are brought to one spelling, so 12.50 and 12.5 end as the same text. A token with more
  // digits than a double can hold keeps its significant digits: 123456789012345678901 comes
  // through unchanged. Booleans become 1 and 0.
  for (const Case& c : std::vector<Case>{{"12.50", "12.5"},
                                         {"1.0", "1"},
                                         {"1e3", "1000"},
                                         {"0.00000015", "1.5e-07"},
                                         {"2.5E+20", "2.5e+20"},
                                         {"0.1", "0.1"},
                                         {"-0", "0"},
                                         {"0.000015", "0.000015"},
                                         {"123456789012345678901", "123456789012345678901"},
                                         {"123456789012345678.50", "123456789012345678.5"},
                                         {"true", "1"},
                                         {"false", "0"}}) {
    const GeoFeatureSet set =
        Read(std::string(R"({"type":"Feature","geometry":{"type":"Point","coordinates":[1,2]},"properties":{"v":)") +
             c.token + "}}");
    EXPECT_EQ(*set.Features[0].Attributes.Find("v"), c.text) << c.token;
  }
  // JSON forbids leading zeros, so this token could not arrive through Read. The zeros in front
  // and the all-zero fraction go, while the sign stays because the value is not zero.
  EXPECT_EQ(GeoJsonFormat::NumericTokenText("-000123456789012345678.000"), "-123456789012345678");
  EXPECT_EQ(GeoJsonFormat::NumericTokenText("-0.000000000000000000"), "0");
}

TEST(GeoJsonRead, DuplicatesNullsAndNames) {
  auto attrs = [](const char* props) {
    return Read(std::string(R"({"type":"Feature","geometry":{"type":"Point","coordinates":[1,2]},"properties":)") +
                props + "}")
        .Features[0];
  };
  // A null does not erase an earlier value of the same name, and the empty object and array give
  // no attribute, so only a is left.
  const auto kept = attrs(R"({"a":"x","a":null,"o":{},"r":[]})");
  EXPECT_EQ(*kept.Attributes.Find("a"), "x");
  EXPECT_EQ(kept.Attributes.size(), 1U);
  // A repeated name takes the later value but keeps its first place: a stays in front of b, now
  // holding z.
  const auto replaced = attrs(R"({"a":"x","b":"y","a":"z"})");
  ASSERT_EQ(replaced.Attributes.size(), 2U);
  EXPECT_EQ(replaced.Attributes.begin()->first, "a");
  EXPECT_EQ(replaced.Attributes.begin()->second, "z");
  EXPECT_EQ(attrs(R"({"name":"","title":"A"})").Name, "A");
  EXPECT_EQ(attrs(R"({"id":7})").Name, "7");
  const GeoFeatureSet set = Read(
      R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2]},)"
      R"({"type":"LineString","coordinates":[[1,2],[3,4]]},{"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]}]})");
  ASSERT_EQ(set.Features.size(), 3U);
  EXPECT_EQ(set.Features[0].Name, "P1");
  EXPECT_EQ(set.Features[1].Name, "L2");
  EXPECT_EQ(set.Features[2].Name, "A3");
}

TEST(GeoJsonRead, SignificantText) {
  EXPECT_EQ(GeoJsonFormat::SignificantText(16, 1.5e-6), "1.5e-06");
  // 1234567890123456.5 is exact as a double, so at 16 digits it is a true half. It goes away from
  // zero, to a final 7, where half to even would give a final 6; the negative value mirrors it.
  EXPECT_EQ(GeoJsonFormat::SignificantText(16, 1234567890123456.5), "1234567890123457");
  EXPECT_EQ(GeoJsonFormat::SignificantText(16, -1234567890123456.5), "-1234567890123457");
  EXPECT_EQ(GeoJsonFormat::SignificantText(16, 9999999999999999.0), "1e+16");
  EXPECT_EQ(GeoJsonFormat::SignificantText(17, 0.1), "0.10000000000000001");
  EXPECT_EQ(GeoJsonFormat::SignificantText(17, 1e21), "1e+21");
  EXPECT_EQ(GeoJsonFormat::SignificantText(17, 1e-300), "1e-300");
  EXPECT_EQ(GeoJsonFormat::SignificantText(17, 123456.0), "123456");
}

// --- Coordinate arrays read as packed numbers ---

bool IsPacked(const GeoFeatureSet& set) {
  // The cast gives null for another kind of table and for a null pointer alike, so both count as
  // not packed.
  return dynamic_cast<const geodata::PackedFeatures*>(set.Features.Table()) != nullptr;
}

// The same document with an escaped member name added to its root, which
// the packed form leaves to the records form; the member itself means
// nothing to the reader.
GeoFeatureSet ReadAsRecords(std::string json) {
  // The raw string keeps the backslash, so the document really holds an escape. The inserted text
  // ends in a comma, so the root object must already have a member.
  json.insert(json.find('{') + 1, R"("\u0078":0,)");
  GeoFeatureSet set = Read(json);
  // Without this check both reads could take the packed path and the comparison would prove
  // nothing.
  EXPECT_FALSE(IsPacked(set));
  return set;
}

// Two reads of one document give the same features and the same facts about
// them.
void ExpectSameRead(const GeoFeatureSet& a, const GeoFeatureSet& b, const std::string& label) {
  EXPECT_EQ(a.Features, b.Features) << label;
  EXPECT_EQ(a.Summary, b.Summary) << label;
  EXPECT_EQ(a.SkippedCount, b.SkippedCount) << label;
  EXPECT_EQ(a.VertexCount(), b.VertexCount()) << label;
  EXPECT_EQ(a.AnyHeight(), b.AnyHeight()) << label;
}

TEST(GeoJsonPacked, GivesTheRecordsOfTheGeneralReader) {
  const std::vector<std::string> documents = {
      kThreePoints,
      R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"G"},"geometry":)"
      R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[139,35]},)"
      R"({"type":"GeometryCollection","geometries":[{"type":"LineString","coordinates":[[139,35],[140,36]]}]}]}},)"
      R"({"type":"Feature","geometry":null},{"type":"Feature","geometry":{"type":"MultiPoint","coordinates":[]}}]})",
      // Short rings dropped, holes kept, an empty polygon and an empty ring.
      R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,1]],[[0,0],[1,0],[1,1],[0,0]],[[0.2,0.2],[0.4,0.2],[0.3,0.3]]],)"
      R"([],[[]],[[[5,5],[6,5],[6,6]]]]})",
      // Heights on some vertices only, more than three numbers, -0 and
      // integers beyond 64 bits.
      R"({"type":"LineString","coordinates":[[1,2],[3,4,5.5],[6,7],[-0,-0.0,1,2,3],[123456789012345678901,2e2]]})",
      R"({"type":"MultiLineString","coordinates":[[],[[1,2]],[[1,2],[3,4]],[[[1,2],[3,4]]]]})",
      // Blanks of every kind, and geometries the reader cannot use.
      "{ \"type\" :\t\"FeatureCollection\" ,\r\n \"features\" : [ {\"type\":\"Feature\",\"geometry\":{\"type\":"
      "\"Polygon\",\"coordinates\": [ [ [ 1 , 2 ] ,\n[3,4] , [5,6] ] ] }},"
      R"({"type":"Feature","geometry":{"type":"MultiPoint","coordinates":[1,2]}},)"
      R"({"type":"Feature","geometry":{"type":"Point","coordinates":[[1,2]]}},)"
      R"({"type":"Feature","geometry":{"type":"Point","coordinates":[1]}},)"
      R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[[[1,2]],[[3,4]]]}},)"
      R"({"type":"Feature","geometry":{"type":"Polygon"}},)"
      R"({"type":"Feature","properties":{"coordinates":[1,"x"]},"geometry":{"type":"Point","coordinates":[1,2]}}]})",
  };
  for (const std::string& json : documents) {
    const GeoFeatureSet packed = Read(json);
    const GeoFeatureSet records = ReadAsRecords(json);
    // Geometries that give no feature, such as a Point with one number or a Polygon without
    // coordinates, do not by themselves cost a document the packed form.
    EXPECT_TRUE(IsPacked(packed)) << json;
    ExpectSameRead(packed, records, json);
  }
}

TEST(GeoJsonPacked, NumbersAreExactAndHeightsOnlyWhereGiven) {
  const GeoFeatureSet set = Read(
      R"({"type":"LineString","coordinates":[[139.12345678901234,35.000000000000007],[-0,1e-5,12.5],[1E2,2]]})");
  ASSERT_TRUE(IsPacked(set));
  const auto& v = set.Features[0].Geometry.Coordinates;
  ASSERT_EQ(v.size(), 3U);
  EXPECT_EQ(*v[0].Lon, 139.12345678901234);
  EXPECT_EQ(*v[0].Lat, 35.000000000000007);
  EXPECT_FALSE(v[0].Height);
  // signbit is needed because -0.0 and 0.0 compare equal.
  EXPECT_FALSE(std::signbit(*v[1].Lon));  // the integer token -0 is zero
  EXPECT_EQ(*v[1].Lat, 0.00001);
  EXPECT_EQ(*v[1].Height, 12.5);
  EXPECT_EQ(*v[2].Lon, 100.0);
  EXPECT_EQ(set.VertexCount(), 3U);
  EXPECT_TRUE(set.AnyHeight());
}

// Numbers of every shape a file may hold, short and long, each read by the
// packed scan to the same double as by the general reader.
TEST(GeoJsonPacked, NumbersOfEveryShapeAsTheGeneralReaderReadsThem) {
  // Among the edge cases, 9007199254740993 is 2^53 + 1 and has no exact double, 4.9e-324 is the
  // smallest subnormal, 12345678901234567890 fits an unsigned 64-bit integer but not a signed one,
  // and 1e23 lies just past 1e22, the last power of ten a double holds exactly.
  std::vector<std::string> numbers = {
      "0", "-0", "0.0", "-0.0", "0e5", "1", "-1", "0.1", "0.3", "-2.5", "139.12345678", "35.000000000000007",
      "0.000001", "0.0000000000000000000001", "1e22", "1e23", "1E-22", "1e-23", "4.9e-324", "1.7976931348623157e308",
      "9007199254740992", "9007199254740993", "900719925474099.3", "123456789012345.6", "1234567890123456789",
      "12345678901234567890", "0.12345678901234567890", "139.00000000000000000000", "1.0000000000000002",
      "2.2250738585072014e-308", "5e-1", "50e-2", "0.5E+1", "100000000000000000000000e-10"};
  // Coordinates as files write them: 1 to 17 significant digits, degrees
  // and metres, with and without exponents.
  std::uint64_t seed = 12345;
  // A linear congruential generator that wraps modulo 2^64. The fixed seed gives the same numbers
  // on every run, so a failure can be repeated; the shift drops the low bits, which repeat soonest
  // in such a generator.
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 11;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string digits = std::to_string(next() % 100000000000000000ULL);
    digits.resize(1 + next() % digits.size());
    // The point may fall before, inside or after the digits: 1234 gives 0.1234 at 0, 12.34 at 2
    // and 1234 at 4. The digits start with a zero only when they are just 0, so no token such as
    // 012, which JSON forbids, can arise.
    const std::size_t point = next() % (digits.size() + 1);
    std::string text = (next() % 2 ? "-" : "") + (point == 0 ? "0" : digits.substr(0, point));
    if (point < digits.size()) text += "." + digits.substr(point);
    // The cast comes before the subtraction because the remainder is unsigned and would wrap when
    // below 30. Exponents run from -30 to 30.
    if (next() % 5 == 0) text += "e" + std::to_string(static_cast<int>(next() % 61) - 30);
    numbers.push_back(text);
  }
  std::string json = R"({"type":"LineString","coordinates":[)";
  // Number i is paired with the one as far from the end, so every number is read once as a
  // longitude and once as a latitude.
  for (std::size_t i = 0; i < numbers.size(); ++i) json += (i ? ",[" : "[") + numbers[i] + "," + numbers[numbers.size() - 1 - i] + "]";
  json += "]}";
  const GeoFeatureSet packed = Read(json);
  EXPECT_TRUE(IsPacked(packed));
  ExpectSameRead(packed, ReadAsRecords(json), "numbers");
}

TEST(GeoJsonPacked, WhatItCannotTakeGoesToTheGeneralReader) {
  for (const char* geometry : {R"({"type":"Point","coordinates":[139.7,35.6,"x"]})",
                               R"({"type":"Point","coordinates":null})",
                               R"({"type":"LineString","coordinates":[[1,2],[[3,4]]]})",
                               R"({"type":"LineString","coordinates":[[1,2],[3,true]]})",
                               R"({"type":"LineString","coordin\u0061tes":[[1,2],[3,4]]})",
                               R"({"type":"Point","coordinates":[1e-400,2]})"}) {
    // The second feature is plain, yet the whole set comes back unpacked: one geometry that the
    // packed scan cannot take decides for the entire document.
    const GeoFeatureSet set = Read(std::string(R"({"type":"FeatureCollection","features":[)") +
                                   R"({"type":"Feature","geometry":)" + geometry + R"(},)" +
                                   R"({"type":"Feature","geometry":{"type":"Point","coordinates":[1,2]}}]})");
    EXPECT_FALSE(IsPacked(set)) << geometry;
  }
  // Taken by the general reader: a number too small for a double is zero.
  EXPECT_EQ(Read(R"({"type":"Point","coordinates":[1e-400,2]})").Features[0].Geometry.Coordinates[0].Lon, 0.0);
  const std::string parse = "ファイルの解析に失敗しました: JSON として読み取れません（";
  // Faults inside a coordinate array or around it are the JSON layer's.
  for (const char* bad : {R"({"type":"LineString","coordinates":[[1,2],[3,]]})",
                          R"({"type":"LineString","coordinates":[[1,2],[3,4]]e5})",
                          R"({"type":"LineString","coordinates":[[1,2],[3,04]]})",
                          R"({"type":"LineString","coordinates":[[1,2],[3,4]})",
                          R"({"type":"Point","coordinates":[1,2e400]})",
                          R"({"type":"Point","coordinates":[1,2],"name":"\x"})"}) {
    // The faults lie inside the array, right behind it as with e5, or later in the object after a
    // well-formed array as with \x. The refusal must be of the same kind for all.
    EXPECT_EQ(ReadError(bad).rfind(parse, 0), 0U) << bad;
  }
  // Nesting is counted through the coordinate arrays: the root object and
  // 511 arrays stand, 512 do not.
  auto nested = [](int arrays) { return R"({"type":"Polygon","coordinates":)" + Nested(arrays) + "}"; };
  // The 1 + 511 levels are within the limit, so the text is parsed. Its innermost array is empty,
  // no position results, and the message is the one for no data.
  EXPECT_EQ(ReadError(nested(511)), "点データが1件も見つかりませんでした");
  EXPECT_EQ(ReadError(nested(512)), parse + "入れ子が 512 段を超えています）");
}

// --- A large text scanned in pieces side by side ---

// Pieces of at most `bytes` while it lives (at most one per core).
class PieceBytes {
 public:
  // The piece size is static and so shared by every read in the process. exchange returns the old
  // value while storing the new one, and the destructor puts it back even when an ASSERT leaves
  // the test early.
  explicit PieceBytes(std::size_t bytes) : old_(GeoJsonPackedDocument::PieceBytes.exchange(bytes)) {}
  ~PieceBytes() { GeoJsonPackedDocument::PieceBytes = old_; }
  PieceBytes(const PieceBytes&) = delete;
  PieceBytes& operator=(const PieceBytes&) = delete;

 private:
  std::size_t old_;
};

// A collection of every kind of geometry; `extra` stands in the properties
// of every seventh feature.
std::string ManyFeatures(const std::string& extra) {
  const char* const geometries[] = {
      R"({"type":"Polygon","coordinates":[[[139,35],[139.1,35],[139.1,35.1],[139,35]],[[139.02,35.02],[139.05,35.02],[139.02,35.05]]]})",
      R"({"type":"LineString","coordinates":[[139,35],[139.5,35.5,12.25],[140,36]]})",
      R"({"type":"Point","coordinates":[139.7,35.6]})",
      R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1],[0,0]]],[],[[[5,5],[6,5],[6,6]]]]})",
      "null",
      R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2,3]},{"type":"MultiLineString","coordinates":[[[1,2],[3,4]],[]]}]})",
  };
  std::string json = R"({"type":"FeatureCollection","features":[)";
  for (int i = 0; i < 60; ++i) {
    // The note holds escaped quotes, the words of a feature's start and unbalanced brackets, so a
    // scan that counted brackets or looked for features inside strings would go wrong. Unless
    // empty, the extra text must begin with a comma, as it follows the note directly.
    const std::string properties =
        R"({"name":"F)" + std::to_string(i) + R"(","note":"a \"type\": \"Feature\" ],{ [")" + (i % 7 == 0 ? extra : "") + "}";
    const std::string geometry = geometries[i % 6];
    json += i ? (i % 3 ? "," : " ,\n ") : "";
    json += i % 4 == 1 ? R"({"properties":)" + properties + R"(,"type":"Feature","geometry":)" + geometry + "}"
                       : R"({ "type" : "Feature","geometry":)" + geometry + R"(,"properties":)" + properties + "}";
  }
  return json + "]}";
}

TEST(GeoJsonPacked, PiecesGiveTheDocumentOfTheWholeText) {
  const std::vector<std::string> documents = {
      ManyFeatures(""),
      // Objects like features where no feature stands: the guessed cuts
      // are wrong and the text is scanned as one.
      ManyFeatures(R"(,"inner":[0,{"type":"Feature","geometry":{"type":"Point","coordinates":[9,9]}}])"),
      R"({"type":"Feature","properties":{"list":[)" + std::string(40, ' ') +
          R"(0,{"type":"Feature"},1,{"type":"Feature"},2,{"type":"Feature"},3,{"type":"Feature"}]},)"
          R"("geometry":{"type":"Point","coordinates":[1,2]}})",
  };
  for (const std::string& json : documents) {
    const GeoFeatureSet whole = Read(json);
    const GeoFeatureSet records = ReadAsRecords(json);
    ASSERT_TRUE(IsPacked(whole));
    EXPECT_EQ(whole.Features, records.Features);
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{97}, std::size_t{700}}) {
      const PieceBytes pieces(bytes);
      const GeoFeatureSet cut = Read(json);
      EXPECT_TRUE(IsPacked(cut)) << bytes;
      ExpectSameRead(cut, whole, std::to_string(bytes));
    }
  }
  // The first document is really cut (where there are cores to scan side
  // by side); the last, whose cuts are all wrong, is not.
  const PieceBytes pieces(97);
  const std::optional<GeoJsonPackedDocument> cut = GeoJsonPackedDocument::Split(documents[0], 512);
  ASSERT_TRUE(cut);
  // Both sides are booleans: on a single core, or where hardware_concurrency gives 0 because it
  // cannot tell, the text must stay in one piece.
  EXPECT_EQ(cut->Pieces() > 1, std::thread::hardware_concurrency() > 1);
  const std::optional<GeoJsonPackedDocument> whole = GeoJsonPackedDocument::Split(documents[2], 512);
  ASSERT_TRUE(whole);
  // Wrong cuts do not make Split give up: it still returns a document, of one piece.
  EXPECT_EQ(whole->Pieces(), 1U);
}

TEST(GeoJsonPacked, APieceThatFailsSendsTheWholeTextToTheGeneralReader) {
  const std::string good = ManyFeatures("");
  const std::string tail = R"(,{"type":"Feature","geometry":{"type":"LineString","coordinates":[[1,2],[3,4]]}}]})";
  // Takes off the final "]}" so that more features can be appended; tail closes the collection
  // again after one good feature. The feature that fails therefore stands neither first nor last.
  const std::string head = good.substr(0, good.size() - 2);
  const std::string parse = "ファイルの解析に失敗しました: JSON として読み取れません（";
  const std::string bad = head + R"(,{"type":"Feature","geometry":{"type":"LineString","coordinates":[[1,2],[3,]]}})" + tail;
  const std::string escaped = head + R"(,{"type":"Feature","geometry":{"type":"Point","coordin\u0061tes":[1,2]}})" + tail;
  // Both yardsticks are read before the guard changes the piece size. The full message is compared
  // later, so the detail after the prefix must not depend on the pieces either.
  const std::string wholeError = ReadError(bad);
  ASSERT_EQ(wholeError.rfind(parse, 0), 0U);
  const GeoFeatureSet wholeEscaped = Read(escaped);
  ASSERT_FALSE(IsPacked(wholeEscaped));
  const PieceBytes pieces(97);
  EXPECT_EQ(ReadError(bad), wholeError);
  const GeoFeatureSet cutEscaped = Read(escaped);
  EXPECT_FALSE(IsPacked(cutEscaped));
  EXPECT_EQ(cutEscaped.Features, wholeEscaped.Features);
}

}  // namespace geojson_read_test
}  // namespace formats
