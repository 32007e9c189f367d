// tovc measure through the built program, and in-process where the engine's
// today matters. Geodesic numbers come from GeographicLib's GeodSolve and
// CartConvert (GRS80: -e 6378137 1/298.257222101; Bessel: -e 6377397.155
// 1/299.1528128), grid factors from TransverseMercatorProj.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngineService.h"
#include "engine/EngineTesting.h"
#include "engine/JapanToday.h"
#include "engine/PointConverter.h"
#include "engine/VelkorDesktop.h"
#include "tovc/Help.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/support/SampleProgramRun.h"

namespace tovc {
namespace {

using testing::CliEnvironment;
using testing::RunResult;
using OrderedJson = nlohmann::ordered_json;

// Runs tovc measure and compares its output with reference values. Most tests start the built
// program through the MeasureCli fixture, which puts the command name in front of the arguments;
// MeasureResult then checks the envelope of a --json run and hands on its result member, while
// text runs are split into lines. JSON is parsed with the order of its keys kept, so the order is
// tested as well. The last two tests call the dispatcher in this process instead, because their
// conversion depends on the engine's date.
std::vector<std::string> MeasureLines(const std::string& text) { return testing::Lines(text); }

// Keys come in the order in which they were written, because ordered_json keeps it.
std::vector<std::string> MeasureKeys(const OrderedJson& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The result member of a successful --json run.
OrderedJson MeasureResult(const RunResult& r) {
  // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros work only in functions that return
  // void. The error text is attached to explain a failed run.
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  const auto doc = OrderedJson::parse(r.Out);
  EXPECT_EQ(MeasureKeys(doc), (std::vector<std::string>{"tovc", "command", "exit", "status", "result"}));
  EXPECT_EQ(doc["command"], "measure");
  EXPECT_EQ(doc["status"], "ok");
  return doc["result"];
}

// GoogleTest builds a new fixture for each test, so each one gets its own environment.
class MeasureCli : public ::testing::Test {
 protected:
  RunResult Measure(std::vector<std::string> args) const {
    // The arguments are taken by value, so the insertion does not change the caller's list, which
    // tests use again.
    args.insert(args.begin(), "measure");
    return env_.Run(args);
  }
  CliEnvironment env_;
};

// The operation is the first element, so a test can turn the same pair of points into another
// command by replacing args[0].
const std::vector<std::string> kTokyoOsaka{"distance", "35.681236,139.767125", "34.702485,135.495951"};

TEST_F(MeasureCli, DistanceJsonOnBothEllipsoids) {
  auto args = kTokyoOsaka;
  args.insert(args.end(), {"--crs", "jgd2011:geographic", "--json"});
  const auto result = MeasureResult(Measure(args));
  // The expected text is parsed and dumped again to drop its line breaks and spaces; what is left
  // to compare is keys, their order and values.
  EXPECT_EQ(result.dump(), OrderedJson::parse(R"({"operation": "distance", "crs": "jgd2011:geographic",
      "ellipsoid": "GRS80",
      "point1": {"values": [35.681236, 139.767125], "height": null, "lat": 35.681236, "lon": 139.767125},
      "point2": {"values": [34.702485, 135.495951], "height": null, "lat": 34.702485, "lon": 135.495951},
      "geodesicDistance": 403826.686, "azimuth12": 255.64138594, "azimuth21": 73.17898405})")
                               .dump());

  // The same numbers read in the Tokyo datum lie on the Bessel ellipsoid, which makes the distance
  // about 47.8 m shorter.
  args = kTokyoOsaka;
  args.insert(args.end(), {"--crs", "tokyo:geographic", "--json"});
  const auto bessel = MeasureResult(Measure(args));
  EXPECT_EQ(bessel["ellipsoid"], "Bessel");
  EXPECT_EQ(bessel["geodesicDistance"], 403778.892);
  EXPECT_EQ(bessel["azimuth12"], 255.64118592);
  EXPECT_EQ(bessel["azimuth21"], 73.17878405);

  args = kTokyoOsaka;
  // A datum without a zone is read as geographic. The angles in degrees stay, and --dms adds an
  // object after them: 0.64138594 degrees is 38.48316 minutes, hence 38'28.989".
  args.insert(args.end(), {"--crs", "jgd2011", "--json", "--dms"});
  const auto dms = MeasureResult(Measure(args));
  EXPECT_EQ(MeasureKeys(dms).back(), "dms");
  EXPECT_EQ(dms["dms"].dump(), R"({"azimuth12":"255°38'28.989\"","azimuth21":"73°10'44.343\""})");
}

TEST_F(MeasureCli, DistanceAndBearingLines) {
  auto args = kTokyoOsaka;
  args.insert(args.end(), {"--crs", "jgd2011:geographic"});
  const std::string azimuthLine =
      "方位角（真北から） 点1→点2: 255.641386°（255°38'28.989\"）  点2→点1: 73.178984°（73°10'44.343\"）";
  const auto r = Measure(args);
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(MeasureLines(r.Out),
            (std::vector<std::string>{"楕円体面上の距離（測地線長）: 403826.686 m", azimuthLine}));
  // bearing takes the same arguments and prints the azimuth line alone.
  args[0] = "bearing";
  EXPECT_EQ(MeasureLines(Measure(args).Out), (std::vector<std::string>{azimuthLine}));
}

// X points north and Y east, so 1000,2000 is 1000 m north and 2000 m east of the zone's origin.
TEST_F(MeasureCli, GridValuesInZone9) {
  const std::vector<std::string> base{"distance", "0,0", "1000,2000", "--crs", "jgd2011:jp:9"};
  auto args = base;
  args.push_back("--json");
  const auto result = MeasureResult(Measure(args));
  EXPECT_EQ(MeasureKeys(result),
            (std::vector<std::string>{"operation", "crs", "ellipsoid", "point1", "point2", "geodesicDistance",
                                      "azimuth12", "azimuth21", "zone", "gridDistance", "directionAngle12",
                                      "directionAngle21", "geodesicDirectionAngle12", "geodesicDirectionAngle21",
                                      "scaleFactor1", "scaleFactor2", "meridianConvergence1", "meridianConvergence2"}));
  EXPECT_EQ(result["zone"], 9);
  // The chord on the plane: the square root of 1000² + 2000² is 2236.068, and its angle from the X
  // axis is atan(2000 / 1000) = 63.43494882 degrees. The way back differs by exactly 180.
  EXPECT_EQ(result["gridDistance"], 2236.068);
  EXPECT_EQ(result["directionAngle12"], 63.43494882);
  EXPECT_EQ(result["directionAngle21"], 243.43494882);
  // Longer than the grid distance because the plane is drawn at a scale of 0.9999 near the central
  // meridian: 2236.068 / 0.9999 = 2236.292.
  EXPECT_EQ(result["geodesicDistance"], 2236.292);
  EXPECT_EQ(result["scaleFactor1"], 0.9999);
  EXPECT_EQ(result["scaleFactor2"], 0.999900049);
  // Point 1 lies on the central meridian, where grid north and true north agree. East of it the
  // convergence is negative in this sign convention.
  EXPECT_EQ(result["meridianConvergence1"], 0);
  EXPECT_EQ(result["meridianConvergence2"], -0.01304379);
  // The output has eight decimals, so 2e-8 allows two units in the last place.
  EXPECT_NEAR(result["azimuth12"].get<double>(), 63.43494929, 2e-8);
  EXPECT_NEAR(result["azimuth21"].get<double>(), 243.44799167, 2e-8);
  // A direction angle on the grid is the azimuth plus the convergence.
  EXPECT_NEAR(result["geodesicDirectionAngle21"].get<double>(), 243.44799167 - 0.01304379, 3e-8);

  const auto lines = MeasureLines(Measure(base).Out);
  for (const std::string expected :
       {"平面距離（9系等の平面上）: 2236.068 m",
        "方向角（X 軸から・座標の弦） 点1→点2: 63.434949°（63°26'05.816\"）  点2→点1: 243.434949°（243°26'05.816\"）",
        "縮尺係数 点1: 0.999900000  点2: 0.999900049",
        "子午線収差角 点1: 0.000000°（0°00'00.000\"）  点2: -0.013044°（-0°00'46.958\"）"}) {
    // The lines are looked up wherever they stand, so this part does not fix their order.
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  }

  const std::string warning = "点2 を点1 の区分（JGD2011 / 9系）に投影して平面の値を出しました";
  args = base;
  // Point 2 is given in zone 8 while point 1 is in zone 9. Plane values need one common plane, so
  // point 2 is projected into point 1's zone and the result says so in a warning.
  args.insert(args.end(), {"--crs2", "jgd2011:jp:8", "--json"});
  const auto other = MeasureResult(Measure(args));
  // crs2 appears only when it was given, and directly after crs.
  EXPECT_EQ(MeasureKeys(other)[2], "crs2");
  EXPECT_EQ(other["crs2"], "jgd2011:jp:8");
  EXPECT_EQ(other["warnings"].dump(), OrderedJson::array({warning}).dump());
  // Drops --json, which must therefore be the last argument, to see the same warning as the last
  // text line.
  args.pop_back();
  const auto otherLines = MeasureLines(Measure(args).Out);
  ASSERT_FALSE(otherLines.empty());
  EXPECT_EQ(otherLines.back(), "注意: " + warning);
}

TEST_F(MeasureCli, AxisAndHeightKindIgnoreCase) {
  // The points of the first test with longitude first. The azimuth has to be the same, and the
  // values are reported back with latitude first, whatever the input order.
  const auto swapped = MeasureResult(Measure({"bearing", "139.767125,35.681236", "135.495951,34.702485", "--crs", "jgd2011",
                                         "--axis", "YX", "--json"}));
  EXPECT_EQ(swapped["azimuth12"], 255.64138594);
  EXPECT_EQ(swapped["point1"]["values"].dump(), "[35.681236,139.767125]");
  // Mixed case must be accepted here too; the run would otherwise end as a usage error.
  const auto tp = Measure({"distance", "35.6,139.7,10", "35.7,139.8,20", "--crs", "jgd2011", "--height", "Tp"});
  EXPECT_EQ(tp.Exit, 0) << tp.Err;
}

TEST_F(MeasureCli, Destination) {
  const std::vector<std::string> base{"destination", "35.681236,139.767125", "--distance", "100000", "--azimuth", "245",
                                      "--crs", "jgd2011:geographic"};
  auto args = base;
  args.push_back("--json");
  const auto result = MeasureResult(Measure(args));
  EXPECT_EQ(MeasureKeys(result), (std::vector<std::string>{"operation", "crs", "ellipsoid", "method", "point1", "distance",
                                                      "azimuth", "destination", "azimuth21"}));
  // Without --grid the line is followed on the ellipsoid and the direction is an azimuth from true
  // north.
  EXPECT_EQ(result["method"], "geodesic");
  EXPECT_EQ(result["distance"], 100000);
  EXPECT_EQ(result["azimuth"], 245);
  // GeodSolve: 35.296195577782001 138.770712958582408, back azimuth -115.578472628212268 + 180.
  EXPECT_EQ(result["destination"].dump(), R"({"lat":35.2961955778,"lon":138.7707129586})");
  // The direction from the end back to the start: -115.57847263 + 180 = 64.42152737. It is not 245
  // - 180 = 65, because the meridians at the two ends are not parallel.
  EXPECT_EQ(result["azimuth21"], 64.42152737);
  EXPECT_EQ(MeasureLines(Measure(base).Out),
            (std::vector<std::string>{"終点（測地線）: 緯度 35.296195578  経度 138.770712959",
                                      "終点から起点への方位角: 64.421527°（64°25'17.499\"）"}));
  args.push_back("--dms");
  // With --dms both the computed and the given azimuth are repeated in degrees, minutes and
  // seconds.
  EXPECT_EQ(MeasureResult(Measure(args))["dms"].dump(), R"({"azimuth21":"64°25'17.499\"","azimuth":"245°00'00.000\""})");

  args = base;
  // Index 3 is the value of --distance. With length 0 the end is the start, digit for digit, and
  // the back azimuth is given as 0 instead of being derived from 245.
  args[3] = "0";
  args.push_back("--json");
  const auto still = MeasureResult(Measure(args));
  EXPECT_EQ(still["destination"].dump(), R"({"lat":35.681236,"lon":139.767125})");
  EXPECT_EQ(still["azimuth21"], 0);
}

TEST_F(MeasureCli, DestinationOnTheGrid) {
  const std::vector<std::string> base{"destination", "0,0", "--distance", "100", "--azimuth", "90",
                                      "--crs", "jgd2011:jp:9", "--grid"};
  auto args = base;
  args.push_back("--json");
  const auto result = MeasureResult(Measure(args));
  EXPECT_EQ(result["method"], "grid");
  // With --grid the --azimuth value is a direction angle from the X axis, so it is reported under
  // that name and azimuth is left out.
  EXPECT_EQ(result["directionAngle"], 90);
  EXPECT_FALSE(result.contains("azimuth"));
  const auto& end = result["destination"];
  EXPECT_EQ(MeasureKeys(end), (std::vector<std::string>{"x", "y", "zone", "lat", "lon"}));
  // At 90 degrees the line runs along Y. The cosine of 90 degrees is about 6e-17 in floating
  // point, yet x has to come out as 0 exactly.
  EXPECT_EQ(end["x"], 0);
  EXPECT_EQ(end["y"], 100);
  EXPECT_EQ(end["zone"], 9);
  EXPECT_NEAR(end["lat"].get<double>(), 35.9999999949, 2e-10);
  EXPECT_NEAR(end["lon"].get<double>(), 139.8344425382, 2e-10);
  EXPECT_EQ(MeasureLines(Measure(base).Out).front(),
            "終点（方向角と平面距離）: X 0.0000  Y 100.0000 緯度 35.999999995  経度 139.834442538");

  args = base;
  args[1] = "3950000,400000";
  // Index 7 is the coordinate system. In a UTM zone the end has no zone member, unlike in a plane
  // rectangular zone.
  args[7] = "jgd2011:utm:54";
  args.push_back("--json");
  EXPECT_EQ(MeasureKeys(MeasureResult(Measure(args))["destination"]), (std::vector<std::string>{"x", "y", "lat", "lon"}));
}

TEST_F(MeasureCli, MissingHeightDatum) {
  const std::vector<std::string> base{"distance", "35.6,139.7,10", "35.7,139.8,20", "--crs", "jgd2011"};
  auto args = base;
  args.push_back("--json");
  // Heights are present but --height does not say what they refer to. That is missing information,
  // exit 3, and not a usage error, exit 2. With --json the report goes to standard output and
  // standard error stays empty; without it, the other way round.
  auto r = Measure(args);
  EXPECT_EQ(r.Exit, 3);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(OrderedJson::parse(r.Out).dump(), OrderedJson::parse(R"({"tovc": "1", "command": "measure", "exit": 3,
      "status": "missing_parameters", "operation": "distance", "missing": [{"id": "height.datum",
      "label": "高さの基準（ellipsoidal・TP）。--height で指定してください", "type": "enum",
      "values": ["ellipsoidal", "TP"]}]})")
                                                  .dump());
  r = Measure(base);
  EXPECT_EQ(r.Exit, 3);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "tovc: 足りない情報: 高さの基準（ellipsoidal・TP）。--height で指定してください\n");

  args = base;
  args[0] = "bearing";
  // A bearing needs no heights, so the same points raise no question there.
  EXPECT_EQ(Measure(args).Exit, 0);

  args = base;
  args.insert(args.end(), {"--height", "ellipsoidal", "--json"});
  const auto result = MeasureResult(Measure(args));
  EXPECT_EQ(result["ellipsoidalHeight1"], 10);
  EXPECT_EQ(result["ellipsoidalHeight2"], 20);
  // The distance of CartConvert's two geocentric points: 14321.920979932.
  EXPECT_EQ(result["slopeDistance"], 14321.921);
  // The geodesic stays on the ellipsoid, while the slope distance joins the two raised points.
  // With a mean height of 15 m the gain is about 14322 * 15 / 6370000 = 0.034 m.
  EXPECT_EQ(result["geodesicDistance"], 14321.887);
  EXPECT_EQ(MeasureKeys(result).back(), "slopeDistance");
}

TEST_F(MeasureCli, UsageErrors) {
  // Each case pairs the arguments after measure with the message after "tovc: ". Some show rules
  // that are easy to miss: the operation name is case-sensitive although the option values are
  // not, a trailing comma counts as an empty height, 1e999 overflows and so is no number, and -1
  // is taken as the value of --distance rather than as an option.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{}, "tovc measure distance|bearing|destination …（tovc measure --help）"},
      {{"Distance", "1,2", "3,4", "--crs", "jgd2011"}, "知らない計算です: measure Distance（distance・bearing・destination）"},
      {{"distance", "1,2", "--crs", "jgd2011"}, "tovc measure distance <点1> <点2> --crs <座標系>（点は 値1,値2[,高さ]）"},
      {{"destination", "--crs", "jgd2011"},
       "tovc measure destination <点> --distance <m> --azimuth <度> --crs <座標系> [--grid]"},
      {{"distance", "1,2", "3,4"},
       "座標系 --crs がありません（例 jgd2011:jp:9・jgd2011:jp9・jgd2024:geographic・tokyo:jp:auto・jgd2011:utm:54・"
       "epsg:6677）"},
      {{"distance", "1,2", "3,4", "--crs", "jgd2011:jp:auto"}, "入力の座標系に auto は使えません（系番号を指定してください）"},
      {{"distance", "35", "3,4", "--crs", "jgd2011"},
       "点1 は 値1,値2[,高さ] で書いてください（例 35.681236,139.767125 ／ -35363.2377,-5992.9196）: 35"},
      {{"distance", "35,139,", "35,139", "--crs", "jgd2011"}, "点1 の高さ が数値ではありません: "},
      {{"distance", "35,139", "35,1e999", "--crs", "jgd2011"}, "点2 の値2 が数値ではありません: 1e999"},
      {{"distance", "90.000001,139", "35,139", "--crs", "jgd2011"}, "点1 の地理座標は「緯度,経度」（十進の度）で書いてください"},
      {{"distance", "0,800000", "0,0", "--crs", "jgd2011:jp:9"}, "点1 を緯度経度に直せませんでした"},
      {{"distance", "1,2", "3,4", "--crs", "jgd2011", "--axis", "zz"},
       "--axis は xy（値1＝緯度・X・北）か yx（値1＝経度・Y・東）です"},
      {{"distance", "1,2", "3,4", "--crs", "jgd2011", "--height", "foo"}, "--height は ellipsoidal（楕円体高）か TP（標高）です"},
      {{"distance", "35,139,1", "35.1,139", "--crs", "jgd2011", "--height", "TP"},
       "--height を付けたときは、2 点とも高さ（値1,値2,高さ）を書いてください"},
      {{"destination", "1,2", "--azimuth", "3", "--crs", "jgd2011"}, "--distance <m> がありません"},
      {{"destination", "1,2", "--distance", "3", "--crs", "jgd2011"}, "--azimuth <度> がありません"},
      {{"destination", "1,2", "--distance", "-1", "--azimuth", "3", "--crs", "jgd2011"}, "--distance は 0 以上です"},
      {{"destination", "1,2", "--distance", "abc", "--azimuth", "3", "--crs", "jgd2011"},
       "--distance が数値ではありません: abc"},
      {{"destination", "1,2", "--distance", "1", "--azimuth", "Infinity", "--crs", "jgd2011"},
       "--azimuth が数値ではありません: Infinity"},
      {{"destination", "35,139", "--distance", "1", "--azimuth", "3", "--crs", "jgd2011", "--grid"},
       "--grid は平面直角か UTM の座標系のときだけ使えます（方向角と平面距離で求めます）"},
      {{"destination", "1,2", "--distance", "1e9", "--azimuth", "0", "--crs", "jgd2011:jp:9", "--grid"},
       "終点を緯度経度に直せませんでした"},
  };
  for (const auto& [args, text] : cases) {
    const auto r = Measure(args);
    // A usage error ends with exit 2, a single line on standard error and nothing on standard
    // output.
    EXPECT_EQ(r.Exit, 2) << text;
    EXPECT_EQ(r.Out, "") << text;
    EXPECT_EQ(r.Err, "tovc: " + text + "\n");
  }
  // Geographic bounds are inclusive.
  EXPECT_EQ(Measure({"bearing", "90,-180", "35,139", "--crs", "jgd2011"}).Exit, 0);
  // The option check names the operation.
  const auto grid = Measure({"bearing", "1,2", "3,4", "--crs", "jgd2011", "--grid"});
  // --grid belongs to destination, so bearing refuses it before it calculates anything.
  EXPECT_EQ(grid.Exit, 2);
  EXPECT_EQ(grid.Err, "tovc: measure bearing では --grid は使えません（tovc measure bearing --help）\n");
}

// A northing far off the Earth gives no finite result: exit 1, and neither
// the lines nor the envelope carry "nan" or "inf".
TEST_F(MeasureCli, NonFiniteResultIsAFailure) {
  // 1e300 is still a finite number and passes the input check, unlike 1e999 above; the calculation
  // is what runs out of range. Hence exit 1 and not 2.
  const std::vector<std::string> base{"distance", "1e300,0", "0,0", "--crs", "jgd2011:utm:54"};
  const auto lines = Measure(base);
  EXPECT_EQ(lines.Exit, 1);
  EXPECT_EQ(lines.Out, "");
  EXPECT_TRUE(lines.Err.starts_with("tovc: ")) << lines.Err;
  auto args = base;
  args.push_back("--json");
  const auto json = Measure(args);
  EXPECT_EQ(json.Exit, 1);
  const auto doc = OrderedJson::parse(json.Out);
  EXPECT_EQ(doc["exit"], 1);
  // A failed run has no result member at all, so a reader of the JSON cannot pick up a
  // half-finished value.
  EXPECT_FALSE(doc.contains("result"));
  for (const std::string bad : {"nan", "NaN", "inf", "Infinity"}) {
    EXPECT_EQ(lines.Err.find(bad), std::string::npos) << bad;
    EXPECT_EQ(json.Out.find(bad), std::string::npos) << bad;
  }
}

TEST_F(MeasureCli, Help) {
  const auto r = env_.Run({"measure", "--help"});
  EXPECT_EQ(r.Exit, 0);
  const auto lines = MeasureLines(r.Out);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0],
            "tovc measure distance|bearing <点1> <点2> --crs <座標系> [--crs2 …] [--height ellipsoidal|TP] [--dms]");
  EXPECT_EQ(lines[1], "tovc measure destination <点> --distance <m> --azimuth <度> --crs <座標系> [--grid]");
  EXPECT_EQ(lines[2], "");
  // The two usage lines are those of the general text, without their indent.
  const std::string general = Help::For();
  // Finding both lines in one piece also proves that they stand next to each other in the general
  // help, in this order.
  EXPECT_NE(general.find("\n  " + lines[0] + "\n  " + lines[1] + "\n"), std::string::npos);
  for (const std::string option : {"--crs2", "--axis", "--height", "--dms", "--grid"}) {
    // An option must open a line with an indent of two spaces and be followed by a space, so a
    // mention within other text does not count.
    EXPECT_NE(r.Out.find("\n  " + option + " "), std::string::npos) << option;
  }
}

// Point 2 in another datum goes through the engine, whose default POS2JGD
// version follows today: run in-process with today fixed.
class MeasureInProcess : public testing::SampleProgramRun {};

TEST_F(MeasureInProcess, SecondPointInTheTokyoDatum) {
  const auto r = testing::DispatchInProcess(
      {"measure", "distance", "35.6,139.7", "35.7,139.8", "--crs", "jgd2011", "--crs2", "tokyo", "--json"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const auto result = OrderedJson::parse(r.Out)["result"];
  (void)engine::EngineService::Initialize();
  // The expected position comes from the engine itself and not from a fixed number, because the
  // shift depends on the parameter version it selects. ConvertAll gives results in several datums,
  // from which the JGD2011 row is picked.
  const auto all = engine::PointConverter::ConvertAll(geodata::Datum::Tokyo, std::nullopt, std::nullopt, std::nullopt,
                                                      35.7, 139.8);
  const auto jgd = std::find_if(all.Results.begin(), all.Results.end(),
                                [](const auto& row) { return row.Datum == geodata::Datum::Jgd2011; });
  // The row must exist before jgd is dereferenced below.
  ASSERT_NE(jgd, all.Results.end());
  EXPECT_EQ(result["crs2"], "tokyo:geographic");
  // The values member repeats the input as typed; only lat and lon carry the converted position.
  EXPECT_EQ(result["point2"]["values"].dump(), "[35.7,139.8]");
  // Degrees are written with ten decimals, so rounding alone can move them by 5e-11; the tolerance
  // is just above that.
  EXPECT_NEAR(result["point2"]["lat"].get<double>(), jgd->Latitude, 5.1e-11);
  EXPECT_NEAR(result["point2"]["lon"].get<double>(), jgd->Longitude, 5.1e-11);
  EXPECT_NE(result["point2"]["lat"], 35.7);  // the datum shift is real
  EXPECT_EQ(result["warnings"].dump(), R"(["点2 を JGD2011 に変換してから計算しました"])");
}

// Both points have heights and --height is given, so what is refused is the datum alone. The
// message differs by whether --crs or only --crs2 names the Tokyo datum.
TEST_F(MeasureInProcess, TokyoHeightsAreRefused) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--crs", "tokyo", "--height", "tp"}, "東京測地系では 3 次元の距離（--height）は出せません"},
      {{"--crs", "jgd2011", "--crs2", "tokyo", "--height", "tp"}, "東京測地系の点では 3 次元の距離（--height）は出せません"},
  };
  for (const auto& [options, text] : cases) {
    std::vector<std::string> args{"measure", "distance", "35.6,139.7,1", "35.7,139.8,2"};
    // The options go after the points, so both cases share the same measurement.
    args.insert(args.end(), options.begin(), options.end());
    const auto r = testing::DispatchInProcess(args);
    EXPECT_EQ(r.Exit, 2) << text;
    EXPECT_EQ(r.Out, "") << text;
    EXPECT_EQ(r.Err, "tovc: " + text + "\n");
  }
}

}  // namespace
}  // namespace tovc
