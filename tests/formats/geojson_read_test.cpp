#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/GeoJsonFormat.h"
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
  EXPECT_EQ(set.Features[1].Name, "P2");
  EXPECT_EQ(set.Features[2].Name, "P3");
  EXPECT_EQ(Read(R"({"type":"Point","crs":null,"coordinates":[1,2]})").Summary, "点 1");
}

TEST(GeoJsonRead, GeometryCollectionAndNullGeometry) {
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
  EXPECT_FALSE(Read(R"({"type":"Point","coordinates":[139.7,35.6,"x"]})").Features[0].Geometry.Coordinates[0].Height);
  EXPECT_EQ(Read(R"({"type":"Point","coordinates":[139.7,true]})").Features[0].Geometry.Coordinates[0].Lat, 1.0);
}

TEST(GeoJsonRead, UnusableGeometriesAreSkipped) {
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
  EXPECT_EQ(ReadError(Nested(512)), parse + "GeoJSON のルートがオブジェクトではありません");
  EXPECT_EQ(ReadError(Nested(513)), parse + "JSON として読み取れません（入れ子が 512 段を超えています）");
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
        const int shift = 8 * (bigEndian ? size - 1 - k : k);
        out.push_back(static_cast<std::uint8_t>((u >> shift) & 0xFF));
      }
    };
    for (char32_t c : cps) put(c, wide32 ? 4 : 2);  // the document holds no character beyond U+FFFF
    return out;
  };
  support::Bytes utf8bom = {0xEF, 0xBB, 0xBF};
  utf8bom.insert(utf8bom.end(), doc.begin(), doc.end());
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
  EXPECT_EQ(GeoJsonFormat::StripBom(support::Bytes{0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), (support::Bytes{0xF0, 0x9F, 0x98, 0x80}));
}

TEST(GeoJsonRead, AttributeTexts) {
  struct Case {
    const char* token;
    const char* text;
  };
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
  EXPECT_EQ(GeoJsonFormat::NumericTokenText("-000123456789012345678.000"), "-123456789012345678");
  EXPECT_EQ(GeoJsonFormat::NumericTokenText("-0.000000000000000000"), "0");
}

TEST(GeoJsonRead, DuplicatesNullsAndNames) {
  auto attrs = [](const char* props) {
    return Read(std::string(R"({"type":"Feature","geometry":{"type":"Point","coordinates":[1,2]},"properties":)") +
                props + "}")
        .Features[0];
  };
  const auto kept = attrs(R"({"a":"x","a":null,"o":{},"r":[]})");
  EXPECT_EQ(*kept.Attributes.Find("a"), "x");
  EXPECT_EQ(kept.Attributes.size(), 1U);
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
  EXPECT_EQ(GeoJsonFormat::SignificantText(16, 1234567890123456.5), "1234567890123457");
  EXPECT_EQ(GeoJsonFormat::SignificantText(16, -1234567890123456.5), "-1234567890123457");
  EXPECT_EQ(GeoJsonFormat::SignificantText(16, 9999999999999999.0), "1e+16");
  EXPECT_EQ(GeoJsonFormat::SignificantText(17, 0.1), "0.10000000000000001");
  EXPECT_EQ(GeoJsonFormat::SignificantText(17, 1e21), "1e+21");
  EXPECT_EQ(GeoJsonFormat::SignificantText(17, 1e-300), "1e-300");
  EXPECT_EQ(GeoJsonFormat::SignificantText(17, 123456.0), "123456");
}

}  // namespace geojson_read_test
}  // namespace formats
