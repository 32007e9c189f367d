// The first forms of the screens' view models: what the shell relies on.

#include <gtest/gtest.h>

#include <QVariant>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/AppSettings.h"
#include "desktop/ConversionViewModel.h"
#include "desktop/FileConversionViewModel.h"
#include "desktop/InfoViewModel.h"
#include "desktop/MapViewModel.h"
#include "desktop/SettingsViewModel.h"
#include "desktop/support/EventLoop.h"
#include "engine/EngineService.h"
#include "engine/VelkorTransformer.h"

namespace desktop {
namespace {

// Fixed results for an engine step, in the form SetEngineStepForTests takes: true counts as
// opened, false as failed. With them a test decides which data sets open.
bool Loads() { return true; }
bool Fails() { return false; }

// Every engine step is replaced by Loads before each test, so a start succeeds unless the test
// puts Fails in for single steps before it calls StartEngine. The replacements are set through
// free functions and not through the fixture object, so TearDown has to reset them or they would
// reach the next test.
class ConversionViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApplication();
    // Walking Steps() covers each step by its display name, so a step added to the engine needs no
    // change here.
    for (const engine::EngineService::Step& step : engine::EngineService::Steps()) {
      engine::testing::SetEngineStepForTests(step.DisplayName, &Loads);
    }
  }
  void TearDown() override { engine::testing::ResetEngineServiceForTests(); }

  // Starts the engine and turns the loop until the status line is set.
  void StartEngine(ConversionViewModel& vm) {
    vm.InitializeEngineAsync();
    // A failed ASSERT in a helper ends only the helper. The calling test goes on and fails at its
    // own checks.
    ASSERT_TRUE(testing::TurnLoopUntil([&vm] { return !vm.Status().empty(); }));
  }

  AppSettings settings_;
};

TEST_F(ConversionViewModelTest, EngineStartSetsReadinessAndTheStatusOnTheUiThread) {
  ConversionViewModel vm(settings_);
  std::vector<std::string> seen;
  QObject::connect(&vm, &ConversionViewModel::propertyChanged,
                   [&seen, &vm](const QString& name) {
                     // The handler reads IsReady at the moment of the signal, so each entry
                     // records both the property's name and the state a listener would find then.
                     seen.push_back(name.toStdString() + (vm.IsReady() ? " ready" : " not ready"));
                   });
  EXPECT_FALSE(vm.IsReady());
  StartEngine(vm);
  EXPECT_TRUE(vm.IsReady());
  EXPECT_EQ(vm.Status(), "準備できました。");
  // Readiness comes first and is already true when it is announced. If the status were set before
  // the flag, the list would hold "Status not ready".
  EXPECT_EQ(seen, (std::vector<std::string>{"IsReady ready", "Status ready"}));
  EXPECT_EQ(engine::testing::EngineInitializeCount(), 1);
}

TEST_F(ConversionViewModelTest, DataSetsThatFailAreNamedInTheStatus) {
  // These replace the Loads that SetUp put in. They have to stand before StartEngine, which runs
  // the steps.
  engine::testing::SetEngineStepForTests("TKY2JGD", &Fails);
  engine::testing::SetEngineStepForTests("POS2JGD", &Fails);
  ConversionViewModel vm(settings_);
  StartEngine(vm);
  // A failed data set does not hold the screen back: it still becomes ready, and the one status
  // line names both failures.
  EXPECT_TRUE(vm.IsReady());
  EXPECT_EQ(vm.Status(), "一部の変換データを開けませんでした（TKY2JGD・POS2JGD）。その変換は結果が出ません。");
}

TEST_F(ConversionViewModelTest, AScreenGoneBeforeTheEngineStartedIsLeftAlone) {
  {
    // The inner scope destroys the view model right after the start is asked for, so nothing waits
    // for the result while the screen is alive.
    ConversionViewModel vm(settings_);
    vm.InitializeEngineAsync();
  }
  // The posted result finds no screen.
  testing::OneLoopTurn();
  // The engine was still initialized once: losing the screen drops the result, not the start.
  EXPECT_EQ(engine::testing::EngineInitializeCount(), 1);
}

TEST_F(ConversionViewModelTest, TheFileConversionCommandRaisesTheRowsReferences) {
  ConversionViewModel vm(settings_);
  vm.OpenFileConversion();  // no subscriber: nothing happens, nothing fails
  std::vector<std::pair<geodata::CoordRef, std::vector<geodata::CoordRef>>> raised;
  vm.FileConversionRequested().Subscribe(
      [&raised](const geodata::CoordRef& in, const std::vector<geodata::CoordRef>& outs) { raised.emplace_back(in, outs); });
  vm.OpenFileConversion();
  // One entry, not two: the call made before Subscribe is not kept and delivered later.
  ASSERT_EQ(raised.size(), 1u);
  // Without any input the rows hold their starting references, WGS84 in and JGD2024 (bd) out.
  EXPECT_EQ(raised[0].first, geodata::CoordRef(geodata::Datum::Wgs84));
  EXPECT_EQ(raised[0].second, std::vector<geodata::CoordRef>{geodata::CoordRef(geodata::Datum::Jgd2024BD)});

  // A handed-over point brings its references; its first target becomes row 2.
  const geodata::CoordRef tokyo9(geodata::Datum::Tokyo, geodata::Zone::Jp(9));
  const geodata::CoordRef jgd2011(geodata::Datum::Jgd2011);
  const geodata::CoordRef utm54(geodata::Datum::Jgd2011, geodata::Zone::Utm(54));
  vm.ApplyExternalPoint(ExternalPoint{.InputRef = tokyo9, .Targets = {jgd2011, utm54}, .HasHeight = false,
                                      .Height = 0, .Ellipsoidal = false, .First = -35000, .Second = 12000});
  EXPECT_EQ(vm.InputRef(), tokyo9);
  // Both targets are taken, in their order, and not just the one for row 2.
  EXPECT_EQ(vm.CurrentOutputRefs(), (std::vector<geodata::CoordRef>{jgd2011, utm54}));
  // Without targets the rows stay.
  vm.ApplyExternalPoint(ExternalPoint{.InputRef = jgd2011, .Targets = {}, .HasHeight = true, .Height = 10,
                                      .Ellipsoidal = true, .First = 35, .Second = 139});
  // An empty target list means "keep", not "clear": the two outputs of the previous point are
  // still there although a new input reference was handed over.
  EXPECT_EQ(vm.CurrentOutputRefs(), (std::vector<geodata::CoordRef>{jgd2011, utm54}));
}

class MapViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApplication(); }
  // Members are initialized in the order of declaration, and map_ is built from settings_, so
  // settings_ has to come first.
  AppSettings settings_;
  MapViewModel map_{settings_};
};

TEST_F(MapViewModelTest, MaxItemsTakesOnlyTheOfferedCaps) {
  // The last four rows are not offered and fall back to 512. A value is neither rounded nor
  // clamped: 1000 does not become 1024, and 16384 does not become 8192.
  const std::pair<int, int> cases[] = {{512, 512}, {1024, 1024}, {2048, 2048}, {4096, 4096}, {8192, 8192},
                                       {0, 512},   {1000, 512},  {-1024, 512}, {16384, 512}};
  for (const auto& [stored, expected] : cases) {
    // The setting changes under the same living map_, so MaxItems has to follow the settings and
    // cannot keep the value from its construction.
    settings_.SetMapMaxItems(stored);
    EXPECT_EQ(map_.MaxItems(), expected) << stored;
  }
}

TEST_F(MapViewModelTest, APointWithoutPositionAndEmptyFileDataAreIgnored) {
  MapDisplayRequest request;
  // Only the latitude is set, so the position is half known, which counts as none.
  request.Wgs84.Latitude = 35;
  map_.ShowConversionLocation(request);
  EXPECT_FALSE(map_.CurrentRequest().has_value());
  request.Wgs84.Longitude = 139;
  map_.ShowConversionLocation(request);
  EXPECT_EQ(map_.CurrentRequest(), request);

  map_.ShowFileConversion(std::make_shared<ConversionMapData>());
  map_.ShowFileConversion(nullptr);
  // Data without records and a null pointer are treated alike: neither is stored.
  EXPECT_EQ(map_.FileData(), nullptr);
  auto data = std::make_shared<ConversionMapData>();
  // One default record is enough to make the data count as not empty.
  data->Records.emplace_back();
  map_.ShowFileConversion(data);
  EXPECT_EQ(map_.FileData(), data);
}

TEST_F(MapViewModelTest, AnErrorMessageStaysFiveSecondsAndTheNewestWins) {
  map_.ShowMessage("a", true);
  EXPECT_EQ(map_.MessageMilliseconds(), 5000);
  // The second message comes while the first is current. Text, error flag and duration must all
  // change together: 5000 ms for an error, 3000 ms otherwise.
  map_.ShowMessage("b", false);
  EXPECT_EQ(map_.Message(), "b");
  EXPECT_FALSE(map_.MessageIsError());
  EXPECT_EQ(map_.MessageMilliseconds(), 3000);
  // Read by name through Qt's property system, the way a binding sees it.
  EXPECT_EQ(map_.property("Message").toString(), QStringLiteral("b"));
}

TEST_F(MapViewModelTest, ACommandResultReplacesTheFileDisplayAndKeepsItsExtraPinOnce) {
  auto data = std::make_shared<ConversionMapData>();
  data->Records.emplace_back();
  map_.ShowFileConversion(data);

  // The same pin serves as the builder's pin and as the first ExtraPin, which makes the duplicate
  // case below.
  const MapPin spot{.Lat = 35, .Lon = 139, .Ink = MapInk::Red, .Label = "spot", .Hollow = false, .Small = false,
                    .Mark = true};
  std::vector<double> scales;
  auto builder = [&scales, spot](double scale) {
    scales.push_back(scale);
    MapOverlay overlay;
    overlay.Pins.push_back(spot);
    return overlay;
  };
  map_.ShowTovc(TovcDisplay{.Title = "t", .Summary = "s", .Items = {}, .Arrows = false, .ListOnly = false,
                            .ExtraPin = spot},
                builder);
  // The file display set above is dropped as soon as a command result is shown.
  EXPECT_EQ(map_.FileData(), nullptr);
  ASSERT_TRUE(map_.Overlay().has_value());
  // The builder returned spot and ExtraPin equals it, so it is not added again: one pin, not two.
  EXPECT_EQ(map_.Overlay()->Pins.size(), 1u);

  MapPin other = spot;
  // A different latitude alone makes it another pin, so it is appended after the builder's pin, at
  // index 1.
  other.Lat = 36;
  map_.ShowTovc(TovcDisplay{.Title = "t", .Summary = "s", .Items = {}, .Arrows = true, .ListOnly = false,
                            .ExtraPin = other},
                builder);
  ASSERT_EQ(map_.Overlay()->Pins.size(), 2u);
  EXPECT_EQ(map_.Overlay()->Pins[1], other);
  // One builder call for each ShowTovc, both with scale 1.0.
  EXPECT_EQ(scales, (std::vector<double>{1.0, 1.0}));
}

TEST_F(MapViewModelTest, TheMapsCommandsCallTheirCallbacksWhenSet) {
  map_.OpenFileConversion();
  map_.InspectAt(35, 139);  // unset: nothing happens
  int opened = 0;
  std::vector<std::pair<double, double>> inspected;
  map_.SetOpenFileConversion([&opened] { ++opened; });
  map_.SetInspectAt([&inspected](double lat, double lon) { inspected.emplace_back(lat, lon); });
  map_.OpenFileConversion();
  map_.InspectAt(35.5, 139.25);
  EXPECT_EQ(opened, 1);
  // Latitude stays first. Both numbers are exact in binary, so comparing them for equality is
  // sound.
  EXPECT_EQ(inspected, (std::vector<std::pair<double, double>>{{35.5, 139.25}}));
}

TEST(HeatmapGroupTest, ExpansionAnnouncesOnlyARealChangeAndCountsItsItems) {
  testing::EnsureApplication();
  HeatmapGroup group("地殻変動", "mdi-map",
                     std::vector<HeatmapItem>(9, HeatmapItem{.Title = "a", .ImageName = "datum_jgd2011_yn0.png",
                                                             .Description = "", .ArticleUrl = ""}));
  int changes = 0;
  QObject::connect(&group, &HeatmapGroup::IsExpandedChanged, [&changes] { ++changes; });
  EXPECT_FALSE(group.IsExpanded());
  group.Toggle();
  // Toggle has already expanded the group, so this sets the value it has and must not signal: one
  // change, not two.
  group.SetIsExpanded(true);
  EXPECT_TRUE(group.IsExpanded());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(group.CountText(), QStringLiteral("9枚"));
}

TEST(FileConversionViewModelTest, TheDraftKeepsWhatIsNotGivenAndTheEditorOpensOnlyWhenAsked) {
  AppSettings settings;
  engine::VelkorTransformer transformer;
  FileConversionViewModel vm(settings, transformer);
  vm.SetDraft("JGD2011", "plane_rectangular", 9);
  // No zone is given here, so the 9 of the first draft stays while datum and system are
  // overwritten.
  vm.SetDraft("JGD2024", "geographic", std::nullopt);
  vm.SetDraftVariant("jgd2024b");
  EXPECT_EQ(vm.DraftDatum, "JGD2024");
  EXPECT_EQ(vm.DraftSystem, "geographic");
  EXPECT_EQ(vm.DraftZone, 9);
  EXPECT_EQ(vm.DraftVariant, "jgd2024b");

  vm.OpenAdditionalInfo();  // the view has not asked: nothing happens
  int opened = 0;
  vm.RequestAdditionalInfo = [&opened] { ++opened; };
  vm.OpenAdditionalInfo();
  // The call made before the callback was set is not caught up on.
  EXPECT_EQ(opened, 1);
}

TEST(SettingsViewModelTest, OffersTheSharedSettingsToItsViews) {
  AppSettings settings;
  SettingsViewModel vm(settings);
  // Comparing addresses shows that the view gets the shared settings object itself and not a copy.
  EXPECT_EQ(vm.property("Settings").value<QObject*>(), &settings);
  InfoViewModel info;
  EXPECT_TRUE(info.property("HeatmapGroups").value<QList<QObject*>>().isEmpty());
}

}  // namespace
}  // namespace desktop
