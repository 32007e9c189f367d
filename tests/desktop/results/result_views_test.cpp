/*
 * Drives the main window's view model with command results as JSON and checks what reaches the
 * map, the conversion screen and the information tab, all of them fakes. A result is parsed,
 * handed to one Show method, and comes back as a TovcDisplay with list rows plus a builder that
 * draws the overlay for a given arrow scale. Geometry and diff results also name files, which are
 * written to a scratch folder first and loaded from there. Further tests cover the steps beneath:
 * path resolving, feature loading, map shapes, thinning, padding and offsets.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/info/InfoViewModel.h"
#include "desktop/results/HandoverFiles.h"
#include "desktop/results/HandoverMembers.h"
#include "desktop/shell/MainWindowViewModel.h"
#include "desktop/support/DesktopFolder.h"
#include "desktop/support/EventLoop.h"
#include "desktop/support/FakeScreens.h"
#include "desktop/support/FakeTimers.h"
#include "desktop/support/HandoverJson.h"
#include "formats/GeoJsonFormat.h"
#include "support/scratch_folder.h"

namespace desktop {
namespace {

using testing::ParseJson;

// A billionth of a degree is about a tenth of a millimetre on the ground: room for rounding, but
// not for a wrong formula.
constexpr double kDeg = 1e-9;

std::vector<std::string> Texts(const std::vector<TovcListItem>& items) {
  std::vector<std::string> texts;
  for (const TovcListItem& item : items) texts.push_back(item.Text);
  return texts;
}

void ExpectNear(const LatLon& p, double lat, double lon, double tolerance = kDeg) {
  EXPECT_NEAR(p.Lat, lat, tolerance);
  EXPECT_NEAR(p.Lon, lon, tolerance);
}

void ExpectBox(const std::optional<GeoBox>& box, double minLat, double minLon, double maxLat, double maxLon) {
  // Stops before the optional is dereferenced. It leaves only this helper, so the calling test
  // continues after a missing box.
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->MinLat, minLat, kDeg);
  EXPECT_NEAR(box->MinLon, minLon, kDeg);
  EXPECT_NEAR(box->MaxLat, maxLat, kDeg);
  EXPECT_NEAR(box->MaxLon, maxLon, kDeg);
}

class ResultViewsTest : public testing::DesktopFolder {
 protected:
  void SetUp() override {
    DesktopFolder::SetUp();
    testing::EnsureApplication();
    // Built here and not as a plain member, because the desktop folder and the Qt application have
    // to be ready before the view model is created.
    vm_ = std::make_unique<MainWindowViewModel>(screens_, timers_.Factory());
  }

  // $W: the hand-over's working folder.
  const std::string& W() const { return work_.Path(); }
  // The temporary stream is closed at the end of the statement, so the content is on disk before a
  // view reads it.
  void Write(const std::string& name, const std::string& text) { std::ofstream(work_ / name, std::ios::binary) << text; }

  void Spot(const std::string& json, const std::string& command, const std::string& request = "{}") {
    // Both documents stay in local variables so that they outlive the call that works on their
    // nodes.
    const auto doc = ParseJson(json);
    const auto args = ParseJson(request);
    vm_->ShowSpot(doc.Root(), command, args.Root());
  }
  // Takes a pointer to member because the views that read files share one signature: result,
  // working folder, request. W() is what relative file names in the JSON are resolved against.
  void Show(void (MainWindowViewModel::*view)(const formats::JsonNode&, const std::string&, const formats::JsonNode&),
            const std::string& json, const std::string& request) {
    const auto doc = ParseJson(json);
    const auto args = ParseJson(request);
    (vm_.get()->*view)(doc.Root(), W(), args.Root());
  }

  testing::FakeMap& Map() { return *screens_.map; }
  const TovcDisplay& Display() {
    // An ASSERT is not possible in a function that returns a value, so a missing display is only
    // recorded here before the dereference.
    EXPECT_TRUE(Map().tovc);
    return *Map().tovc;
  }
  std::vector<std::string> Lines() { return Texts(Display().Items); }

  testing::FakeScreens screens_;
  testing::FakeTimers timers_;
  // Declared after the fakes it is built from, so it is destroyed before them.
  std::unique_ptr<MainWindowViewModel> vm_;
  support::testing::ScratchFolder work_;
};

// --- Spot results ---

TEST_F(ResultViewsTest, GeoidShowsItsLinesAndOneMarkedPinInTheSpotBox) {
  // Starts on another tab, so that the final check for tab 0 proves a switch.
  vm_->SetSelectedTab(2);
  Spot(R"({"point":{"jgd2011":{"lat":35.0,"lon":139.0}},"result":{"geoid2011":36.7125,"geoid2024":null},
          "attribution":"A","open":{"version":1,"command":"geoid","args":{}}})",
       "geoid");
  const TovcDisplay& d = Display();
  EXPECT_EQ(d.Title, "tovc geoid");
  // Heights are given to four decimals, and a null height reads as out of range instead of
  // dropping the line.
  const std::vector<std::string> lines{"ジオイド高 2011 36.7125 m", "ジオイド高 2024 範囲外", "A"};
  EXPECT_EQ(Lines(), lines);
  // Each row carries the same box around the point, 0.01 degrees to the north and south and 0.012
  // to the east and west, so choosing any row leads to the same view.
  for (const TovcListItem& item : d.Items) ExpectBox(item.Box, 34.99, 138.988, 35.01, 139.012);
  EXPECT_EQ(d.Summary, lines[0]);
  // The pin's label is the full list joined by line breaks, while the summary is its first line
  // only.
  EXPECT_EQ(d.ExtraPin, (MapPin{35, 139, MapInk::Red, lines[0] + "\n" + lines[1] + "\nA", false, false, true}));
  const MapOverlay overlay = Map().Overlay(3);
  ExpectBox(overlay.FitBox, 34.99, 138.988, 35.01, 139.012);
  // The builder draws no pin itself; the marked pin travels separately as ExtraPin.
  EXPECT_TRUE(overlay.Pins.empty());
  EXPECT_FALSE(d.Arrows);
  EXPECT_TRUE(d.ListOnly);
  EXPECT_EQ(vm_->SelectedTab(), 0);
}

TEST_F(ResultViewsTest, GeoidDiffAddsTheDifferenceAndAMissingPointShowsNothing) {
  Spot(R"({"point":{"jgd2011":{"lat":35.0,"lon":139.0}},"result":{"geoid2011":36.7,"geoid2024":36.65,"diff":-0.05}})",
       "geoid");
  // The difference takes the third row, after the two heights, and is padded to four decimals:
  // -0.05 becomes -0.0500.
  EXPECT_EQ(Lines()[2], "差（2024 − 2011）-0.0500 m");
  // Clears what the first call left, so a display found below could only come from the two broken
  // results.
  Map().tovc.reset();
  // A latitude given as text is no number and a null point is no position. Both end silently,
  // without a status message.
  Spot(R"({"point":{"jgd2011":{"lat":"35","lon":139.0}},"result":{}})", "geoid");
  Spot(R"({"point":null,"result":{}})", "geoid");
  EXPECT_FALSE(Map().tovc);
  EXPECT_EQ(vm_->Conversion().Status(), "");
}

TEST_F(ResultViewsTest, InspectShowsPlaneUtmGeoidAndEarthquakeLines) {
  Spot(R"({"point":{"jgd2011":{"lat":35.0,"lon":139.0}},"result":{
          "planeRectangular":{"zone":9,"x":-35000.123456,"y":-6000},"utm":{"zone":54},
          "geoid":{"geoid2011":36.7,"geoid2024":null},"quake":{"events":[],"excluded":[{"message":"M"}]}}})",
       "inspect");
  EXPECT_EQ(Display().Title, "tovc inspect");
  // The x value -35000.123456 is rounded to four decimals. UTM has no coordinates here, so only
  // its zone is shown. An empty event list reads as none, and the excluded area adds a count and
  // its indented message.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "平面直角 第9系（jp:auto）X -35000.1235 m  Y -6000.0000 m（JGD2024）", "UTM 54 帯",
                         "ジオイド高 2011 36.7000 m・2024 範囲外", "この地点の地震時の補正: ありません・対象外の区域 1 件",
                         "  M"}));
}

TEST_F(ResultViewsTest, EarthquakeLinesListEventsHolesAndCurrentCorrections) {
  Spot(R"({"point":{"jgd2011":{"lat":38.0,"lon":141.0}},"result":{
          "events":[{"name":"東北地方太平洋沖地震","period":"2011","id":"jgd2011:7","horizontal":5.3,"direction":"東南東",
                     "north":-1.2,"east":5.1},
                    {"name":"E","period":"2016","id":"jgd2011:9","horizontal":0.25,"direction":"北","north":0.25,
                     "east":0,"hole":{},"holeCorners":2}],
          "current":{"jgd2024c":{"available":true,"label":"L","horizontal":0.0123},"jgd2024d":{"available":false}}}})",
       "quake_at");
  EXPECT_EQ(Display().Title, "tovc quake at");
  // The second event has a hole, so it gains the note that 2 of 4 corners lie in an excluded area.
  // The correction that is not available adds no line at all.
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{
                "この地点の地震時の補正（2 件）",
                "  東北地方太平洋沖地震（2011・jgd2011:7）: 水平 5.3000 m・東南東向き（北 -1.2000 m・東 5.1000 m）",
                "  E（2016・jgd2011:9）: 水平 0.2500 m・北向き（北 0.2500 m・東 0.0000 m） ※4 隅のうち 2 隅が対象外の区域（参考値）",
                "jgd2024c L: 水平 0.0123 m"}));
}

TEST_F(ResultViewsTest, QuakeAtHandsThePointToAReadyConversionScreenOnly) {
  const std::string result =
      R"({"point":{"jgd2011":{"lat":35.1,"lon":139.2}},"result":{"event":{"name":"E"},"inRange":false,"message":"M"},
          "attribution":"A"})";
  // The fake screen is not ready by default, and a point is handed over only when it is.
  screens_.conversion->ready = true;
  Spot(result, "quake_at", R"({"positionals":["at","35.1","139.2"],"options":{"--from":"jgd2011"}})");
  ASSERT_EQ(screens_.conversion->externalPoints.size(), 1u);
  const ExternalPoint& point = screens_.conversion->externalPoints[0];
  EXPECT_EQ(point.InputRef, geodata::CoordRef(geodata::Datum::Jgd2011));
  // No targets, so the rows already on the conversion screen stay as they are.
  EXPECT_TRUE(point.Targets.empty());
  EXPECT_FALSE(point.HasHeight);
  EXPECT_EQ(point.First, 35.1);
  EXPECT_EQ(point.Second, 139.2);
  // Outside the range the event has no figures, and the message takes their place.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"M", "A"}));

  // Six requests that must not be handed over: a malformed reference, a fourth positional, a word,
  // NaN, a thousands separator and no reference at all. The map display does not depend on the
  // request and appears for each of them.
  for (const char* request : {R"({"positionals":["at","35.1","139.2"],"options":{"--from":"jgd2011:jp9"}})",
                              R"({"positionals":["at","35.1","139.2","1"],"options":{"--from":"jgd2011"}})",
                              R"({"positionals":["at","abc","139.2"],"options":{"--from":"jgd2011"}})",
                              R"({"positionals":["at","NaN","139.2"],"options":{"--from":"jgd2011"}})",
                              R"({"positionals":["at","1,000","139.2"],"options":{"--from":"jgd2011"}})",
                              R"({"positionals":["at","35.1","139.2"]})"}) {
    Map().tovc.reset();
    Spot(result, "quake_at", request);
    EXPECT_EQ(screens_.conversion->externalPoints.size(), 1u) << request;
    EXPECT_TRUE(Map().tovc) << request;
  }
  // Blanks, a plus sign and an exponent are read; "--crs" stands in for "--from".
  Spot(result, "quake_at", R"({"positionals":[" +3.51e1 ","139.2"],"options":{"--crs":"JGD2011"}})");
  ASSERT_EQ(screens_.conversion->externalPoints.size(), 2u);
  // 3.51e1 is 35.1. This request also lacks the leading "at", so the coordinates are found without
  // it.
  EXPECT_EQ(screens_.conversion->externalPoints[1].First, 35.1);
  screens_.conversion->ready = false;
  Spot(result, "quake_at", R"({"positionals":["at","35.1","139.2"],"options":{"--from":"jgd2011"}})");
  // Same valid request as the first one; only the readiness differs, and the count stays at two.
  EXPECT_EQ(screens_.conversion->externalPoints.size(), 2u);
}

// --- Quake maximum ---

TEST_F(ResultViewsTest, CurrentCorrectionMaximumShowsTokensAsWritten) {
  const auto doc = ParseJson(
      R"({"result":{"name":"定常時の補正","id":"jgd2024c","earthquake":false,"max":{"horizontal":0.10,"north":0.06,
          "east":-0.08,"direction":"南東","up":0.012,"lat":36.5,"lon":137.25,"mesh":"54372300"}},"attribution":"A"})");
  vm_->ShowQuakeMax(doc.Root());
  EXPECT_EQ(Display().Title, "tovc quake max（jgd2024c）");
  // The figures keep their spelling, so 0.10 does not become 0.1. A result marked as no earthquake
  // shows the vertical part and names JGD2024 as the position's reference.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"定常時の補正（jgd2024c）の全国最大",
                                               "水平 0.10 m（北 0.06・東 -0.08・南東向き）・上下 0.012 m",
                                               "位置 JGD2024 36.5, 137.25（メッシュ 54372300）", "A"}));
  EXPECT_EQ(Display().ExtraPin->Lat, 36.5);
  // The pin needs numbers, so here the position is read as a value and not as the text shown in
  // the list.
  EXPECT_EQ(Display().ExtraPin->Lon, 137.25);
}

TEST_F(ResultViewsTest, EarthquakeMaximumHasNoUpAndNamesJgd2011) {
  const auto doc = ParseJson(
      R"({"result":{"name":"N","id":"jgd2011:7","dataVersion":{"short":"S"},"max":{"horizontal":5.3,"north":1,
          "east":2,"direction":"東","up":0.5,"lat":38.2,"lon":141.5,"mesh":"M"}},"note":"注"})");
  vm_->ShowQuakeMax(doc.Root());
  // Without the earthquake member the result counts as an earthquake: the vertical 0.5 in the data
  // is left out and the position is named JGD2011. The data version and the note each add a row.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"N（jgd2011:7）の最大変動地点", "水平 5.3 m（北 1・東 2・東向き）",
                                               "位置 JGD2011 38.2, 141.5（メッシュ M）", "データ S", "注"}));
  Map().tovc.reset();
  // A latitude as text, a maximum that is an array and a result that is an array. None of them
  // gives a position, so nothing is shown.
  for (const char* bad : {R"({"result":{"max":{"lat":"36","lon":137}}})", R"({"result":{"max":[36,137]}})",
                          R"({"result":[]})"}) {
    const auto d = ParseJson(bad);
    vm_->ShowQuakeMax(d.Root());
    EXPECT_FALSE(Map().tovc) << bad;
  }
}

// --- Heat maps and the point report ---

class HeatmapTest : public ResultViewsTest {
 protected:
  void SetUp() override {
    ResultViewsTest::SetUp();
    // Takes the names by value so that they can be moved into the items.
    auto add = [this](std::vector<std::string> names) {
      std::vector<HeatmapItem> items;
      for (std::string& name : names) items.push_back({"T", std::move(name), "", ""});
      auto group = std::make_unique<HeatmapGroup>("G", "mdi-x", std::move(items));
      // The index is read before the group is appended, so it is the place the group is about to
      // take. The group is its own context object, and the connection ends with it.
      QObject::connect(group.get(), &HeatmapGroup::IsExpandedChanged, group.get(),
                       [this, i = screens_.info->groups.size()] { ++notifications_[i]; });
      screens_.info->groups.push_back(std::move(group));
    };
    // The first two groups hold images named after a datum; the third does not and must stay
    // folded.
    add({"datum_jgd2011_yn0.png", "datum_jgd2011_yn7.png"});
    add({"datum_jgd2024b_yn1.png"});
    add({"x.png"});
    // Records the image name in place of opening a window.
    vm_->OpenHeatmapWindow = [this](const HeatmapItem& item) { opened_.push_back(item.ImageName); };
  }
  bool Expanded(std::size_t i) { return screens_.info->groups[i]->IsExpanded(); }

  int notifications_[3] = {0, 0, 0};
  std::vector<std::string> opened_;
};

TEST_F(HeatmapTest, AListUnfoldsTheDatumGroupsOnTheInformationTab) {
  // No image name means the list was asked for, so groups are unfolded and no window opens.
  vm_->ShowHeatmap(std::nullopt);
  EXPECT_EQ(vm_->SelectedTab(), 2);
  EXPECT_TRUE(Expanded(0));
  EXPECT_TRUE(Expanded(1));
  EXPECT_FALSE(Expanded(2));
  // One notification per unfolded group and none for the third, so a group that does not change
  // stays quiet.
  EXPECT_EQ(notifications_[0], 1);
  EXPECT_EQ(notifications_[1], 1);
  EXPECT_EQ(notifications_[2], 0);
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(vm_->Conversion().Status(), "");
  // Already expanded groups are left alone.
  vm_->ShowHeatmap(std::nullopt);
  EXPECT_EQ(notifications_[0], 1);
}

TEST_F(HeatmapTest, AMapOpensItsImageOrTellsThatThereIsNone) {
  // The image is the second of its group, so the search has to look at all items and not just the
  // first.
  vm_->ShowHeatmap("datum_jgd2011_yn7.png");
  EXPECT_EQ(opened_, std::vector<std::string>{"datum_jgd2011_yn7.png"});
  vm_->ShowHeatmap("datum_jgd2024b_yn2.png");
  // Still one window: the datum has a group, but this number has no image, and the status says so.
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_EQ(vm_->Conversion().Status(), "この地震のヒートマップの画像はありません");
}

TEST_F(ResultViewsTest, InspectAtShowsTheReportOrItsFailure) {
  vm_->SpotReportLines = [](double, double) { return std::vector<std::string>{"L1", "L2"}; };
  // Goes through the callback the view model set on the map, as a click would; the failing case
  // below calls the method directly.
  Map().inspectAt(35, 139);
  EXPECT_EQ(Display().Title, "この地点を調べる");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"L1", "L2"}));
  EXPECT_EQ(Display().ExtraPin->Label, "L1\nL2");

  Map().tovc.reset();
  // Any exception from the report has to end in the log and the status, not in the caller.
  vm_->SpotReportLines = [](double, double) -> std::vector<std::string> { throw std::runtime_error("pack broken"); };
  vm_->InspectAt(35, 139);
  EXPECT_FALSE(Map().tovc);
  // Exactly one log line, and the exception's own text appears both there and in the status.
  EXPECT_EQ(LinesStartingWith("[ERROR] この地点を調べる: Exception: pack broken").size(), 1u);
  EXPECT_EQ(vm_->Conversion().Status(), "この地点を調べられませんでした: pack broken");
}

// --- Measure ---

TEST_F(ResultViewsTest, MeasureDrawsBothPointsJoinedInAPaddedFrame) {
  // The %s is only a marker for the second point. It is replaced by make below, not by a
  // formatting function.
  const std::string result =
      R"({"result":{"operation":"distance","crs":"jgd2011","point1":{"lat":35.0,"lon":139.0},%s,
          "geodesicDistance":20321.1234,"azimuth12":45.5}})";
  auto make = [&result](const std::string& second) {
    std::string text = result;
    text.replace(text.find("%s"), 2, second);
    return text;
  };
  const auto doc = ParseJson(make(R"("point2":{"lat":35.1,"lon":139.2})"));
  vm_->ShowMeasure(doc.Root());
  const TovcDisplay& d = Display();
  EXPECT_EQ(d.Title, "tovc measure distance（jgd2011）");
  // Lengths have three decimals and azimuths six. The result has only the azimuth from 1 to 2, so
  // no reverse line appears.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"測地線長 20321.123 m", "方位角 1→2 45.500000°"}));
  EXPECT_EQ(d.Summary, "測地線長 20321.123 m");
  // The rows use the bare bounds of the two points, whereas the frame of the whole map is padded.
  for (const TovcListItem& item : d.Items) ExpectBox(item.Box, 35.0, 139.0, 35.1, 139.2);
  const MapOverlay overlay = Map().Overlay();
  // The frame grows by 15 % of the span on each side: 0.1 degrees of latitude adds 0.015 and 0.2
  // degrees of longitude adds 0.03, which gives 34.985 and 138.97 as the lower corner.
  ExpectBox(overlay.FitBox, 34.985, 138.97, 35.115, 139.23);
  ASSERT_EQ(overlay.Paths.size(), 1u);
  EXPECT_EQ(overlay.Paths[0].Ink, MapInk::Gray);
  EXPECT_EQ(*overlay.Paths[0].Points, (std::vector<LatLon>{{35.0, 139.0}, {35.1, 139.2}}));
  const std::string label = "測地線長 20321.123 m\n方位角 1→2 45.500000°";
  ASSERT_EQ(overlay.Pins.size(), 2u);
  EXPECT_EQ(overlay.Pins[0], (MapPin{35.0, 139.0, MapInk::Blue, "点1\n" + label}));
  EXPECT_EQ(overlay.Pins[1], (MapPin{35.1, 139.2, MapInk::Red, "点2\n" + label}));

  // Both a second point and a destination are present. The destination wins, otherwise the pin
  // would land at 0, 0.
  const auto destination = ParseJson(make(R"("point2":{"lat":0,"lon":0},"destination":{"lat":35.1,"lon":139.2})"));
  vm_->ShowMeasure(destination.Root());
  const MapOverlay second = Map().Overlay();
  // Seven bytes are two characters of three bytes each in UTF-8 plus the line break.
  EXPECT_EQ(second.Pins[0].Label->substr(0, 7), "起点\n");
  EXPECT_EQ(second.Pins[1].Label->substr(0, 7), "終点\n");
  EXPECT_EQ(second.Pins[1].Lat, 35.1);

  const auto same = ParseJson(make(R"("point2":{"lat":35.0,"lon":139.0})"));
  vm_->ShowMeasure(same.Root());
  // Equal points have no span to take 15 % of, so a smallest margin of 0.0003 degrees keeps the
  // frame from shrinking to nothing.
  ExpectBox(Map().Overlay().FitBox, 34.9997, 138.9997, 35.0003, 139.0003);
}

// --- Geometry ---

std::string Square(const std::string& name, double lat, double lon, double size) {
  // GeoJSON puts the longitude first, so the arguments swap places on output.
  auto v = [](double la, double lo) { return "[" + std::to_string(lo) + "," + std::to_string(la) + "]"; };
  // The first corner is repeated at the end because a GeoJSON polygon ring must be closed.
  return R"({"type":"Feature","properties":{"name":")" + name + R"("},"geometry":{"type":"Polygon","coordinates":[[)" +
         v(lat, lon) + "," + v(lat, lon + size) + "," + v(lat + size, lon + size) + "," + v(lat + size, lon) + "," +
         v(lat, lon) + "]]}}";
}

std::string Collection(const std::vector<std::string>& features) {
  std::string text = R"({"type":"FeatureCollection","features":[)";
  // The comma goes before each feature but the first, so none is left over at the end.
  for (std::size_t i = 0; i < features.size(); ++i) text += (i ? "," : "") + features[i];
  return text + "]}";
}

TEST_F(ResultViewsTest, GeometryListsTheFeaturesOfTheOkFilesAndDrawsTheirAreas) {
  Write("p.geojson", Collection({Square("A", 35, 139, 0.001), Square("B", 35.01, 139.01, 0.002)}));
  Write("bad.geojson", "{");
  // Only A and B survive. Index 9 is not in the file, an index given as text is not accepted, the
  // second entry's status is not ok, the third file cannot be parsed and the last entry names no
  // file.
  Show(&MainWindowViewModel::ShowGeometry,
       R"({"operation":"area","method":"geodesic","files":[
          {"status":"ok","file":"p.geojson","features":[
             {"index":1,"name":"A","area":100,"areaHa":0.01,"perimeter":40},
             {"index":2,"name":"B","area":50.5,"areaHa":0.00506},{"index":9,"name":"Z"},{"index":"1"}]},
          {"status":"missing_parameters","file":"p.geojson","features":[{"index":1,"name":"A"}]},
          {"status":"ok","file":"bad.geojson","features":[{"index":1}]},
          {"status":"ok","features":[{"index":1}]}],
          "summary":{"area":150.5,"areaHa":0.01506,"features":3}})",
       "{}");
  const TovcDisplay& d = Display();
  EXPECT_EQ(d.Title, "tovc geometry area（geodesic）");
  // Rounding to four decimals turns 0.00506 ha into 0.0051, and the missing perimeter becomes a
  // dash.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"A: 面積 100.000 m²（0.0100 ha）・周長 40.000 m",
                                               "B: 面積 50.500 m²（0.0051 ha）・周長 — m"}));
  // The total speaks of 3 features but only 2 are listed, which is why the note on the number
  // shown is added.
  EXPECT_EQ(d.Summary, "合計 150.500 m²（0.0151 ha）・3 図形（先頭 2 件を表示）");
  ExpectBox(d.Items[0].Box, 35, 139, 35.001, 139.001);
  EXPECT_FALSE(d.Arrows);
  EXPECT_FALSE(d.ListOnly);
  const MapOverlay overlay = Map().Overlay();
  ASSERT_EQ(overlay.Areas.size(), 2u);
  for (const MapArea& area : overlay.Areas) EXPECT_EQ(area.Ink, MapInk::Red);
  // The area carries the same text as its row, so the map and the list name a feature alike.
  EXPECT_EQ(overlay.Areas[1].Label, d.Items[1].Text);
  // The union of both squares: B starts at 35.01 and is 0.002 wide, so the upper edge is 35.012.
  ExpectBox(overlay.FitBox, 35, 139, 35.012, 139.012);
  // The unreadable file leaves one warning and does not keep the other files from being shown.
  EXPECT_EQ(LinesStartingWith("[WARN] tovc -open の結果のファイルを読めません: " + (work_ / "bad.geojson") + "（").size(),
            1u);
  EXPECT_EQ(vm_->SelectedTab(), 0);
}

TEST_F(ResultViewsTest, GeometryDrawsOnlyTheCapAndThinsLongRings) {
  std::vector<std::string> features;
  std::string entries;
  for (int i = 0; i < 600; ++i) {
    features.push_back(Square("S" + std::to_string(i), 35 + i * 0.001, 139, 0.0005));
    // Positions in the result count from 1, so the square S0 has index 1.
    entries += (i ? "," : "") + std::string(R"({"index":)") + std::to_string(i + 1) + "}";
  }
  std::string ring;
  // 5000 points around a circle; the point appended after the loop repeats the first and makes
  // 5001.
  for (int k = 0; k < 5000; ++k) {
    const double a = 2 * M_PI * k / 5000;
    ring += "[" + std::to_string(139.5 + 0.01 * std::cos(a)) + "," + std::to_string(36 + 0.01 * std::sin(a)) + "],";
  }
  ring += "[" + std::to_string(139.51) + ",36.000000]";
  Write("many.geojson", Collection(features));
  Write("ring.geojson", R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},
        "geometry":{"type":"Polygon","coordinates":[[)" + ring + "]]}}]}");
  Show(&MainWindowViewModel::ShowGeometry,
       R"({"operation":"perimeter","method":"m","files":[{"status":"ok","file":"many.geojson","features":[)" + entries +
           "]}],\"summary\":{\"perimeter\":1,\"features\":600}}",
       "{}");
  // The cap limits the drawing, not the list: all 600 rows remain while 512 areas are drawn.
  EXPECT_EQ(Display().Items.size(), 600u);
  EXPECT_EQ(Map().Overlay().Areas.size(), 512u);
  EXPECT_TRUE(Display().Summary.ends_with("（先頭 512 件を表示）"));
  // The result entries carry no name, so the row starts with the bare separator.
  EXPECT_EQ(Display().Items[0].Text, ": 周長 — m");

  Show(&MainWindowViewModel::ShowGeometry,
       R"({"operation":"length","files":[{"status":"ok","file":"ring.geojson","features":[{"index":1}]}]})", "{}");
  const MapOverlay overlay = Map().Overlay();
  ASSERT_EQ(overlay.Areas.size(), 1u);
  // The 5001 vertices of the ring are thinned to 1000 before drawing.
  EXPECT_EQ(overlay.Areas[0].Outer->size(), 1000u);
  // Without a summary member the total is a dash and the count stays empty; the view is still
  // shown.
  EXPECT_EQ(Display().Summary, "長さの合計 — m・ 図形");
}

// --- Loading the named files ---

TEST_F(ResultViewsTest, LoadFeaturesNeedsAReferenceForPlaneCoordinates) {
  Write("xy.csv", "name,x,y\nO,0,0\n");
  // Plane coordinates mean nothing without a zone, and no default is assumed.
  EXPECT_FALSE(HandoverFiles::Load(work_ / "xy.csv", std::nullopt));
  const std::optional<LoadedFeatures> loaded =
      HandoverFiles::Load(work_ / "xy.csv", HandoverMembers::ParseCrs("jgd2011:jp:9"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Ref, geodata::CoordRef(geodata::Datum::Jgd2011, geodata::Zone::Jp(9)));
  const ConversionMapData data = ConversionMapData::FromFeatures(loaded->Features, loaded->Ref);
  ASSERT_EQ(data.Records.size(), 1u);
  EXPECT_EQ(data.Records[0].Name, "O");
  EXPECT_EQ(data.Records[0].Index, 1);
  ASSERT_EQ(data.Records[0].Input.Points.size(), 1u);
  // Zero in both coordinates is the origin of plane zone 9, at 36° north and 139° 50′ east.
  ExpectNear(data.Records[0].Input.Points[0], 36, 139 + 50.0 / 60);
  // The reference is stated with its variant and its fixed zone.
  for (const char* text : {"jgd2024b:jp:9", "jgd2024bd:utm:54", "tokyo:jp:9", "wgs84:utm:54"}) {
    const std::optional<geodata::CoordRef> ref = HandoverMembers::ParseCrs(text);
    const std::optional<LoadedFeatures> other = HandoverFiles::Load(work_ / "xy.csv", ref);
    ASSERT_TRUE(other) << text;
    // The reference comes back exactly as requested, so a datum variant is not replaced by its
    // base datum.
    EXPECT_EQ(other->Ref, *ref) << text;
  }
  // A missing file and a folder in place of a file both give no result instead of an exception.
  EXPECT_FALSE(HandoverFiles::Load(work_ / "none.csv", std::nullopt));
  EXPECT_FALSE(HandoverFiles::Load(W(), std::nullopt));
}

TEST_F(ResultViewsTest, PointsByKeyReadsAKeyColumnAndUnprojectsFixedZones) {
  // Four rows cover the key rules: K1 twice, K2 with blanks around it, and one row without a key.
  // Two keys remain, and K2 is found without its blanks.
  Write("k.csv", "id,name,x,y\nK1,A,0,0\n K2 ,B,1000,0\nK1,C,5,5\n,D,0,0\n");
  const std::optional<LoadedFeatures> loaded =
      HandoverFiles::Load(work_ / "k.csv", HandoverMembers::ParseCrs("jgd2011:jp:9"));
  ASSERT_TRUE(loaded);
  const std::map<std::string, LatLon> points = HandoverFiles::PointsByKey(*loaded, "id");
  ASSERT_EQ(points.size(), 2u);
  ExpectNear(points.at("K1"), 36, 139 + 50.0 / 60);
  // 1,000 m north of the origin: 1000 / M(36°) on GRS80, M = a(1 - e²) / W³.
  const double s2 = std::pow(std::sin(36 * M_PI / 180), 2);
  const double m = 6378137.0 * (1 - 0.0066943800229034) / std::pow(1 - 0.0066943800229034 * s2, 1.5);
  // 1000 m come to about 0.00901 degrees. The tolerance is wider than elsewhere because the plane
  // system's scale of 0.9999 on its central meridian shifts the result by about 0.1 m, or
  // 0.0000009 degrees.
  EXPECT_NEAR(points.at("K2").Lat, 36 + 1000 / m * 180 / M_PI, 1e-6);
  // The first row of a key wins; a blank key is skipped.
  EXPECT_EQ(points.count(""), 0u);
}

TEST(HandoverFilesTest, ResolveJoinsRelativePathsToTheWorkingFolder) {
  // An absolute path ignores the working folder.
  EXPECT_EQ(HandoverFiles::Resolve("/a/b.csv", "/w"), "/a/b.csv");
  EXPECT_EQ(HandoverFiles::Resolve("b.csv", "/w/x"), "/w/x/b.csv");
  // The parent step is worked out before the file is opened, and a trailing slash on the folder
  // makes no difference.
  EXPECT_EQ(HandoverFiles::Resolve("../b.csv", "/w/x/"), "/w/b.csv");
  EXPECT_EQ(HandoverFiles::Resolve("./c/../b.csv", "/w"), "/w/b.csv");
  // A name that leads back to a folder is that folder, not "folder/".
  EXPECT_EQ(HandoverFiles::Resolve("", "/w"), "/w");
  EXPECT_EQ(HandoverFiles::Resolve(".", "/w/"), "/w");
  EXPECT_EQ(HandoverFiles::Resolve("x/..", "/w"), "/w");
  // A trailing slash in the name itself is kept, unlike the cases above where dots lead back to
  // the folder.
  EXPECT_EQ(HandoverFiles::Resolve("x/", "/w"), "/w/x/");
  // There is nothing above the root, so the step up stays there.
  EXPECT_EQ(HandoverFiles::Resolve("..", "/"), "/");
}

// The map shapes of a packed set are those of the same features as records.
void ExpectShapesOfRecords(const ConversionMapData& a, const geodata::GeoFeatureSet& records, std::size_t thinTo) {
  // The comparison set is built with the same thinning and with WGS 84 as its reference, so the
  // caller must have built a the same way.
  const ConversionMapData b = ConversionMapData::FromFeatures(records, geodata::CoordRef(geodata::Datum::Wgs84), thinTo);
  // Checked first because the loop indexes both lists with one counter.
  ASSERT_EQ(a.Records.size(), b.Records.size());
  for (std::size_t i = 0; i < a.Records.size(); ++i) {
    const MapShape& x = a.Records[i].Input;
    const MapShape& y = b.Records[i].Input;
    EXPECT_EQ(a.Records[i].Name, b.Records[i].Name) << i;
    EXPECT_EQ(a.Records[i].Kind, b.Records[i].Kind) << i;
    // Records are numbered from 1 in file order.
    EXPECT_EQ(a.Records[i].Index, static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(x.Points, y.Points) << i;
    EXPECT_EQ(x.Lines, y.Lines) << i;
    ASSERT_EQ(x.Polygons.size(), y.Polygons.size()) << i;
    for (std::size_t k = 0; k < x.Polygons.size(); ++k) {
      EXPECT_EQ(x.Polygons[k].Outer, y.Polygons[k].Outer) << i;
      EXPECT_EQ(x.Polygons[k].Holes, y.Polygons[k].Holes) << i;
    }
    EXPECT_EQ(x.Box, y.Box) << i;
  }
}

geodata::GeoFeatureSet AsRecords(const geodata::GeoFeatureSet& packed) {
  geodata::GeoFeatureSet records = packed;
  // Copying the set first keeps its other members; only the packed storage is exchanged for
  // separate records with the same content.
  records.Features = std::vector<geodata::GeoFeatureRecord>(packed.Features.begin(), packed.Features.end());
  return records;
}

// A GeoJSON file comes as packed numbers; its map shapes are those of the
// same features as records, and thinning keeps the box of every vertex.
TEST(MapShapesTest, PackedFeaturesGiveTheShapesOfTheirRecords) {
  std::string ring;
  // Ten vertices from 139.0 to 139.9, all at latitude 35, so that the index of a thinned vertex
  // can be read from its longitude.
  for (int k = 0; k < 10; ++k) ring += (k ? "," : "") + std::string("[139.") + std::to_string(k) + ",35]";
  const std::string json =
      R"({"type":"FeatureCollection","features":[)"
      R"({"type":"Feature","properties":{"name":"R"},"geometry":{"type":"Polygon","coordinates":[[)" + ring +
      R"(],[[139.1,35],[139.2,35],[139.2,35.1]]]}},)"
      R"({"type":"Feature","geometry":{"type":"MultiPolygon","coordinates":[[[[0,95],[1,95],[1,96]],[[0,0],[1,0],[1,1]]],)"
      R"([[[2,2],[3,2],[3,3]]]]}},)"
      R"({"type":"Feature","geometry":{"type":"MultiLineString","coordinates":[[[0,0],[200,0]],[[5,5],[6,6]]]}},)"
      R"({"type":"Feature","geometry":{"type":"MultiPoint","coordinates":[[1,2],[3,4,5]]}}]})";
  const geodata::GeoFeatureSet packed = formats::GeoJsonFormat::Read(support::AsBytes(json));
  // Makes sure the reader really produced the packed form; otherwise both sides would take the
  // same path and the comparison would prove nothing.
  ASSERT_NE(dynamic_cast<const geodata::PackedFeatures*>(packed.Features.Table()), nullptr);
  const geodata::GeoFeatureSet records = AsRecords(packed);
  const geodata::CoordRef wgs84(geodata::Datum::Wgs84);
  // Zero turns thinning off, and 4 is below the ring's ten vertices, so both paths through the
  // shaping are compared.
  for (const std::size_t thinTo : {0u, 4u}) {
    const ConversionMapData a = ConversionMapData::FromFeatures(packed, wgs84, thinTo);
    ExpectShapesOfRecords(a, records, thinTo);
    ASSERT_EQ(a.Records.size(), 4u);
    // Latitude 95 is out of range: that polygon's outer ring and so its
    // hole are dropped; longitude 200 too.
    EXPECT_EQ(a.Records[1].Input.Polygons.size(), 1u);
    ExpectBox(a.Records[1].Input.Box, 2, 2, 3, 3);
    ASSERT_EQ(a.Records[2].Input.Lines.size(), 2u);
    // The line has lost its vertex at longitude 200 but stays in the list with the one that is
    // left.
    EXPECT_EQ(a.Records[2].Input.Lines[0].size(), 1u);
  }
  const ConversionMapData thinned = ConversionMapData::FromFeatures(packed, wgs84, 4);
  const MapPolygon& polygon = thinned.Records[0].Input.Polygons.at(0);
  ASSERT_EQ(polygon.Outer.size(), 4u);
  // Thinning ten vertices to four keeps numbers 0, 3, 6 and 9, which puts 139.3 second and 139.9
  // last.
  ExpectNear(polygon.Outer[1], 35, 139.3);
  ExpectNear(polygon.Outer[3], 35, 139.9);
  // The hole has only three vertices, below the limit, and is kept whole.
  EXPECT_EQ(polygon.Holes.at(0).size(), 3u);
  // The upper edge of 35.1 comes from the hole, since the outer ring lies entirely at 35. The box
  // therefore takes in the vertices of holes as well.
  ExpectBox(thinned.Records[0].Input.Box, 35, 139.0, 35.1, 139.9);
}

// A set of many features is shaped on several threads: every record lands
// in its own place, whatever thread shaped it.
TEST(MapShapesTest, ManyPackedFeaturesAreShapedInFileOrder) {
  std::string json = R"({"type":"FeatureCollection","features":[)";
  for (int f = 0; f < 3000; ++f) {
    // Between 3 and 19 vertices per ring, so features take up uneven stretches of the packed
    // numbers, and a limit of 5 thins some rings and leaves others alone.
    const int n = 3 + f % 17;
    std::string ring;
    for (int k = 0; k < n; ++k) {
      // Every 97th feature has a vertex off the globe.
      const double lat = f % 97 == 0 && k == 1 ? 91 : 30 + f * 0.001 + k * 0.0001;
      // Longitude goes first, as GeoJSON requires, while latitude rises slightly with the feature
      // number so that two swapped records would differ.
      ring += (k ? ",[" : "[") + std::to_string(130 + k * 0.001) + "," + std::to_string(lat) + "]";
    }
    json += (f ? "," : "") + std::string(R"({"type":"Feature","properties":{"name":"F)") + std::to_string(f) +
            R"("},"geometry":{"type":"Polygon","coordinates":[[)" + ring + "]]}}";
  }
  json += "]}";
  const geodata::GeoFeatureSet packed = formats::GeoJsonFormat::Read(support::AsBytes(json));
  ASSERT_NE(dynamic_cast<const geodata::PackedFeatures*>(packed.Features.Table()), nullptr);
  const geodata::GeoFeatureSet records = AsRecords(packed);
  for (const std::size_t thinTo : {0u, 5u}) {
    const ConversionMapData a = ConversionMapData::FromFeatures(packed, geodata::CoordRef(geodata::Datum::Wgs84), thinTo);
    ASSERT_EQ(a.Records.size(), 3000u);
    // The last record proves that the end of the list was reached. 2999 is not a multiple of 97,
    // so none of its vertices is dropped from the box checked below.
    EXPECT_EQ(a.Records[2999].Name, "F2999");
    // 2999 % 17 = 7: ten vertices.
    ExpectBox(a.Records[2999].Input.Box, 32.999, 130, 32.999 + 9 * 0.0001, 130.009);
    // The record form serves as the reference for all 3000 features, with and without thinning.
    ExpectShapesOfRecords(a, records, thinTo);
  }
}

TEST(MapThinningTest, ThinVerticesKeepsTheEndsAndEvenSteps) {
  std::vector<LatLon> ten;
  // The latitude holds the position in the list, so the result shows directly which vertices were
  // kept.
  for (int i = 0; i < 10; ++i) ten.push_back({double(i), 0});
  auto indices = [](const std::vector<LatLon>& v) {
    std::vector<int> out;
    for (const LatLon& p : v) out.push_back(int(p.Lat));
    return out;
  };
  // The step is (10 - 1) / (4 - 1) = 3, which meets both ends exactly.
  EXPECT_EQ(indices(MapThinning::ThinVertices(ten, 4)), (std::vector<int>{0, 3, 6, 9}));
  EXPECT_EQ(indices(MapThinning::ThinVertices(ten, 2)), (std::vector<int>{0, 9}));
  // A limit at or above the number of vertices changes nothing. Limits of 1 and 0 cannot keep both
  // ends and also leave the list as it is.
  for (std::size_t count : {10u, 11u, 1u, 0u}) EXPECT_EQ(MapThinning::ThinVertices(ten, count).size(), 10u) << count;
}

// --- Diff ---

class DiffViewTest : public ResultViewsTest {
 protected:
  void SetUp() override {
    ResultViewsTest::SetUp();
    // P2 appears twice to show which position counts, P4 is missing from the new file, and the
    // last row has a blank key.
    Write("old.csv", "name,lat,lon\nP1,35.1,139.1\nP2,35,139\nP3,35.2,139.2\nP4,35.3,139.3\nP2,36,140\n , 35.4,139.4\n");
    Write("new.csv", "name,lat,lon\nP1,35.1,139.1\nP2,35.1,139.1\nP3,35.2,139.2\nP5,35.5,139.5\n");
  }
  void ShowDiff(const std::string& extra = "", const std::string& oldFile = "old.csv") {
    // The result has no key member, so the column has to be settled without it; extra lets a
    // caller slip further members in before the points.
    Show(&MainWindowViewModel::ShowDiff,
         R"({"result":{"crs":"jgd2011","matched":3,"added":1,"removed":1,"maxHorizontal":0.5)" + extra +
             R"(,"points":[{"key":"P1","status":"matched","horizontal":0.2},
             {"key":"P2","status":"matched","dX":0.3,"dY":0.4,"horizontal":0.5},
             {"key":"P3","status":"matched","horizontal":0.1},{"key":"P4","status":"removed"},
             {"key":"P5","status":"added"}]}})",
         R"({"positionals":[")" + oldFile + R"(","new.csv"],"options":{"--from":"jgd2011"}})");
  }
};

TEST_F(DiffViewTest, ListsLargestDisplacementFirstAndSummarises) {
  ShowDiff();
  const TovcDisplay& d = Display();
  // Matched rows are sorted by displacement, 0.5 then 0.2 then 0.1. Rows found on one side only
  // follow in the order of the file. Missing components become dashes.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"P2: ΔX 0.3000 ΔY 0.4000 ΔH — 変位 0.5000 m",
                                               "P1: ΔX — ΔY — ΔH — 変位 0.2000 m", "P3: ΔX — ΔY — ΔH — 変位 0.1000 m",
                                               "P4: 旧だけ", "P5: 新だけ"}));
  EXPECT_EQ(d.Summary, "対応 3・新だけ 1・旧だけ 1・最大の水平変位 0.5 m");
  // With no key in the result the title still names the column used for the match.
  EXPECT_EQ(d.Title, "tovc diff（jgd2011・キー name）");
  EXPECT_TRUE(d.Arrows);
  EXPECT_FALSE(d.ListOnly);
  EXPECT_FALSE(d.ExtraPin);
  // The first point of a key wins: P2's box is its first old position.
  ExpectBox(d.Items[0].Box, 34.9995, 138.9995, 35.0005, 139.0005);
  // P5 exists only in the new file, so its box of 0.0005 degrees each way is centred there.
  ExpectBox(d.Items[4].Box, 35.4995, 139.4995, 35.5005, 139.5005);
  EXPECT_EQ(vm_->SelectedTab(), 0);
}

TEST_F(DiffViewTest, DrawsArrowsAtTheArrowScale) {
  ShowDiff();
  // At a scale of 1000 a displacement of half a metre is drawn 500 m long.
  const MapOverlay overlay = Map().Overlay(1000);
  EXPECT_FALSE(overlay.ShowLabels);
  // P1 and P3 have zero displacement: pin and zero-length path, no head.
  ASSERT_EQ(overlay.Paths.size(), 5u);
  // The drawing follows the order of the points in the result, not the sorted list, so P2 comes
  // second here although it is the first row.
  const MapPath& arrow = overlay.Paths[1];
  ExpectNear((*arrow.Points)[0], 35, 139);
  // 0.3 m north times 1000 is 300 m, about 0.0027 degrees of latitude at 35°. The eastward 0.4 m
  // becomes 400 m in the same way.
  ExpectNear((*arrow.Points)[1], 35.002704150, 139.004381729);
  // The far ends of the two strokes that form the arrow's head.
  ExpectNear((*overlay.Paths[2].Points)[1], 35.001692577, 139.003778659);
  ExpectNear((*overlay.Paths[3].Points)[1], 35.002511016, 139.003032660);
  EXPECT_EQ(arrow.Ink, MapInk::Blue);
  EXPECT_EQ(arrow.Label, "P2\nΔX 0.3000  ΔY 0.4000  変位 0.5 m");
  // P1 has a horizontal value but no components, so there is no direction to draw and start and
  // end coincide.
  EXPECT_EQ((*overlay.Paths[0].Points)[0], (*overlay.Paths[0].Points)[1]);
  const std::vector<MapPin>& pins = overlay.Pins;
  ASSERT_EQ(pins.size(), 5u);
  // The three kinds differ in form as well as colour: matched points are small and blue, removed
  // ones hollow and grey, added ones small and green.
  EXPECT_EQ(pins[1], (MapPin{35, 139, MapInk::Blue, "P2\nΔX 0.3000  ΔY 0.4000  変位 0.5 m", false, true, false}));
  EXPECT_EQ(pins[3], (MapPin{35.3, 139.3, MapInk::Gray, "P4: 旧だけ", true, false, false}));
  EXPECT_EQ(pins[4], (MapPin{35.5, 139.5, MapInk::Green, "P5: 新だけ", false, true, false}));

  const MapOverlay unit = Map().Overlay(1);
  // The same arrow at true size, with a finer tolerance because the whole offset is only a few
  // millionths of a degree.
  ExpectNear((*unit.Paths[1].Points)[1], 35.000002704150, 139.000004381729, 1e-12);
}

TEST_F(DiffViewTest, ThresholdRowsAreRedAndMarked) {
  Show(&MainWindowViewModel::ShowDiff,
       R"({"result":{"crs":"jgd2011","key":"name","matched":1,"added":0,"removed":0,"maxHorizontal":0.5,
          "threshold":0.05,"exceeded":3,"warnings":["W1"],
          "points":[{"key":"P2","status":"matched","dX":0.3,"dY":0.4,"horizontal":0.5,"exceeded":true}]}})",
       R"({"positionals":["old.csv","new.csv"],"options":{"--from":"jgd2011"}})");
  // The number above the threshold is taken from the result, 3, although only one row is listed.
  // Warnings go on a line of their own.
  EXPECT_EQ(Display().Summary, "対応 1・新だけ 0・旧だけ 0・最大の水平変位 0.5 m・0.05 m 超え 3\n注意: W1");
  EXPECT_TRUE(Lines()[0].ends_with(" ⚠"));
  // A row above the threshold changes from blue to red and has the warning sign at the end of its
  // text.
  EXPECT_EQ(Map().Overlay().Paths[0].Ink, MapInk::Red);
}

TEST_F(DiffViewTest, AMissingOldFileDrawsOnlyTheAddedPoints) {
  // Without the old file the matched rows have no starting point, and the removed one has no
  // position at all. Only P5 can be drawn.
  ShowDiff("", "gone.csv");
  const MapOverlay overlay = Map().Overlay(1000);
  ASSERT_EQ(overlay.Pins.size(), 1u);
  EXPECT_EQ(overlay.Pins[0].Ink, MapInk::Green);
  EXPECT_TRUE(overlay.Paths.empty());
  // Rows take their boxes from the new file.
  ExpectBox(Display().Items[0].Box, 35.0995, 139.0995, 35.1005, 139.1005);
}

TEST_F(DiffViewTest, ACapBelowTheRowCountDrawsTheFirstRowsOfTheFile) {
  // Lowered before the view is built, because the summary already states how many points are
  // drawn.
  screens_.map->maxItems = 2;
  ShowDiff();
  EXPECT_TRUE(Display().Summary.ends_with("（先頭 2 点を表示）"));
  EXPECT_EQ(Display().Items.size(), 5u);
  const MapOverlay overlay = Map().Overlay(1);
  ASSERT_EQ(overlay.Pins.size(), 2u);
  // The cap takes P1 and P2 in the order of the points in the result. Following the sorted list
  // would put P2 first.
  EXPECT_EQ(overlay.Pins[0].Lat, 35.1);
  EXPECT_EQ(overlay.Pins[1].Lat, 35);
}

TEST(HandoverOffsetTest, PadAndOffsetFollowTheirDefinitions) {
  // The upper longitude is 139.2 plus 15 % of 0.2, which is 139.23.
  const GeoBox padded = HandoverFiles::Pad({35, 139, 35.1, 139.2});
  EXPECT_NEAR(padded.MinLat, 34.985, kDeg);
  EXPECT_NEAR(padded.MaxLon, 139.23, kDeg);
  // One metre north at the equator: 1 / M, M = a(1 - e²).
  const double m = 6378137.0 * (1 - 0.0066943800229034);
  // At the equator the meridian radius is about 6335439 m, so one metre is about 0.00000904
  // degrees of latitude. With no eastward part the longitude must stay 0.
  ExpectNear(HandoverFiles::Offset(0, 0, 1, 0), 180 / M_PI / m, 0, 1e-15);
}

}  // namespace
}  // namespace desktop
