/*
 * Builds small conversion results in memory, writes them and compares the text, in places the
 * whole file byte for byte. Layout and key order are part of what is checked, so the search
 * strings carry the writer's exact indentation. Other cases cover how rings are closed, which
 * features are left out, when a write is refused and how numbers are rounded. One test also runs
 * the GFS writer, to hold both writers to a single walk over a compact table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "formats/GeoJsonFormat.h"
#include "formats/GfsFormat.h"
#include "geodata/GeoFileException.h"
#include "support/ResultSetBuilder.h"

namespace formats {
namespace geojson_write_test {

using geodata::ConvertedPoint;
using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileException;
using Geo = geodata::Geometry<ConvertedPoint>;
using testing::Feature;
using testing::Results;
using testing::Text;
using testing::Wgs84InputVertex;

const CoordRef kWgs84{Datum::Wgs84};

std::string WriteText(const geodata::ConversionResultSet& r) { return Text(GeoJsonFormat::Write(r, {})); }

TEST(GeoJsonWrite, WholeFileOfOnePoint) {
  // The longitude comes first in a position, as GeoJSON requires, while the WGS84 property puts
  // the latitude first. Keys follow the collation order, and the file ends without a line break.
  EXPECT_EQ(WriteText(testing::OnePointToWgs84()),
            "{\n  \"features\" : [\n    {\n      \"geometry\" : {\n        \"coordinates\" : [\n          139.7,\n"
            "          35,\n          40.123\n        ],\n        \"type\" : \"Point\"\n      },\n"
            "      \"properties\" : {\n        \"CCQ\" : \"-/-（補正なし）\",\n        \"name\" : \"P1\",\n"
            "        \"WGS84\" : \"35.000000000, 139.700000000 / ellH=40.123\",\n"
            "        \"入力_JGD2011_9系\" : \"-35000.000, -6000.000\"\n      },\n      \"type\" : \"Feature\"\n"
            "    }\n  ],\n  \"type\" : \"FeatureCollection\"\n}");
}

// Writers run on many threads at once, each with its own collator.
TEST(GeoJsonWrite, SameBytesOnEveryThread) {
  const auto results = testing::OnePointToWgs84();
  const std::string expected = WriteText(results);
  std::vector<std::string> texts(8);
  std::vector<std::thread> threads;
  for (auto& text : texts) {
    // Each thread writes into its own element. The vector was sized beforehand and does not grow,
    // so the references stay valid, and the texts are compared only after every thread has been
    // joined.
    threads.emplace_back([&results, &text] { text = WriteText(results); });
  }
  for (auto& t : threads) t.join();
  for (const auto& text : texts) EXPECT_EQ(text, expected);
}

TEST(GeoJsonWrite, PositionWithoutHeightNegativeZeroAndLayer) {
  // The longitude rounds to zero at nine decimals and must come out as 0, not -0.
  const auto r = Results({kWgs84}, kWgs84, {Feature("R", Geo::Point(Wgs84InputVertex(35, -0.0000000001)), "道路")});
  const std::string text = WriteText(r);
  EXPECT_NE(text.find("\"coordinates\" : [\n          0,\n          35\n        ],"), std::string::npos) << text;
  EXPECT_NE(text.find("\"layer\" : \"道路\",\n        \"name\" : \"R\""), std::string::npos) << text;
}

TEST(GeoJsonWrite, KeysInNumericCollationOrder) {
  JsonSerializationObject o;
  // The keys are set out of order, so the order can only come from the object. Plain byte order
  // would put Name before name and x10 before x2; here digits compare as numbers, so 2 comes
  // before 10.
  for (const char* k : {"x10", "入力", "Name", "x2", "name", "CCQ"}) o.Set(k, std::string("v"));
  EXPECT_EQ(support::JsonOutValue::Serialize(o),
            "{\n  \"CCQ\" : \"v\",\n  \"name\" : \"v\",\n  \"Name\" : \"v\",\n  \"x2\" : \"v\",\n"
            "  \"x10\" : \"v\",\n  \"入力\" : \"v\"\n}");
  EXPECT_LT(JsonSerializationObject::CompareKeys("x2", "x10"), 0);
  EXPECT_GT(JsonSerializationObject::CompareKeys("Name", "name"), 0);
}

TEST(GeoJsonWrite, RingsAreClosedOnce) {
  struct Case {
    const char* what;
    std::vector<ConvertedPoint> ring;
    std::size_t positions;
  };
  // First and last position are compared as they would be written. 139.0000000001 rounds to 139 at
  // nine decimals, so that ring counts as closed and keeps four positions. A missing height makes
  // a difference, so the last ring gets a closing position, 4 + 1 = 5.
  const std::vector<Case> cases = {
      {"open", {Wgs84InputVertex(35, 139), Wgs84InputVertex(35, 140), Wgs84InputVertex(36, 140)}, 4},
      {"last differs in the 10th decimal",
       {Wgs84InputVertex(35, 139), Wgs84InputVertex(35, 140), Wgs84InputVertex(36, 140), Wgs84InputVertex(35, 139.0000000001)},
       4},
      {"last lacks the height of the first",
       {Wgs84InputVertex(35, 139, 5), Wgs84InputVertex(35, 140, 5), Wgs84InputVertex(36, 140, 5), Wgs84InputVertex(35, 139)},
       5},
  };
  for (const Case& c : cases) {
    const auto r = Results({kWgs84}, kWgs84, {Feature("A", Geo::Polygon(c.ring))});
    const std::string text = WriteText(r);
    const std::size_t opened = text.find("\"coordinates\" : [\n          [\n");
    ASSERT_NE(opened, std::string::npos) << c.what;
    std::size_t count = 0;
    // Positions open at an indent of twelve spaces and their ring at ten, so each match is one
    // position.
    for (std::size_t at = text.find("            [", opened); at != std::string::npos;
         at = text.find("            [", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, c.positions) << c.what;
    EXPECT_NE(text.find("\"type\" : \"Polygon\""), std::string::npos) << c.what;
  }
}

TEST(GeoJsonWrite, Refusals) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  try {
    WriteText(Results({kWgs84}, kWgs84, {Feature("N", Geo::Point(Wgs84InputVertex(35, nan)))}));
    FAIL() << "no exception";
  } catch (const GeoFileException& e) {
    EXPECT_STREQ(e.what(), "ファイルの解析に失敗しました: GeoJSON の生成に失敗しました: 有限でない数値は書けません");
  }
  ConvertedPoint unconverted;
  auto failed = Feature("F", Geo::Point(unconverted));
  failed.FailedVertexCount = 1;
  try {
    // The point has as many failed vertices as vertices, and the line has a single vertex. Neither
    // can be written, and with nothing left the writer refuses rather than give an empty
    // collection.
    WriteText(Results({kWgs84}, kWgs84, {failed, Feature("L", Geo::Line({Wgs84InputVertex(35, 139)}))}));
    FAIL() << "no exception";
  } catch (const GeoFileException& e) {
    EXPECT_STREQ(e.what(),
                 "書き出せる地物（点・線・面）が1件もありませんでした（全頂点の変換に失敗した地物は書き出しません）");
  }
}

// Both JSON writers walk the features one at a time: results held as a
// compact table are written with one record made per feature, never the
// whole list, into the same bytes as the records themselves give.
TEST(JsonWriters, WalkACompactTableOnceIntoTheSameBytes) {
  auto unconverted = Feature("B", Geo::Point(ConvertedPoint()));
  unconverted.FailedVertexCount = 1;
  const std::vector<geodata::ConvertedFeature> features{
      Feature("A", Geo::Point(Wgs84InputVertex(35, 139.5))), unconverted,
      Feature("C", Geo::Line({Wgs84InputVertex(35, 139), Wgs84InputVertex(35.5, 139.25, 2)}))};
  using Writer = support::Bytes (*)(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&);
  for (const Writer write : {Writer{&GeoJsonFormat::Write}, Writer{&GfsFormat::Write}}) {
    const std::string expected = Text(write(Results({kWgs84}, kWgs84, features), {}));
    auto table = std::make_shared<testing::CountingFeatureTable>(features);
    geodata::ConversionResultSet compact = Results({kWgs84}, kWgs84, {});
    compact.Features = geodata::ConvertedFeatureList(table);
    EXPECT_EQ(Text(write(compact, {})), expected);
    // One record is made per feature, with the left-out B counted too; a second walk over the
    // table would give six.
    EXPECT_EQ(table->made, 3);
    EXPECT_EQ(expected.find("\"B\""), std::string::npos);
    EXPECT_NE(expected.find("\"C\""), std::string::npos);
  }
  GfsFormat::LastWriteSummary.reset();  // the thread's state as other tests expect it
}

TEST(GeoJsonWrite, JsonDecimalNumberAndRound) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // Trailing zeros go, a value that rounds to zero has no sign, and 1e21 is written out in full
  // rather than with an exponent.
  for (const Case& c : std::vector<Case>{{139.7, 9, "139.7"},
                                         {35.0, 9, "35"},
                                         {40.1234, 3, "40.123"},
                                         {-0.0, 9, "0"},
                                         {-0.0004, 3, "0"},
                                         {0.0005, 3, "0.001"},
                                         {1e21, 3, "1000000000000000000000"}}) {
    std::string out;
    JsonDecimalNumber(c.value, c.decimals).Write(out, 0);
    EXPECT_EQ(out, c.text) << c.value;
  }
  // 0.125 is exact in binary, so the tie is real; half to even would give 0.12 here and -2 on the
  // next line.
  EXPECT_EQ(GeoJsonFormat::Round(0.125, 2), 0.13);  // an exact half, away from zero
  EXPECT_EQ(GeoJsonFormat::Round(-2.5, 0), -3.0);
  EXPECT_EQ(GeoJsonFormat::Round(139.7, 9), 139.7);
}

}  // namespace geojson_write_test
}  // namespace formats
