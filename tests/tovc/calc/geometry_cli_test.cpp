// tovc geometry through the built program, and in-process where the
// file-system layer is disturbed. The numbers of the square near Tokyo
// Station come from PROJ's cct (zone 9: +proj=tmerc +lat_0=36
// +lon_0=139.8333333333333 +k=0.9999 +ellps=GRS80) with the shoelace sum and
// the edge lengths worked by hand over its output (9941.5739 m², 398.8302 m),
// and from GeographicLib's Planimeter -e 6378137 0.003352810681182319
// (9943.55376 m², 398.8698727 m). The SIMA squares are worked by hand.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/FaultInjection.h"
#include "tovc/Help.h"
#include "tovc/TovcOpen.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/calc/GeometryCommand.h"

namespace tovc {
namespace {

using testing::CliEnvironment;
using testing::Lines;
using testing::ReadBytes;
using testing::RunResult;
using testing::WriteBytes;
using OrderedJson = nlohmann::ordered_json;
namespace fi = support::testing;

// Longitude comes first, as in GeoJSON, and the first position is repeated at the end to close the
// ring. The same text serves as a polygon ring and, unwrapped, as a closed line.
const std::string kSquareRing =
    "[[139.7671,35.6812],[139.7682,35.6812],[139.7682,35.6821],[139.7671,35.6821],[139.7671,35.6812]]";
const std::string kPlaneWarning = "入力が平面直角座標でないため、9系（WGS84）に変換して座標面積・距離を出しました";
// Expected whenever "B(穴1)" stands in a file that has no parcel "B": it is then counted as a
// parcel of its own.
const std::string kOwnerless = "「B(穴1)」の持ち主の区画「B」が無いので、ふつうの区画として扱いました";
const std::string kSimaHoles = "SIMA の「名前(穴n)」の区画は、同じ名前の区画の穴として引きました";
const std::string kSimaArea = "SIMA の区画（3 点以上）はすべて面として扱いました（線として書かれた区画も面積・周長に入ります）";
const std::string kPointsOnlyArea = "面の並びがありません（点だけのデータからは面積を出しません。点の並びを推測しません）";

// Joins the pieces without escaping, so the name must need none in JSON, and the coordinates must
// be nested as the type asks: a list of rings for a polygon, a plain list of positions for a line.
std::string Feature(const std::string& name, const std::string& type, const std::string& coordinates) {
  return R"({"type":"Feature","properties":{"name":")" + name + R"("},"geometry":{"type":")" + type +
         R"(","coordinates":)" + coordinates + "}}";
}

std::string Collection(const std::vector<std::string>& features) {
  std::string text = R"({"type":"FeatureCollection","features":[)";
  // The comma goes before each feature but the first, so one feature or none still gives valid
  // JSON.
  for (std::size_t i = 0; i < features.size(); ++i) text += (i > 0 ? "," : "") + features[i];
  return text + "]}";
}

// n small squares of 0.0001° side, side by side.
std::string ManySquares(int n) {
  std::vector<std::string> features;
  for (int i = 0; i < n; ++i) {
    // The step is ten times the side, so the squares do not touch: the first spans 139.7000 to
    // 139.7001 and the second starts at 139.7010.
    const double lon = 139.70 + 0.001 * i;
    // std::to_string prints six decimals, enough to hold the side of 0.0001° exactly.
    const auto c = [](double x, double y) { return "[" + std::to_string(x) + "," + std::to_string(y) + "]"; };
    // Names count from 1, so Q20 is the last figure on the first page of 20 and Q21 the first on
    // the next.
    features.push_back(Feature("Q" + std::to_string(i + 1), "Polygon",
                               "[[" + c(lon, 35.68) + "," + c(lon + 0.0001, 35.68) + "," + c(lon + 0.0001, 35.6801) +
                                   "," + c(lon, 35.6801) + "," + c(lon, 35.68) + "]]"));
  }
  return Collection(features);
}

struct Corner {
  double X;
  double Y;
};
// A name of the form "A(穴1)" makes the parcel a hole of parcel "A". The corners are listed once,
// without repeating the first at the end.
struct Parcel {
  std::string Name;
  std::vector<Corner> Corners;
};

// Four corners in ring order. Square(0, 100) gives (0,0), (0,100), (100,100), (100,0), with an
// area of 10000 and a perimeter of 400.
std::vector<Corner> Square(double from, double to) { return {{from, from}, {from, to}, {to, to}, {to, from}}; }

// A SIMA file of the parcels, every corner a point of its own.
std::string Sima(const std::vector<Parcel>& parcels) {
  // Points and parcels are separate sections, built side by side in one pass and joined at the end
  // with the points first, because the parcel lines refer to points by number.
  std::string points = "G00,03,s,\r\nZ00,座標データ,\r\nA00,\r\n";
  std::string areas = "A99,\r\nZ00,画地データ,\r\n";
  // Counts on across the parcels, so no two corners share a number even where two parcels have the
  // same corner positions.
  int n = 0;
  int d = 0;
  for (const Parcel& parcel : parcels) {
    // D00 opens a parcel and D99 closes it; the B01 lines between them list its corners in order.
    areas += "D00," + std::to_string(++d) + "," + parcel.Name + ",1,\r\n";
    for (const Corner& c : parcel.Corners) {
      ++n;
      char line[128];
      // Six decimals matter: a test below puts a corner at 100.000002, and fewer digits would
      // round it back onto the edge at 100.
      std::snprintf(line, sizeof line, "A01,%d,K%d,%.6f,%.6f,,\r\n", n, n, c.X, c.Y);
      points += line;
      areas += "B01," + std::to_string(n) + ",K" + std::to_string(n) + ",\r\n";
    }
    areas += "D99,\r\n";
  }
  return points + areas;
}

class GeometryCliTest : public ::testing::Test {
 protected:
  // Commands get the bare name, while the output and the JSON name the input by this full path.
  std::string W(const std::string& name) const { return env_.Work() + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    // Lets a test write to a name with directories in it.
    std::filesystem::create_directories(std::filesystem::path(W(name)).parent_path());
    WriteBytes(W(name), bytes);
  }
  void WriteSima(const std::string& name, const std::vector<Parcel>& parcels) const {
    Write(name, Sima(parcels));
    // The sidecar beside the file supplies zone 9, so the SIMA tests need no --from.
    Write(name + ".acrs", testing::Zone9Sidecar(name));
  }
  void WriteStandardFiles() const {
    // The extra brackets turn the single ring into the list of rings a polygon needs.
    Write("sq.geojson", Collection({Feature("B", "Polygon", "[" + kSquareRing + "]")}));
    WriteSima("s.sim", StandardParcels());
    Write("p.csv", testing::kPlaneCsv);
    Write("bad.xyz", "this is no data file\n");
  }
  // Worked total: A is 10000 − 100 − 100 = 9800 with its two holes, and "B(穴1)" has no owner and
  // adds 100, so the file comes to 9900. The name of the first hole can be replaced to see which
  // spellings count as a hole.
  static std::vector<Parcel> StandardParcels(const std::string& holeName = "A(穴1)") {
    return {{"A", Square(0, 100)}, {holeName, Square(10, 20)}, {"A(穴2)", Square(30, 40)}, {"B(穴1)", Square(200, 210)}};
  }
  RunResult Run(std::vector<std::string> args) const { return env_.Run(args); }
  static OrderedJson Parse(const RunResult& r) {
    try {
      return OrderedJson::parse(r.Out);
    } catch (const std::exception&) {
      // Output that is no JSON fails the test with both streams shown, and the caller goes on with
      // an empty object instead of an exception.
      ADD_FAILURE() << "no JSON: " << r.Out << r.Err;
      return OrderedJson::object();
    }
  }
  // ordered_json keeps the keys as they were written, so the result can be compared for order as
  // well as for names. Plain nlohmann::json would sort them.
  static std::vector<std::string> Keys(const OrderedJson& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
  }

  CliEnvironment env_;
};

TEST_F(GeometryCliTest, AreaOfASquareInLongitudeAndLatitude) {
  WriteStandardFiles();
  const RunResult r = Run({"geometry", "area", "sq.geojson", "--json"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  const OrderedJson j = Parse(r);
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"tovc", "command", "exit", "status", "operation", "method", "summary",
                                               "files"}));
  EXPECT_EQ(j["status"], "ok");
  EXPECT_EQ(j["operation"], "area");
  EXPECT_EQ(j["method"], "plane");
  // The computed 9941.5739 m² is rounded to three decimals, and the hectares are that value
  // divided by 10000.
  EXPECT_EQ(j["summary"], OrderedJson::parse(R"({"files": 1, "ok": 1, "missing": 0, "invalid": 0, "failed": 0,
                                                 "features": 1, "area": 9941.574, "areaHa": 0.9941574})"));
  const OrderedJson& file = j["files"][0];
  EXPECT_EQ(file["file"], W("sq.geojson"));
  EXPECT_EQ(file["status"], "ok");
  std::vector<std::string> keys = Keys(file);
  // Guards the iterator arithmetic on the next line, which would step before the beginning of a
  // shorter list.
  ASSERT_GE(keys.size(), 6u);
  // Compares just the last six keys; what the file object holds before them is left open here.
  EXPECT_EQ(std::vector<std::string>(keys.end() - 6, keys.end()),
            (std::vector<std::string>{"method", "zone", "count", "area", "areaHa", "warnings"}));
  EXPECT_EQ(file["zone"], 9);
  EXPECT_EQ(file["count"], 1);
  EXPECT_EQ(file["area"], 9941.574);
  EXPECT_EQ(file["areaHa"], 0.9941574);
  // The input is in longitude and latitude, so the plane method had to project it first and says
  // so. SIMA input, already in plane coordinates, gives no such warning.
  EXPECT_EQ(file["warnings"], OrderedJson::array({kPlaneWarning}));

  const RunResult human = Run({"geometry", "area", "sq.geojson"});
  ASSERT_EQ(human.Exit, 0) << human.Err;
  // The text rounds hectares to four decimals, 0.9942, where the JSON keeps 0.9941574.
  EXPECT_EQ(Lines(human.Out),
            (std::vector<std::string>{"✓ " + W("sq.geojson") + ": 面積 9941.574 m²（0.9942 ha）（1 図形・座標面積・9系）",
                                      "    注意: " + kPlaneWarning}));
}

TEST_F(GeometryCliTest, MethodsAndOperations) {
  WriteStandardFiles();
  // The method name is accepted in either case and reported in lower case.
  for (const std::string method : {"geodesic", "Geodesic"}) {
    const OrderedJson j = Parse(Run({"geometry", "area", "sq.geojson", "--method", method, "--json"}));
    const OrderedJson& file = j["files"][0];
    EXPECT_EQ(j["method"], "geodesic");
    EXPECT_EQ(file["ellipsoid"], "GRS80");
    // The geodesic method works on the ellipsoid without projecting, so it names the ellipsoid
    // instead of a zone and has no conversion to warn about.
    EXPECT_FALSE(file.contains("zone"));
    // About 2 m² more than the plane result. Most of that is the scale of the projection: 9943.554
    // × 0.9999² is about 9941.57.
    EXPECT_EQ(file["area"], 9943.554);
    EXPECT_FALSE(file.contains("warnings"));
  }
  const struct {
    std::string method;
    double value;
    std::string line;
  } perimeters[] = {
      {"plane", 398.830, "✓ " + W("sq.geojson") + ": 周長 398.830 m（1 図形・平面・9系）"},
      {"geodesic", 398.870, "✓ " + W("sq.geojson") + ": 周長 398.870 m（1 図形・楕円体面上・GRS80）"},
  };
  // Perimeters are rounded to three decimals like areas: 398.8302 becomes 398.830 and 398.8698727
  // becomes 398.870.
  for (const auto& c : perimeters) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(Parse(Run({"geometry", "perimeter", "sq.geojson", "--method", c.method, "--json"}))["files"][0]["perimeter"],
              c.value);
    EXPECT_EQ(Lines(Run({"geometry", "perimeter", "sq.geojson", "--method", c.method}).Out).at(0), c.line);
  }
  // --per-feature adds the "features" list, in which an area run also reports the perimeter of
  // each figure.
  const OrderedJson figure = Parse(Run({"geometry", "area", "sq.geojson", "--per-feature", "--json"}))["files"][0]["features"][0];
  EXPECT_EQ(Keys(figure), (std::vector<std::string>{"index", "name", "kind", "area", "areaHa", "perimeter", "holes",
                                                    "attributes"}));
  EXPECT_EQ(figure["index"], 1);
  EXPECT_EQ(figure["name"], "B");
  EXPECT_EQ(figure["kind"], "面");
  EXPECT_EQ(figure["area"], 9941.574);
  EXPECT_EQ(figure["areaHa"], 0.9941574);
  // Compared as numbers, so 398.83 here and the printed 398.830 are the same value.
  EXPECT_EQ(figure["perimeter"], 398.83);
  EXPECT_EQ(figure["holes"], 0);
}

TEST_F(GeometryCliTest, SimaHolesAreSubtractedFromTheirOwners) {
  WriteStandardFiles();
  const RunResult r = Run({"geometry", "area", "s.sim", "--per-feature", "--json"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  const OrderedJson file = Parse(r)["files"][0];
  EXPECT_EQ(file["zone"], 9);
  // Four parcels make two figures: A takes in its two holes, and "B(穴1)" stands alone.
  EXPECT_EQ(file["count"], 2);
  // 9800 for A and 100 for the parcel without an owner.
  EXPECT_EQ(file["area"], 9900);
  // The array comparison fixes the order of the warnings too.
  EXPECT_EQ(file["warnings"], OrderedJson::array({kOwnerless, kSimaHoles, kSimaArea}));
  const OrderedJson& a = file["features"][0];
  EXPECT_EQ(a["name"], "A");
  EXPECT_EQ(a["area"], 9800);
  EXPECT_EQ(a["areaHa"], 0.98);
  // Hole boundaries count: 400 + 40 + 40.
  EXPECT_EQ(a["perimeter"], 480);
  EXPECT_EQ(a["holes"], 2);
  const OrderedJson& b = file["features"][1];
  // Without an owner the parcel keeps its full name, hole mark included.
  EXPECT_EQ(b["name"], "B(穴1)");
  EXPECT_EQ(b["kind"], "面");
  EXPECT_EQ(b["area"], 100);
  EXPECT_EQ(b["holes"], 0);
  // Checks the order of the figures and not their exact numbers. The text line below takes its
  // number from this JSON for the same reason.
  EXPECT_LT(a["index"].get<int>(), b["index"].get<int>());

  const RunResult human = Run({"geometry", "area", "s.sim", "--per-feature"});
  EXPECT_EQ(Lines(human.Out).at(1), "    " + std::to_string(a["index"].get<int>()) + " A: 9800.000 m²（0.9800 ha）（穴 2）");

  const OrderedJson length = Parse(Run({"geometry", "length", "s.sim", "--json"}))["files"][0];
  // For SIMA, length returns the parcel perimeters: 480 for A with its holes and 40 for the other
  // parcel. Closed shapes from DXF are left out of length instead, as a later test shows.
  EXPECT_EQ(length["length"], 520);
  EXPECT_EQ(length["warnings"],
            OrderedJson::array({kOwnerless, "SIMA の区画は面として扱いました（length には区画の周長を返しています）"}));

  // Full-width parentheses make no hole name; a full-width digit does.
  const struct {
    std::string name;
    int count;
    // With full-width parentheses the first hole becomes a parcel: 10000 − 100 for A, then 100 and
    // 100 more, gives 10100 in three figures. With a full-width digit it stays a hole, and the
    // total is 9900 in two.
    double area;
  } names[] = {{"A（穴1）", 3, 10100}, {"A(穴１)", 2, 9900}};
  for (const auto& c : names) {
    SCOPED_TRACE(c.name);
    WriteSima("t.sim", StandardParcels(c.name));
    const OrderedJson t = Parse(Run({"geometry", "area", "t.sim", "--json"}))["files"][0];
    EXPECT_EQ(t["count"], c.count);
    EXPECT_EQ(t["area"], c.area);
  }
}

TEST_F(GeometryCliTest, InvalidFiguresAreNamedWithTheirReasons) {
  // A bow tie: the first and third edges are the two diagonals and cross in the middle.
  const std::string crossed = "[[[139.70,35.68],[139.71,35.69],[139.71,35.68],[139.70,35.69],[139.70,35.68]]]";
  // Three positions, but the last repeats the first, which leaves two distinct points.
  const std::string twoPoints = "[[[139.70,35.68],[139.71,35.69],[139.70,35.68]]]";
  // The second position has latitude 95, which is beyond the pole, so that vertex cannot be read.
  const std::string tooFarNorth = "[[[139.70,35.68],[139.71,95],[139.71,35.68],[139.70,35.68]]]";
  // The tip is 0.000002 m beyond the edge at 100, so the check for a hole outside its parcel must
  // not tolerate even that. The next triangle has its tip exactly on the edge and must pass.
  std::vector<Corner> outside{{90, 10}, {90, 20}, {100.000002, 15}};
  std::vector<Corner> onEdge{{90, 10}, {90, 20}, {100, 15}};
  const struct {
    std::string file;
    std::string content;
    std::vector<Parcel> parcels;
    std::string feature;
    std::string reason;
  } cases[] = {
      {"x.geojson", Collection({Feature("X", "Polygon", crossed)}), {}, "X", "外周が自己交差しています"},
      {"two.geojson", Collection({Feature("T", "Polygon", twoPoints)}), {}, "T", "外周の点が 3 つ未満です"},
      {"north.geojson", Collection({Feature("N", "Polygon", tooFarNorth)}), {}, "N", "座標を読めない頂点があります"},
      {"out.sim", "", {{"A", Square(0, 100)}, {"A(穴1)", outside}}, "A", "穴1 が外周の外にあります"},
      {"same.sim", "", {{"A", Square(0, 100)}, {"A(穴1)", Square(0, 100)}}, "A",
       "穴を引いた面積が 0 以下です（外周と穴の関係が矛盾しています）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A case with parcels is written as SIMA with its sidecar; the others write their GeoJSON text
    // as it is.
    if (c.parcels.empty()) {
      Write(c.file, c.content);
    } else {
      WriteSima(c.file, c.parcels);
    }
    const RunResult r = Run({"geometry", "area", c.file, "--json"});
    EXPECT_EQ(r.Exit, 1) << r.Out << r.Err;
    const OrderedJson j = Parse(r);
    EXPECT_EQ(j["status"], "invalid_input");
    const OrderedJson& file = j["files"][0];
    EXPECT_EQ(file["status"], "invalid_input");
    // One bad figure makes the whole file invalid. In same.sim the hole equals its parcel, so
    // 10000 − 10000 leaves 0 and the figure is refused.
    ASSERT_EQ(file["invalid"].size(), 1u);
    EXPECT_EQ(Keys(file["invalid"][0]), (std::vector<std::string>{"feature", "index", "reason"}));
    EXPECT_EQ(file["invalid"][0]["feature"], c.feature);
    EXPECT_EQ(file["invalid"][0]["reason"], c.reason);
    // An invalid file must carry no partial result that a caller could take for a total.
    for (const char* absent : {"area", "count", "features", "method"}) EXPECT_FALSE(file.contains(absent)) << absent;
  }
  EXPECT_EQ(Lines(Run({"geometry", "area", "x.geojson"}).Out).at(0),
            "✕ " + W("x.geojson") + " 図形 1「X」: 外周が自己交差しています");
  // A hole vertex on the outer boundary itself is inside.
  WriteSima("edge.sim", {{"A", Square(0, 100)}, {"A(穴1)", onEdge}});
  const RunResult edge = Run({"geometry", "area", "edge.sim", "--json"});
  EXPECT_EQ(edge.Exit, 0) << edge.Out;
  // The triangle has a base of 10 and a height of 10, so 50 is taken from 10000.
  EXPECT_EQ(Parse(edge)["files"][0]["area"], 9950);
}

TEST_F(GeometryCliTest, FilesWithoutFiguresLackTheirInformation) {
  WriteStandardFiles();
  // --from is given so that the coordinate system is known and the missing item is the geometry
  // itself. A file of points is answered with exit code 3 and not treated as a failure.
  const RunResult r = Run({"geometry", "area", "p.csv", "--from", "jgd2011:jp:9", "--json"});
  EXPECT_EQ(r.Exit, 3) << r.Out << r.Err;
  const OrderedJson j = Parse(r);
  EXPECT_EQ(j["status"], "missing_parameters");
  EXPECT_EQ(j["files"][0]["missing"], OrderedJson::parse(R"([{"id": "geometry", "label": ")" + kPointsOnlyArea +
                                                         R"(", "type": "string", "required": true}])"));
  // A file without figures reports what is missing and gives no warnings.
  EXPECT_FALSE(j["files"][0].contains("warnings"));
  EXPECT_EQ(Parse(Run({"geometry", "length", "p.csv", "--from", "jgd2011:jp:9", "--json"}))["files"][0]["missing"][0]["label"],
            "線がありません（点だけのデータからは長さを出しません）");
  EXPECT_EQ(Lines(Run({"geometry", "area", "p.csv", "--from", "jgd2011:jp:9"}).Out).at(0),
            "△ " + W("p.csv") + " 足りない情報: " + kPointsOnlyArea);

  Write("lines.geojson", Collection({Feature("L", "LineString", "[[139.70,35.68],[139.71,35.69]]")}));
  // The wording depends on what the file holds: a file with lines gets a label that mentions
  // lines, unlike the file of points above.
  EXPECT_EQ(Parse(Run({"geometry", "area", "lines.geojson", "--json"}))["files"][0]["missing"][0]["label"],
            "面の並びがありません（点・線だけのデータからは面積を出しません。点の並びを推測しません）");

  // A line of 50 m and a closed polyline of 400 m: length takes the line.
  Write("d.dxf",
        "0\nSECTION\n2\nENTITIES\n"
        "0\nLINE\n8\nR\n10\n0.0\n20\n0.0\n11\n30.0\n21\n40.0\n"
        "0\nLWPOLYLINE\n8\nP\n90\n4\n70\n1\n10\n0.0\n20\n0.0\n10\n100.0\n20\n0.0\n10\n100.0\n20\n100.0\n10\n0.0\n20\n100.0\n"
        "0\nENDSEC\n0\nEOF\n");
  // The LINE runs from (0,0) to (30,40), which gives 50. The polyline is flagged as closed and so
  // counts as a face: it adds nothing to the length and causes the warning.
  const RunResult dxf = Run({"geometry", "length", "d.dxf", "--from", "jgd2011:jp:9", "--json"});
  ASSERT_EQ(dxf.Exit, 0) << dxf.Out << dxf.Err;
  const OrderedJson d = Parse(dxf)["files"][0];
  EXPECT_EQ(d["count"], 1);
  EXPECT_EQ(d["length"], 50);
  EXPECT_EQ(d["warnings"], OrderedJson::array({"面は length に入れていません（面の周りの長さは perimeter で）"}));
}

// A line traced around the square keeps its closing segment.
TEST_F(GeometryCliTest, ClosedLinesKeepTheirLastSegment) {
  Write("l.geojson", Collection({Feature("L", "LineString", kSquareRing)}));
  // Two equal positions: a line of length 0 is a valid result and not an error.
  Write("z.geojson", Collection({Feature("Z", "LineString", "[[139.70,35.68],[139.70,35.68]]")}));
  const OrderedJson l = Parse(Run({"geometry", "length", "l.geojson", "--json"}))["files"][0];
  // The same value as the perimeter of the polygon with this ring. Without the closing segment the
  // sum would be one side short.
  EXPECT_EQ(l["length"], 398.83);
  const RunResult z = Run({"geometry", "length", "z.geojson", "--json"});
  EXPECT_EQ(z.Exit, 0) << z.Out;
  EXPECT_EQ(Parse(z)["files"][0]["length"], 0);
}

TEST_F(GeometryCliTest, FiguresArePagedInThePrintedResult) {
  Write("m.geojson", ManySquares(25));
  // The page holds 20 figures unless --limit says otherwise. An offset past the end gives an empty
  // list and no error, and the paging keys are absent when the whole list fits from offset 0.
  const struct {
    std::vector<std::string> extra;
    std::size_t shown;
    std::vector<std::string> keys;  // after "features"
  } cases[] = {
      {{}, 20, {"featuresTotal", "featuresOffset", "featuresTruncated", "nextOffset"}},
      {{"--offset", "20"}, 5, {"featuresTotal", "featuresOffset"}},
      {{"--offset", "30"}, 0, {"featuresTotal", "featuresOffset"}},
      {{"--limit", "30"}, 25, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"geometry", "area", "m.geojson", "--per-feature", "--json"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const OrderedJson file = Parse(Run(args))["files"][0];
    ASSERT_EQ(file["features"].size(), c.shown);
    std::vector<std::string> keys = Keys(file);
    const auto at = std::find(keys.begin(), keys.end(), "features");
    ASSERT_NE(at, keys.end());
    // Checks what follows "features", so a paging key that should be absent also fails the test.
    EXPECT_EQ(std::vector<std::string>(at + 1, keys.end()), c.keys);
    // Four keys occur just in the default case: 25 figures, 20 shown, 5 left over, and the next
    // page starts at offset 20.
    if (c.keys.size() == 4) {
      EXPECT_EQ(file["featuresTotal"], 25);
      EXPECT_EQ(file["featuresOffset"], 0);
      EXPECT_EQ(file["featuresTruncated"], 5);
      EXPECT_EQ(file["nextOffset"], 20);
      EXPECT_EQ(file["features"][0]["name"], "Q1");
    }
    if (c.shown == 5) {
      // The offset counts from 0, so offset 20 starts with the 21st figure.
      EXPECT_EQ(file["features"][0]["name"], "Q21");
    }
  }
  // One figure more than a page, the smallest count that brings up the line for the rest.
  Write("h.geojson", ManySquares(21));
  const std::vector<std::string> lines = Lines(Run({"geometry", "area", "h.geojson", "--per-feature"}).Out);
  ASSERT_EQ(lines.size(), 1u + 20u + 1u + 1u);  // the file, 20 figures, the rest, the warning
  EXPECT_TRUE(lines[20].starts_with("    20 Q20: ")) << lines[20];
  EXPECT_EQ(lines[21], "    …ほか 1 図形（全件は --out <file>）");
}

// For the hand-over to the desktop program the figures go whole.
TEST_F(GeometryCliTest, HandOverPrintsFileObjectsWhole) {
  Write("m.geojson", ManySquares(25));
  // The flag lives in this process, so the command is run in-process; a child process would not
  // see it. It is reset before the first assertion, because a failing ASSERT returns at once and
  // would leave it set for later tests.
  TovcOpen::Running = true;
  const RunResult paged = testing::DispatchInProcess({"geometry", "area", W("m.geojson"), "--per-feature", "--json"});
  // Without --per-feature as well, the hand-over must contain the figures.
  const RunResult plain = testing::DispatchInProcess({"geometry", "area", W("m.geojson"), "--json"});
  TovcOpen::Running = false;
  for (const RunResult* r : {&paged, &plain}) {
    ASSERT_EQ(r->Exit, 0) << r->Out << r->Err;
    const OrderedJson file = Parse(*r)["files"][0];
    EXPECT_EQ(file["features"].size(), 25u);
    EXPECT_FALSE(file.contains("featuresTotal"));
  }
}

TEST_F(GeometryCliTest, OutFileHoldsEveryFigure) {
  Write("m.geojson", ManySquares(25));
  // The upper-case extension must be accepted as JSON.
  const RunResult r = Run({"geometry", "area", "m.geojson", "--out", "r.JSON", "--per-feature", "--json"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  const OrderedJson printed = Parse(r);
  EXPECT_EQ(Keys(printed).back(), "out");
  EXPECT_EQ(printed["out"], W("r.JSON"));
  // Paging applies to the printed result; the file written by the same run holds all 25 figures.
  EXPECT_EQ(printed["files"][0]["features"].size(), 20u);
  const std::string text = ReadBytes(W("r.JSON"));
  // The JSON file has no byte order mark, unlike the CSV output.
  ASSERT_FALSE(text.starts_with("\xEF\xBB\xBF"));
  const OrderedJson written = OrderedJson::parse(text);
  EXPECT_EQ(written["files"][0]["features"].size(), 25u);
  // The path of the output file appears in the printed JSON but not in the file itself.
  EXPECT_FALSE(written.contains("out"));
  EXPECT_FALSE(written["files"][0].contains("featuresTotal"));
  printed.at("tovc");  // same envelope head
  EXPECT_EQ(written["summary"], printed["summary"]);

  const RunResult human = Run({"geometry", "area", "m.geojson", "--out", "r2.json"});
  EXPECT_EQ(Lines(human.Out).back(), "全件: " + W("r2.json"));
}

TEST_F(GeometryCliTest, OutCsvHasOneLinePerFigure) {
  WriteStandardFiles();
  // Neither directory exists yet, so the command has to create both.
  const RunResult r = Run({"geometry", "area", "s.sim", "--out", "sub/dir/r.csv", "--per-feature", "--json"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  // The figure numbers are taken from the printed JSON, so the expected CSV below does not depend
  // on how SIMA figures are numbered.
  const OrderedJson figures = Parse(r)["files"][0]["features"];
  ASSERT_EQ(figures.size(), 2u);
  const std::string text = ReadBytes(W("sub/dir/r.csv"));
  const std::string path = W("s.sim");
  // The layer and length cells stay empty for these parcels, and numbers lose their trailing
  // zeros: 9800 and 0.98.
  EXPECT_EQ(text, "\xEF\xBB\xBF"
                  "ファイル,番号,名前,種類,レイヤ,面積(m2),面積(ha),周長(m),長さ(m),穴\n" +
                      path + "," + std::to_string(figures[0]["index"].get<int>()) + ",A,面,,9800,0.98,480,,2\n" + path +
                      "," + std::to_string(figures[1]["index"].get<int>()) + ",B(穴1),面,,100,0.01,40,,0\n")
      << text;
}

TEST_F(GeometryCliTest, CsvCellsAreQuotedWhereNeeded) {
  // Goes straight to CsvText with made-up results. A comma or a quote puts the cell in quotes, and
  // an inner quote is doubled. The failed file has no "features" and adds no row, and 9800.0 is
  // written as 9800.
  const OrderedJson files = OrderedJson::parse(R"([{"file": "/w/a.geojson", "features": [
      {"index": 3, "name": "a,b", "kind": "面", "layer": "L\"1", "area": 9800.0, "areaHa": 0.98,
       "perimeter": 400.5, "holes": 0, "attributes": {}}]}, {"file": "/w/b.csv", "status": "failed"}])");
  EXPECT_EQ(GeometryCommand::CsvText(files),
            "\xEF\xBB\xBF"
            "ファイル,番号,名前,種類,レイヤ,面積(m2),面積(ha),周長(m),長さ(m),穴\n"
            "/w/a.geojson,3,\"a,b\",面,\"L\"\"1\",9800,0.98,400.5,,0\n");
}

TEST_F(GeometryCliTest, AnExistingOutNameIsRefusedFirst) {
  WriteStandardFiles();
  Write("r.csv", "mine");
  // A dangling link counts as an existing name, so the output must not be created through it.
  ASSERT_EQ(::symlink("target.csv", W("link.csv").c_str()), 0);
  for (const std::string name : {"r.csv", "link.csv"}) {
    // A pattern that matches nothing is an error with exit code 2 by itself. Getting the output
    // message for it shows that the output name is checked before the inputs.
    for (const std::string input : {"sq.geojson", "nomatch/*.geojson"}) {
      SCOPED_TRACE(name + " " + input);
      const RunResult r = Run({"geometry", "area", input, "--out", name});
      EXPECT_EQ(r.Exit, 2);
      // The message repeats the name as it was typed and not the full path.
      EXPECT_EQ(r.Err, "tovc: 出力のファイルが既にあります（上書きしません）: " + name + "\n");
      EXPECT_EQ(r.Out, "");
    }
  }
  EXPECT_EQ(ReadBytes(W("r.csv")), "mine");
  EXPECT_FALSE(std::filesystem::exists(W("target.csv")));
  const RunResult txt = Run({"geometry", "area", "sq.geojson", "--out", "r.txt"});
  EXPECT_EQ(txt.Exit, 2);
  EXPECT_EQ(txt.Err, "tovc: --out は .csv か .json のファイルです\n");
}

// Another writer takes the name between the early check and the write.
TEST_F(GeometryCliTest, AnOutNameTakenMeanwhileIsLeftAlone) {
  // A command run in-process gets full paths here, whereas one started through the fixture can use
  // bare names.
  const std::string input = W("sq.geojson");
  Write("sq.geojson", Collection({Feature("B", "Polygon", "[" + kSquareRing + "]")}));
  const std::string out = W("r.csv");
  fi::FaultInjectingFileSystem layer;
  // The rule matches the move that refuses to replace a file. The hook creates the output name at
  // that point, when the early check has already passed, so the refusal must come from the move.
  layer.Add({.When = [](const fi::Operation& op) { return op.Kind == fi::OpKind::MoveNoReplace; },
             .Hook = [&](const fi::Operation&) { WriteBytes(out, "theirs"); }});
  RunResult r;
  {
    // The layer is in force for this block alone, so the checks after it read the files without
    // it.
    fi::CurrentLayer current(layer);
    r = testing::DispatchInProcess({"geometry", "area", input, "--out", out});
  }
  EXPECT_EQ(r.Exit, 2);
  EXPECT_EQ(r.Err, "tovc: 出力のファイルが既にあります（上書きしません）: " + out + "\n");
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(ReadBytes(out), "theirs");
  // The refused run must also clear away its temporary file.
  for (const std::string& name : fi::NamesIn(env_.Work())) EXPECT_FALSE(fi::IsTemporary(name)) << name;
}

TEST_F(GeometryCliTest, ExitCodesAndOverallStatus) {
  WriteStandardFiles();
  Write("bad2.xyz", "neither\n");
  // One good and one failed file give 5. Two failed files give exit code 1 although the status
  // still reads "partial", and a single failed file reads "failed". A file that lacks information
  // gives 3 even beside a good one.
  const struct {
    std::vector<std::string> inputs;
    int exit;
    std::string status;
  } cases[] = {
      {{"sq.geojson", "bad.xyz"}, 5, "partial"},
      {{"bad.xyz", "bad2.xyz"}, 1, "partial"},
      {{"bad.xyz"}, 1, "failed"},
      {{"sq.geojson", "p.csv", "--from", "jgd2011:jp:9"}, 3, "missing_parameters"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"geometry", "area"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    args.push_back("--json");
    const RunResult r = Run(args);
    EXPECT_EQ(r.Exit, c.exit) << r.Out << r.Err;
    EXPECT_EQ(Parse(r)["status"], c.status) << r.Out;
  }
  // A pattern without a match counts as a usage error and not as a failed file.
  EXPECT_EQ(Run({"geometry", "area", "nomatch/*.geojson"}).Exit, 2);

  std::filesystem::copy_file(W("sq.geojson"), W("sq2.geojson"));
  const RunResult two = Run({"geometry", "area", "sq.geojson", "sq2.geojson"});
  // Twice 9941.574 is 19883.148, and 1.9883148 ha is rounded to four decimals.
  EXPECT_EQ(Lines(two.Out).back(), "合計: 19883.148 m²（1.9883 ha）（2 ファイル・2 図形）");
}

TEST_F(GeometryCliTest, UsageErrors) {
  WriteStandardFiles();
  // Covers a call without a file, an unknown operation, an unknown method and an option that
  // belongs to other subcommands.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"geometry", "area"},
       "tovc geometry area|perimeter|length \"<ファイル>\"… [--method plane|geodesic] [--per-feature] "
       "[--out <file.csv|json>]"},
      {{"geometry", "volume", "a.geojson"}, "知らない計算です: geometry volume（area・perimeter・length）"},
      {{"geometry", "area", "sq.geojson", "--method", "foo"},
       "--method は plane（座標面積）か geodesic（楕円体面上）です"},
      {{"geometry", "area", "sq.geojson", "--to", "csv"}, "geometry では --to は使えません（tovc geometry --help）"},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.Exit, 2);
    EXPECT_EQ(r.Err, "tovc: " + c.message + "\n");
  }
}

// Needs no work directory, since Help::For is called directly, so it is a plain TEST without the
// fixture.
TEST(GeometryHelp, NamesTheOptions) {
  const std::string help = Help::For("geometry");
  EXPECT_TRUE(help.starts_with(
      "tovc geometry area|perimeter|length \"<ファイル>\"… [--method plane|geodesic] [--per-feature] [--out <file>]\n"));
  for (const char* option : {"--method", "--per-feature", "--out", "--from", "--in-acrs", "--offset", "--limit"}) {
    // The line break and two spaces in front ask for a help line that starts with the option; a
    // mention in the usage line at the top is not enough.
    EXPECT_NE(help.find(std::string("\n  ") + option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace tovc
