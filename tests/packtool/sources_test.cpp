/*
 * Checks the conversions from source text to pack values: decimal text scaled to integers, angles
 * read as degrees, the largest shift of a layer, and the event tables kept as tags. Decimal::Parse
 * and ParseAngle answer refused text with an empty result, while CheckTagValue throws ToolError.
 * ComputeEventMax returns JSON text, which is parsed again here so that single fields can be
 * compared. The cases share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Decimal.h"
#include "EventTags.h"
#include "Sources.h"
#include "ToolError.h"

namespace {

using packtool::Decimal;

TEST(Decimal, ScalesOnTheExactTextHalfAwayFromZero) {
  struct Case {
    const char* text;
    std::int32_t scale;
    // 64 bits wide because the last case, 30000 × 100000 = 3000000000, does not fit in 32.
    std::int64_t stored;
  };
  const Case cases[] = {
      {"11.65143", 100000, 1165143},   {"-11.61831", 100000, -1161831}, {"0.000005", 100000, 1},
      {"-0.000005", 100000, -1},       {"0.0000049999", 100000, 0},     {"2.675", 100, 268},  // 2.675 is below .5 as a double
      {"1.005", 100, 101},             {"+3", 10, 30},                  {".5", 1, 1},
      {"-0", 1, 0},                    {"30000.00000", 100000, 3000000000},
  };
  for (const auto& c : cases) {
    const auto d = Decimal::Parse(c.text);
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(d->ScaleRound(c.scale), c.stored) << c.text;
  }
}

TEST(Decimal, RefusesWhatIsNotPlainDecimalText) {
  for (const char* text : {"", "-", ".", "1e5", "1.2.3", "0x10", " 1", "1,5", "nan", "12345678901234567890123456789"}) {
    EXPECT_FALSE(Decimal::Parse(text)) << text;
  }
}

// The number of decimals must not matter, but the sign must: 999 and -999 differ.
TEST(Decimal, SameValueIgnoresTrailingZeros) {
  EXPECT_TRUE(Decimal::Parse("999")->SameValue(*Decimal::Parse("999.0000")));
  EXPECT_TRUE(Decimal::Parse("-9999.0")->SameValue(*Decimal::Parse("-9999")));
  EXPECT_FALSE(Decimal::Parse("999")->SameValue(*Decimal::Parse("-999")));
}

// The literals are split after the degree sign because a hex escape would otherwise take in the
// digits that follow it. A leading minus covers the minutes as well, so -139°45' is -139.75.
TEST(ParseAngle, DecimalAndSexagesimal) {
  EXPECT_DOUBLE_EQ(*packtool::ParseAngle("35.5"), 35.5);
  EXPECT_DOUBLE_EQ(*packtool::ParseAngle("35\xC2\xB0" "30'00\""), 35.5);
  EXPECT_DOUBLE_EQ(*packtool::ParseAngle("0\xC2\xB0" "01'00\""), 1.0 / 60);
  EXPECT_DOUBLE_EQ(*packtool::ParseAngle("-139\xC2\xB0" "45'"), -139.75);
  EXPECT_FALSE(packtool::ParseAngle("35\xC2\xB0" "61'"));
  EXPECT_FALSE(packtool::ParseAngle("abc"));
}

TEST(EventMax, KeepsTheLargestShiftFirstOnTies) {
  packtool::MeshLayerData layer;
  layer.Key = 7;
  layer.Codes = {53394525, 53394526, 53394535};
  // One list per component, each parallel to Codes. The second and third cells shift by the same
  // 0.3″ and 0.4″ with opposite signs, but 53394535 lies 30″ farther north, where a second of
  // longitude is shorter, so 53394526 wins.
  layer.Values = {{10000, -30000, 30000}, {20000, 40000, -40000}};
  const auto max = nlohmann::json::parse(packtool::ComputeEventMax({layer}, 100000));
  ASSERT_EQ(max.size(), 1u);
  const auto& e = max[0];
  // Expected values: the GRS80 radii worked out independently in python3.
  EXPECT_EQ(e["yearNo"], 7);
  EXPECT_EQ(e["mesh"], "53394526");
  EXPECT_NEAR(e["lat"].get<double>(), 35.68333333333334, 1e-12);
  EXPECT_NEAR(e["lon"].get<double>(), 139.7, 1e-12);
  EXPECT_NEAR(e["north"].get<double>(), -9.2460951127, 1e-9);
  EXPECT_NEAR(e["east"].get<double>(), 10.0580854092, 1e-9);
  EXPECT_NEAR(e["horizontal"].get<double>(), 13.6621871211, 1e-9);
  EXPECT_EQ(e["points"], 3);

  packtool::MeshLayerData tie;
  tie.Key = 1;
  tie.Codes = {53394525, 53394527};  // same latitude, same shift
  tie.Values = {{100, 100}, {0, 0}};
  EXPECT_EQ(nlohmann::json::parse(packtool::ComputeEventMax({tie}, 100))[0]["mesh"], "53394525");
}

TEST(EventTags, TablesAreCheckedAndWrittenCompact) {
  EXPECT_EQ(packtool::CheckTagValue("event_holes", "[ {\"yearNo\": 1, \"areas\": [ {\"meshes\": [1, 2]} ] } ]", "f"),
            R"([{"yearNo":1,"areas":[{"meshes":[1,2]}]}])");
  // A tag that is not an event table passes through unchanged, outer spaces included.
  EXPECT_EQ(packtool::CheckTagValue("other", " text ", "f"), " text ");
  // The two tables type their meshes differently: whole numbers in event_holes, text or null in
  // event_max.
  const char* bad[][2] = {
      {"event_holes", "{}"},
      {"event_holes", R"([{"yearNo": 1}])"},
      {"event_holes", R"([{"yearNo": 1.5, "areas": []}])"},
      {"event_holes", R"([{"yearNo": 1, "areas": [{"meshes": ["1"]}]}])"},
      {"event_holes", R"([{"yearNo": 1, "areas": [{"meshes": [], "reason": 3}]}])"},
      {"event_max", R"([{"yearNo": 1, "mesh": "1", "lat": 1, "lon": 1, "north": 1, "east": 1, "horizontal": 1}])"},
      {"event_max", R"([{"yearNo": 1, "mesh": 1, "lat": 1, "lon": 1, "north": 1, "east": 1, "horizontal": 1, "points": 1}])"},
      {"event_max", "not json"},
  };
  for (const auto& b : bad) EXPECT_THROW(packtool::CheckTagValue(b[0], b[1], "f"), packtool::ToolError) << b[1];
  EXPECT_NO_THROW(packtool::CheckTagValue(
      "event_max", R"([{"yearNo": 1, "mesh": null, "lat": 1, "lon": 1.5, "north": 1, "east": 1, "horizontal": 1, "points": 1}])", "f"));
}

}  // namespace
