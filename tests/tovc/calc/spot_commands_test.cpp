/*
 * Checks the functions behind the point commands from the inside out: first the builders that turn
 * engine results into JSON objects, then the parsing of a typed point, then its location and the
 * geoid, place and earthquake objects made from it, and last "tovc inspect", which puts these
 * together. The builder tests use hand-made values and need no data, while those on SpotSampleTest
 * read the sample pack. Many checks compare lists of keys or dumped text, because the order of
 * keys is part of the output. Bad input is expected as a UsageException from the functions and as
 * exit 2 from the command.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/GeoidCorrection.h"
#include "tovc/TovcArgs.h"
#include "tovc/UsageException.h"
#include "tovc/calc/CalcNumbers.h"
#include "tovc/calc/SpotCommands.h"
#include "tovc/support/CalcPacks.h"

namespace tovc {
namespace {

using geodata::CoordRef;
using geodata::Datum;

// Returns the keys in stored order, so comparing the result with a list checks order as well as
// presence.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Makes an event with an invented name, so a message that contains it must have taken it from this
// object and not from a pack. YearNo is 7 whatever the id says.
engine::QuakeEvent Event(std::string id, std::string dataset) {
  engine::QuakeEvent event;
  event.Id = std::move(id);
  event.Dataset = std::move(dataset);
  event.YearNo = 7;
  event.Name = "試験の地震";
  event.Period = "2011年補正";
  return event;
}

// Three corners have values and the fourth is in an excluded area, so the shift is both at the
// edge and touched by a hole. There is one "note": the hole's wording wins, and the key keeps its
// place right after "edge".
TEST(SpotBuildersTest, ShiftWithThreeCornersAndAHoleKeepsTheNoteAfterEdge) {
  engine::QuakeShift shift;
  shift.Event = Event("jgd2011:7", "jgd2011");
  shift.North = -1;
  shift.Corners = 3;
  engine::QuakeHole hole;
  hole.Event = shift.Event;
  hole.Reason = "試験用の対象外区域";
  hole.Meshes = 2;
  shift.Hole = hole;
  shift.HoleCorners = 1;

  const Json json = SpotCommands::ShiftJson(shift);
  const auto keys = Keys(json);
  // Takes the last five keys, leaving the front of the object open. The object must have at least
  // five for the iterator to be valid.
  const std::vector<std::string> tail(keys.end() - 5, keys.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"corners", "edge", "note", "holeCorners", "hole"}));
  EXPECT_EQ(json["note"], "4 隅のうち 1 隅が「試験用の対象外区域」にかかり、その隅を 0 として補間しました。参考の値です");
  EXPECT_EQ(json["edge"], true);
  // The reason was filled in, so "confirmed" is true. Source was left empty and its key is missing
  // altogether.
  EXPECT_EQ(json["hole"].dump(), R"({"reason":"試験用の対象外区域","meshes":2,"confirmed":true})");
  // Azimuth runs clockwise from north, so a shift of -1 north with no east part points to 180.
  EXPECT_DOUBLE_EQ(json["azimuth"].get<double>(), 180);
  EXPECT_EQ(json["direction"], "南");
}

// Two corners without values and no hole: the missing corners count as 0 in the interpolation, so
// the note warns that the shift may be too small. No "hole" key may appear.
TEST(SpotBuildersTest, ShiftAtTheEdgeOnly) {
  engine::QuakeShift shift;
  shift.Event = Event("jgd2024b:4", "jgd2024b");
  shift.North = 1;
  shift.Corners = 2;
  const Json json = SpotCommands::ShiftJson(shift);
  EXPECT_EQ(json["note"],
            "範囲の端の地点です。4 隅のうち 2 隅だけに値があり、残りを 0 として補間しました。実際の地殻変動より小さめ"
            "の値のことがあります（座標の変換もこの値で補正します）");
  EXPECT_FALSE(json.contains("hole"));
}

// The opposite of the hole above: no reason but a source. A standard sentence stands in for the
// reason, "confirmed" turns false and "source" is written.
TEST(SpotBuildersTest, ExcludedObjectAndMessage) {
  engine::QuakeHole hole;
  hole.Event = Event("jgd2011:7", "jgd2011");
  hole.Meshes = 3;
  hole.Source = "試験";
  const Json json = SpotCommands::ExcludedJson(hole);
  const auto keys = Keys(json);
  const std::vector<std::string> tail(keys.end() - 3, keys.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"excluded", "hole", "message"}));
  EXPECT_EQ(json["hole"].dump(),
            R"({"reason":"補正パラメータが作られていない区域。理由は未確認","meshes":3,"confirmed":false,"source":"試験"})");
  // The message repeats the reason and says outright that the shift is not 0, which keeps an
  // excluded point apart from one that is merely out of range.
  EXPECT_EQ(json["message"],
            "この地点は「試験の地震」の補正の対象外です（補正パラメータが作られていない区域。理由は未確認）。補正量 0 "
            "ではありません。地震後の座標は、改定された基準点からの測量で求めます");
}

// An empty period stays in the object as null, so readers can rely on the key. The date is added
// at the end when it is set.
TEST(SpotBuildersTest, EventObjectWithoutPeriod) {
  auto event = Event("jgd2024b:1", "jgd2024b");
  event.Period.clear();
  event.Date = "2024-01-01";
  const Json json = SpotCommands::EventJson(event);
  EXPECT_EQ(Keys(json), (std::vector<std::string>{"id", "name", "dataset", "kind", "period", "earthquake", "date"}));
  EXPECT_TRUE(json["period"].is_null());
}

// The search goes through objects and arrays in document order. "w1" occurs twice and is returned
// once, and the null is passed over without stopping the search beside it, where "w2" is found. A
// warning that is itself an object yields one entry, and its inside is not searched.
TEST(SpotBuildersTest, ExpiryWarningsOnceEachAndNotInsideAWarning) {
  const Json tree = Json::parse(R"({
    "a": {"dataVersion": {"expiryWarning": "w1"}},
    "b": [{"expiryWarning": "w1"}, {"expiryWarning": null, "c": {"expiryWarning": "w2"}}],
    "d": {"expiryWarning": {"expiryWarning": "inner"}}
  })");
  const auto warnings = SpotCommands::ExpiryWarnings(tree);
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0], "w1");
  EXPECT_EQ(warnings[1], "w2");
  // Checks just that the inner text was not pulled out; how an object is turned into text is left
  // open.
  EXPECT_NE(warnings[2], "inner");
}

// Gs treats a missing value and a JSON null alike, as out of range, and prints numbers with four
// decimals. Csv quotes a cell that holds a comma, a quote or a line feed, and doubles the inner
// quotes.
TEST(SpotBuildersTest, GeoidTextAndCsvCells) {
  const Json null = nullptr;
  const Json value = 36.5;
  EXPECT_EQ(SpotCommands::Gs(nullptr, " m"), "範囲外");
  EXPECT_EQ(SpotCommands::Gs(&null, " m"), "範囲外");
  EXPECT_EQ(SpotCommands::Gs(&value, " m"), "36.5000 m");
  EXPECT_EQ(SpotCommands::Csv("a,b"), "\"a,b\"");
  EXPECT_EQ(SpotCommands::Csv("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(SpotCommands::Csv("a\nb"), "\"a\nb\"");
  // A lone carriage return does not cause quoting.
  EXPECT_EQ(SpotCommands::Csv("a\rb"), "a\rb");
}

// The name is built from the Id, not from Label, which appears nowhere in the object. An unset
// Note leaves no key.
TEST(SpotBuildersTest, Pos2JgdObject) {
  engine::Pos2JgdChoice choice{.Id = "202604", .Label = "x", .PeriodText = "2026-04-21〜2026-06-30", .Source = "今日", .Note = std::nullopt};
  EXPECT_EQ(SpotCommands::Pos2JgdJson(choice).dump(),
            R"({"version":"202604","name":"pos2jgd 202604","validPeriod":"2026-04-21〜2026-06-30","source":"今日"})");
}

// ParsePoint with the usage text "U".
struct ParseCase {
  // Goes through TovcArgs::Parse, as on a command line.
  std::vector<std::string> options;
  // Handed to ParsePoint directly, apart from the options.
  std::vector<std::string> positionals;
  // The complete text expected in the exception.
  std::string message;
};

// A wrong number of values brings back the caller's own usage text, here "U". Other errors name
// what is wrong, and a bad number is quoted with its position. "NaN" is refused although common
// number parsers accept it, and an automatic zone is no use for input, since plane coordinates
// mean nothing without a zone.
TEST(SpotParseTest, UsageErrors) {
  const std::string noFrom =
      "座標系 --from がありません（例 jgd2011:jp:9・jgd2011:jp9・jgd2024:geographic・tokyo:jp:auto・jgd2011:utm:54・"
      "epsg:6677）";
  const ParseCase cases[] = {
      {{"--from", "jgd2011"}, {"35"}, "U"},
      {{"--from", "jgd2011"}, {"35", "139", "1"}, "U"},
      {{}, {"35", "139"}, noFrom},
      {{"--from", "jgd2011"}, {"x", "139"}, "値1が数値ではありません: x"},
      {{"--from", "jgd2011"}, {"35", "NaN"}, "値2が数値ではありません: NaN"},
      {{"--from", "jgd2011:jp:auto"}, {"35", "139"}, "入力の座標系に auto は使えません（系番号を指定してください）"},
  };
  for (const auto& c : cases) {
    try {
      SpotCommands::ParsePoint(TovcArgs::Parse(c.options), c.positionals, "U");
      // Without this line a call that throws nothing would pass unnoticed.
      ADD_FAILURE() << "no error: " << c.message;
    } catch (const UsageException& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// --from is preferred even when --crs stands first, and --crs alone is accepted in its place.
// Values may have blanks around them and an exponent: "1e3" is 1000.
TEST(SpotParseTest, FromWinsOverCrs) {
  const auto point = SpotCommands::ParsePoint(TovcArgs::Parse({"--crs", "tokyo", "--from", "jgd2011:jp:9"}),
                                              {" -35363.2377 ", "1e3"}, "U");
  EXPECT_EQ(point.From, CoordRef(Datum::Jgd2011, geodata::Zone::Jp(9)));
  EXPECT_DOUBLE_EQ(point.V1, -35363.2377);
  EXPECT_DOUBLE_EQ(point.V2, 1000);
  EXPECT_EQ(SpotCommands::ParsePoint(TovcArgs::Parse({"--crs", "tokyo"}), {"1", "2"}, "U").From,
            CoordRef(Datum::Tokyo));
}

using SpotSampleTest = testing::SamplePackTest;

// Numbers that parse but are no position. Plane values fail when they cannot be turned back into
// latitude and longitude, geographic ones when they leave ±90 or ±180.
TEST_F(SpotSampleTest, LocateRefusals) {
  // A CoordRef without a zone means geographic coordinates, so v1 and v2 are then latitude and
  // longitude.
  const struct {
    CoordRef from;
    double v1, v2;
    std::string message;
  } cases[] = {
      {CoordRef(Datum::Jgd2011, geodata::Zone::Jp(9)), 0, 800000, "平面直角座標・UTM から緯度経度に直せませんでした"},
      {CoordRef(Datum::Jgd2011), 90.000001, 139, "地理座標は「緯度 経度」（十進の度）で指定してください"},
      {CoordRef(Datum::Jgd2011), 35, -180.5, "地理座標は「緯度 経度」（十進の度）で指定してください"},
  };
  for (const auto& c : cases) {
    try {
      SpotCommands::Locate(c.from, c.v1, c.v2, "");
      ADD_FAILURE() << "no error: " << c.v1;
    } catch (const UsageException& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // The bounds themselves are positions.
  EXPECT_NO_THROW(SpotCommands::Locate(CoordRef(Datum::Jgd2011), 90, -180, ""));
}

// Zero and absent must stay distinct. At the first point both models really give 0, so 0 is
// reported. The second is outside the 2011 model, which gives null, and the difference is null too
// because it needs both heights.
TEST_F(SpotSampleTest, GeoidObjects) {
  const auto inside = SpotCommands::Locate(CoordRef(Datum::Jgd2011), 33.175, 137.7625, "");
  EXPECT_EQ(SpotCommands::GeoidJson(inside), Json::parse(R"({"geoid2011": 0, "geoid2024": 0, "diff": 0})"));

  const auto oneSided = SpotCommands::Locate(CoordRef(Datum::Jgd2011), 30, 155, "");
  const Json json = SpotCommands::GeoidJson(oneSided);
  EXPECT_TRUE(json["geoid2011"].is_null());
  // Compared with the engine's own value rounded to four decimals, so the test does not depend on
  // a height typed in here.
  EXPECT_DOUBLE_EQ(json["geoid2024"].get<double>(),
                   RoundAway(engine::GeoidCorrection::CalculateGeoid2024(30, 155), 4));
  EXPECT_TRUE(json["diff"].is_null());
  EXPECT_EQ(json["note"], "片方のジオイド・モデルの範囲外です（範囲外は null）");
}

// The input is echoed as it was given, while the place is worked out from it. The plane zone comes
// from the municipality, and the UTM zone from the longitude: (139.767 + 180) / 6 = 53.29, so zone
// 54.
TEST_F(SpotSampleTest, PointAndPlaceObjects) {
  const auto spot = SpotCommands::Locate(CoordRef(Datum::Jgd2011), 35.681236, 139.767125, "");
  const Json point = SpotCommands::PointJson(spot);
  EXPECT_EQ(point["input"].dump(), R"({"crs":"jgd2011:geographic","values":[35.681236,139.767125]})");
  const Json place = SpotCommands::PlaceJson(spot);
  EXPECT_EQ(Keys(place), (std::vector<std::string>{"wgs84", "planeRectangular", "utm"}));
  EXPECT_EQ(place["planeRectangular"],
            Json::parse(R"({"zone": 9, "crs": "jgd2024:jp:9", "x": -35363.2377, "y": -5992.9196, "jgd2011": )"
                        R"({"x": -35363.2377, "y": -5992.9196}, "note": "系は jp:auto（市区町村による割り当て）で決めました"})"));
  EXPECT_EQ(place["utm"], Json::parse(R"({"zone": 54, "crs": "jgd2024:utm:54", "northing": 3949293.978, )"
                                      R"("easting": 388435.6871})"));
}

// Longitude 100 gives 280 / 6 = 46.7, zone 47. The zone and its name are still reported, but
// northing and easting are left out rather than set to null.
TEST_F(SpotSampleTest, PlaceOutsideTheUtmZonesOfJapanHasNoProjection) {
  const auto spot = SpotCommands::Locate(CoordRef(Datum::Jgd2011), 30, 100, "");
  EXPECT_EQ(SpotCommands::PlaceJson(spot)["utm"].dump(), R"({"zone":47,"crs":"jgd2024:utm:47"})");
}

// Mesh 49371155 starts at 49 / 1.5 + 5' + 5 × 30" = 32.791667 and 137 + 7.5' + 5 × 45" = 137.1875.
// Half a cell more gives the centre used here, so all four corners take part in the interpolation.
TEST_F(SpotSampleTest, QuakesAndCurrentCorrectionsAtATestCell) {
  // Centre of 49371155.
  const auto spot = SpotCommands::Locate(CoordRef(Datum::Jgd2011), 32.795833, 137.19375, "");
  bool found = false;
  // With std::nullopt the function goes through every event, and it reports through found whether
  // one of them applies.
  const Json json = SpotCommands::QuakesJson(spot, std::nullopt, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(json["count"], 4);
  std::vector<std::string> ids;
  for (const auto& event : json["events"]) {
    ids.push_back(event["id"].get<std::string>());
    EXPECT_EQ(event["corners"], 4);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"jgd2011:5", "jgd2011:7", "jgd2024b:0", "jgd2024b:4"}));
  const Json& seven = json["events"][1];
  EXPECT_DOUBLE_EQ(seven["north"].get<double>(), -9.2417);
  EXPECT_DOUBLE_EQ(seven["east"].get<double>(), 10.4075);
  EXPECT_DOUBLE_EQ(seven["horizontal"].get<double>(), 13.9186);
  EXPECT_DOUBLE_EQ(seven["azimuth"].get<double>(), 131.6);
  EXPECT_EQ(seven["direction"], "南東");
  EXPECT_FALSE(json.contains("excluded"));
  // North and east are added up per dataset and the length is taken from the sums: -6.1612 and
  // 15.6113 give 16.7831. The events of the two datasets are not mixed.
  EXPECT_EQ(json["jgd2011Total"], Json::parse(R"({"count": 2, "north": -6.1612, "east": 15.6113, "horizontal": 16.7831})"));
  EXPECT_EQ(json["jgd2024bTotal"], Json::parse(R"({"count": 2, "north": 0.9242, "east": -0.5204, "horizontal": 1.0606})"));

  const Json& c = json["current"]["jgd2024c"];
  EXPECT_EQ(c["available"], true);
  EXPECT_DOUBLE_EQ(c["north"].get<double>(), 0.3081);
  EXPECT_DOUBLE_EQ(c["east"].get<double>(), -0.5204);
  EXPECT_DOUBLE_EQ(c["horizontal"].get<double>(), 0.6047);
  EXPECT_EQ(c["inRange"], true);
  EXPECT_EQ(c["dataVersion"]["label"], "SemiDyna2026（2026 年度）");
  // A point can have four full corners and still lie at the edge of the parameter range. The text
  // output shows this as the line that starts with "※".
  EXPECT_TRUE(c.contains("edgeNote"));
  const Json& d = json["current"]["jgd2024d"];
  EXPECT_DOUBLE_EQ(d["north"].get<double>(), 0.0616);
  EXPECT_DOUBLE_EQ(d["east"].get<double>(), -0.052);
  EXPECT_DOUBLE_EQ(d["horizontal"].get<double>(), 0.0806);
  EXPECT_EQ(d["dataVersion"]["pos2jgdVersion"], "202604");
  EXPECT_EQ(d["dataVersion"]["default"], true);
}

// Two ways for an event to have no shift: the point lies outside its data, or in an area excluded
// from it. Both set found to false, but coverage and message must differ, because the shift is 0
// in the first case and unknown in the second.
TEST_F(SpotSampleTest, OneEventAtAPointWithoutItsCorrection) {
  // 33.175, 137.7625 lies outside every event's data of the sample pack.
  const auto spot = SpotCommands::Locate(CoordRef(Datum::Jgd2011), 33.175, 137.7625, "");
  // Starts as true, so the check below proves that the call writes false itself.
  bool found = true;
  // The message below carries this invented name, so the text is built from the event passed in
  // and not from the pack's entry.
  const auto event = Event("jgd2011:7", "jgd2011");
  const Json json = SpotCommands::QuakesJson(spot, event, found);
  EXPECT_FALSE(found);
  EXPECT_EQ(json["coverage"], "outside");
  EXPECT_EQ(json["inRange"], false);
  EXPECT_EQ(json["message"], "この地点は「試験の地震」の補正の範囲外です（補正量 0）");

  // Centre of 49372255: every corner in jgd2011:7's excluded area.
  const auto inHole = SpotCommands::Locate(CoordRef(Datum::Jgd2011), 32.879167, 137.31875, "");
  const Json excluded = SpotCommands::QuakesJson(inHole, event, found);
  EXPECT_FALSE(found);
  EXPECT_EQ(Keys(excluded), (std::vector<std::string>{"event", "inRange", "coverage", "excluded", "message"}));
  EXPECT_EQ(excluded["coverage"], "excluded");
  EXPECT_EQ(excluded["event"]["hole"]["reason"], "試験用の対象外区域");
  // The sentence is given twice, inside the event and at the top level, and the two must not drift
  // apart.
  EXPECT_EQ(excluded["message"], excluded["event"]["message"]);
}

// --- tovc inspect ---------------------------------------------------------------

const char kInspectAttribution[] =
    "出典: 国土地理院の地震時地殻変動補正パラメータ（PatchJGD）を加工して作成。国土地理院のジオイド・モデル（日本の"
    "ジオイド2011・ジオイド2024日本とその周辺）を加工して作成";

// Runs the whole command in-process with the coordinate system fixed to jgd2011, so the callers
// vary just the position and the output form.
testing::RunResult Inspect(const std::string& lat, const std::string& lon, bool json = false) {
  std::vector<std::string> args = {"inspect", lat, lon, "--from", "jgd2011"};
  if (json) args.push_back("--json");
  return testing::DispatchInProcess(args);
}

// The number after `head` in a line, up to the next blank.
double NumberAfter(const std::string& line, const std::string& head) {
  // A missing head is recorded as a failure and answered with 0. Going on would add to npos and
  // cut the line at a meaningless place.
  const std::size_t at = line.find(head);
  EXPECT_NE(at, std::string::npos) << line;
  if (at == std::string::npos) return 0;
  const std::size_t start = at + head.size();
  // If no blank follows, the count becomes very large and substr stops at the end of the line.
  // std::stod then reads the number and ignores what comes after it.
  return std::stod(line.substr(start, line.find(' ', start) - start));
}

// A point with no earthquake correction still gets the full set of lines: place, projections,
// geoid heights, and both current corrections, which do not depend on an earthquake.
TEST_F(SpotSampleTest, InspectLinesAtAPointWithoutEarthquakeCorrections) {
  const auto r = Inspect("33.175", "137.7625");
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  const auto lines = testing::Lines(r.Out);
  // An ASSERT, since the lines are read by index up to 9.
  ASSERT_EQ(lines.size(), 10u) << r.Out;
  EXPECT_EQ(lines[0], "地点 jgd2011:geographic: 33.175000000 137.762500000");
  EXPECT_EQ(lines[1], "  JGD2011 33.17500000 137.76250000・JGD2024 33.17500000 137.76250000");
  // Expected coordinates from PROJ (cs2cs EPSG:6668 to EPSG:6675, and UTM
  // zone 53 on GRS80), to a millimetre.
  EXPECT_TRUE(lines[2].starts_with("  平面直角 第7系（jp:auto）: X ")) << lines[2];
  EXPECT_TRUE(lines[2].ends_with("（JGD2024）")) << lines[2];
  // The projected values are read back as numbers because they are compared with an independent
  // calculation, which may differ in the last digits. The words around them are checked exactly.
  EXPECT_NEAR(NumberAfter(lines[2], ": X "), -313196.6312, 0.001);
  EXPECT_NEAR(NumberAfter(lines[2], " Y "), 55567.2030, 0.001);
  EXPECT_TRUE(lines[3].starts_with("  UTM 53 帯: 北 ")) << lines[3];
  EXPECT_NEAR(NumberAfter(lines[3], "北 "), 3674087.3408, 0.001);
  EXPECT_NEAR(NumberAfter(lines[3], "東 "), 757590.9299, 0.001);
  EXPECT_EQ(lines[4], "  ジオイド高 2011 0.0000 m・2024 0.0000 m");
  EXPECT_EQ(lines[5], "  地震時の補正: この地点にかかる補正はありません");
  EXPECT_EQ(lines[6],
            "  jgd2024c セミ・ダイナミック補正（毎年更新）: 水平 0.603 m・西北西向き（北 0.308・東 -0.518）・データ "
            "セミ・ダイナミック補正パラメータ（jgd2024c）");
  EXPECT_TRUE(lines[7].starts_with("  jgd2024d ")) << lines[7];
  EXPECT_NE(lines[7].find(" 水平 0.081 m・北西向き（北 0.062・東 -0.052）"), std::string::npos) << lines[7];
  EXPECT_TRUE(lines[8].starts_with("  ※")) << lines[8];
  EXPECT_EQ(lines[9], kInspectAttribution);
}

// The envelope has "point" but no "operation", as inspect has no sub-commands. The order of the
// keys is fixed at the top level and in "result", and "current" closes the "quake" object.
TEST_F(SpotSampleTest, InspectEnvelope) {
  const auto r = Inspect("33.175", "137.7625", true);
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const Json json = Json::parse(r.Out);
  EXPECT_EQ(Keys(json), (std::vector<std::string>{"tovc", "command", "exit", "status", "point", "result",
                                                  "attribution", "hint"}));
  EXPECT_EQ(json["command"], "inspect");
  EXPECT_EQ(json["status"], "ok");
  EXPECT_EQ(Keys(json["result"]),
            (std::vector<std::string>{"wgs84", "planeRectangular", "utm", "geoid", "quake"}));
  EXPECT_EQ(Keys(json["result"]["quake"]).back(), "current");
  EXPECT_EQ(json["attribution"], kInspectAttribution);
  EXPECT_EQ(json["hint"], "地震ごとの詳細は tovc quake at、地図で見るなら -open を付ける");
}

// One day after 2027-03-31 the version has expired. Text mode puts the warning ahead of the answer
// on stdout, and the point follows on the very next line, so it is printed once.
TEST_F(SpotSampleTest, InspectWarnsOnceOfAnExpiredVersionOnlyInLines) {
  engine::testing::FixJapanToday(testing::Day(2027, 4, 1));
  const auto r = Inspect("33.175", "137.7625");
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const auto lines = testing::Lines(r.Out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with(
      "警告: 同梱の 定常時地殻変動補正パラメータ（POS2JGD・jgd2024d） の適用期間は 2027-03-31 までです。"))
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with("地点 ")) << lines[1];

  const auto j = Inspect("33.175", "137.7625", true);
  ASSERT_EQ(j.Exit, 0) << j.Err;
  // A warning line in front would make the output unreadable as JSON, so here it appears inside
  // dataVersion alone.
  EXPECT_TRUE(j.Out.starts_with("{")) << j.Out;
  const Json json = Json::parse(j.Out);
  const Json& version = json["result"]["quake"]["current"]["jgd2024d"]["dataVersion"];
  const auto keys = Keys(version);
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 2, keys.end()),
            (std::vector<std::string>{"expired", "expiryWarning"}));
  EXPECT_EQ(version["expired"], true);
}

// The text and JSON forms of the same gap: text prints 範囲外 for both coordinates, JSON leaves the
// two keys out. Longitude 118 gives 298 / 6 = 49.7, zone 50.
TEST_F(SpotSampleTest, InspectWestOfTheUtmZonesOfJapan) {
  const auto r = Inspect("30", "118");
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const auto lines = testing::Lines(r.Out);
  // Looks for the line anywhere, so the test does not depend on how many lines come before it.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  UTM 50 帯: 北 範囲外 東 範囲外"), lines.end()) << r.Out;
  const auto j = Inspect("30", "118", true);
  ASSERT_EQ(j.Exit, 0) << j.Err;
  EXPECT_EQ(Json::parse(j.Out)["result"]["utm"], Json::parse(R"({"zone": 50, "crs": "jgd2024:utm:50"})"));
}

// An excluded area is not counted as a correction, so the heading says that none applies and then
// adds the number of areas. The line after it names the event and warns that the shift is not 0.
TEST_F(SpotSampleTest, InspectInAnExcludedArea) {
  const auto r = Inspect("32.879167", "137.31875");
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const auto lines = testing::Lines(r.Out);
  const auto head = std::find(lines.begin(), lines.end(), "  地震時の補正: この地点にかかる補正はありません・対象外の区域 1 件");
  ASSERT_NE(head, lines.end()) << r.Out;
  // The heading could be the last line, so this check comes before the line after it is read.
  ASSERT_NE(head + 1, lines.end());
  EXPECT_EQ(*(head + 1),
            "    jgd2011:7  東北地方太平洋沖地震（2011年補正）: 対象外の区域（試験用の対象外区域）。補正量 0 "
            "ではありません。地震後の座標は、改定された基準点からの測量で求めます");
}

// The argument lists include the command name, since they go straight to the dispatcher. Too few
// and too many values give the same usage line, and --event is refused by name, as inspect looks
// at every event.
TEST(InspectCommandTest, UsageErrors) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"inspect", "1", "--from", "jgd2011"}, "tovc inspect <値1> <値2> --from <座標系>（tovc inspect --help）"},
      {{"inspect", "1", "2", "3", "--from", "jgd2011"},
       "tovc inspect <値1> <値2> --from <座標系>（tovc inspect --help）"},
      {{"inspect", "1", "2", "--from", "jgd2011", "--event", "x"},
       "inspect では --event は使えません（tovc inspect --help）"},
  };
  for (const auto& [args, message] : cases) {
    const auto r = testing::DispatchInProcess(args);
    EXPECT_EQ(r.Exit, 2) << message;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "tovc: " + message + "\n");
  }
}

}  // namespace
}  // namespace tovc
