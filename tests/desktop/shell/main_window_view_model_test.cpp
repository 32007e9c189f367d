/*
 * Checks how the main window's view model joins the conversion, file conversion, map and settings
 * screens: an event of one becomes calls on the others, a change of tab or a window callback. The
 * fake screens write their calls into one log, and the fixture adds tab changes and callbacks to
 * it, so comparing that log checks the order across all of them. Building the shell already makes
 * calls, so most wiring tests clear the log first. Time comes from fake timers moved by hand,
 * while notices that are posted need a real turn of the event loop.
 */
#include "desktop/shell/MainWindowViewModel.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <filesystem>
#include <fstream>
#include <memory>

#include "desktop/core/AppInfo.h"
#include "desktop/core/AppSettings.h"
#include "desktop/core/SettingsStore.h"
#include "desktop/fileconv/FileConversionViewModel.h"
#include "desktop/point/ConversionViewModel.h"
#include "desktop/support/DesktopFolder.h"
#include "desktop/support/EventLoop.h"
#include "desktop/support/FakeScreens.h"
#include "desktop/support/FakeTimers.h"
#include "engine/GsiAttribution.h"

namespace desktop {
namespace {

using namespace std::chrono_literals;
using testing::CallLog;
using testing::RefsText;

class MainWindowViewModelTest : public testing::DesktopFolder {
 protected:
  void SetUp() override {
    DesktopFolder::SetUp();
    testing::EnsureApplication();
  }

  // With declaredRef the fake file conversion screen acts as if its file stated its own reference.
  // The screens are kept in the fixture, so they outlive the shell that a test holds as a local.
  std::unique_ptr<MainWindowViewModel> Make(bool declaredRef = false) {
    screens_ = std::make_unique<testing::FakeScreens>(declaredRef);
    auto vm = std::make_unique<MainWindowViewModel>(*screens_, timers_.Factory());
    // Tab changes take their place among the screens' calls.
    QObject::connect(vm.get(), &MainWindowViewModel::SelectedTabChanged, vm.get(),
                     [this, raw = vm.get()] { Log().push_back("SelectedTab=" + std::to_string(raw->SelectedTab())); });
    return vm;
  }
  // Sets the four callbacks to record their calls.
  void RecordCallbacks(MainWindowViewModel& vm) {
    // A fresh shell has no callbacks, and Log() needs the screens, so this comes after Make.
    vm.OpenFileConversionWindow = [this] { Log().push_back("OpenFileConversionWindow"); };
    vm.BringMainToFront = [this] { Log().push_back("BringMainToFront"); };
  }

  CallLog& Log() { return screens_->log; }
  testing::FakeConversion& Conversion() { return *screens_->conversion; }
  testing::FakeFileConversion& FileConversion() { return *screens_->fileConversion; }
  testing::FakeMap& Map() { return *screens_->map; }
  // These two build the expected entries from the conversion screen's present references, so the
  // tests do not repeat its defaults.
  std::string InputRefCall() { return "ShowInputRefInUi(" + Conversion().inputRef.Id() + ")"; }
  std::string OutputRefsCall() { return "SyncOutputRefs(" + RefsText(Conversion().outputRefs) + ")"; }

  // Write the file before Make: the shell's settings are loaded while it is built.
  void WriteSettingsFile(const std::string& text) { std::ofstream(*this / "settings.json") << text; }

  static MapDisplayRequest Request(double lat, double lon) {
    MapDisplayRequest request;
    request.Wgs84.Latitude = lat;
    request.Wgs84.Longitude = lon;
    return request;
  }

  testing::FakeTimers timers_;
  std::unique_ptr<testing::FakeScreens> screens_;
};

// --- Debounced save ---

TEST_F(MainWindowViewModelTest, TenChangesWithinAHundredMillisecondsSaveOnceHalfASecondAfterTheLast) {
  auto vm = Make();
  for (int i = 1; i <= 10; ++i) {
    vm->Settings().SetMapStyleIndex(i);
    // No step after the tenth change, so the time below counts from the last one. The changes
    // themselves span 9 x 10 = 90 ms.
    if (i < 10) timers_.Advance(10ms);
  }
  timers_.Advance(499ms);
  // Each change has to restart the wait. Counted from the first change, the save would come 500 -
  // 90 = 410 ms after the last and show up here.
  EXPECT_EQ(SettingsStore::SaveCallsForTesting(), 0);
  timers_.Advance(1ms);
  EXPECT_EQ(SettingsStore::SaveCallsForTesting(), 1);
  // The timer fires once and does not repeat.
  timers_.Advance(5000ms);
  EXPECT_EQ(SettingsStore::SaveCallsForTesting(), 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(*this / "settings.json"));
}

TEST_F(MainWindowViewModelTest, TwoChangesSixHundredMillisecondsApartSaveTwice) {
  auto vm = Make();
  vm->Settings().SetMapStyleIndex(1);
  // 600 ms is past the wait of 500, so the first save is done before the second change, which then
  // starts a full wait of its own.
  timers_.Advance(600ms);
  EXPECT_EQ(SettingsStore::SaveCallsForTesting(), 1);
  vm->Settings().SetMapStyleIndex(2);
  timers_.Advance(499ms);
  EXPECT_EQ(SettingsStore::SaveCallsForTesting(), 1);
  timers_.Advance(1ms);
  EXPECT_EQ(SettingsStore::SaveCallsForTesting(), 2);
}

TEST_F(MainWindowViewModelTest, SettingAValueItAlreadyHasAsksForNoSave) {
  auto vm = Make();
  vm->Settings().SetMapStyleIndex(vm->Settings().MapStyleIndex());
  // Stronger than counting saves: not even a timer is started.
  EXPECT_EQ(timers_.Pending(), 0u);
}

TEST_F(MainWindowViewModelTest, ATimerThatFiresAfterTheShellIsGoneDoesNothing) {
  auto vm = Make();
  vm->Settings().SetMapStyleIndex(3);
  // The save is still pending when the shell goes. The fake timers outlive it and reach the due
  // time below, so the callback has to notice that its owner is gone. The change is not saved.
  vm.reset();
  timers_.Advance(1000ms);
  EXPECT_EQ(SettingsStore::SaveCallsForTesting(), 0);
}

// --- Notices ---

TEST_F(MainWindowViewModelTest, AnUnreadableSettingsFileIsNoticedOnceAfterTheStartUp) {
  // The file is well-formed JSON, but a text stands where a number belongs, and that is enough for
  // a notice.
  WriteSettingsFile(R"({"MapMaxItems":"512"})");
  auto vm = Make();
  const std::optional<std::string> notice = SettingsStore::LoadNotice();
  ASSERT_TRUE(notice.has_value());
  // The notice exists already but is held back until the loop turns, so building the shell shows
  // nothing yet.
  EXPECT_EQ(Conversion().Status(), "");
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "ShowMessage(" + *notice + ", true)"), 0);

  testing::OneLoopTurn();
  EXPECT_EQ(Conversion().Status(), *notice);
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "ShowMessage(" + *notice + ", true)"), 1);
  testing::OneLoopTurn();
  // Still one: a second turn does not show it again.
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "ShowMessage(" + *notice + ", true)"), 1);
}

TEST_F(MainWindowViewModelTest, WithoutASettingsFileNothingIsShown) {
  auto vm = Make();
  // Drops the calls of the construction, so that what is left could only come from the loop turn.
  Log().clear();
  testing::OneLoopTurn();
  EXPECT_EQ(Conversion().Status(), "");
  EXPECT_TRUE(Log().empty());
}

TEST_F(MainWindowViewModelTest, NoticeSetsTheConversionStatusAndARedMapMessage) {
  auto vm = Make();
  Log().clear();
  vm->Notice("x");
  EXPECT_EQ(Conversion().Status(), "x");
  // Unlike the notices from loading and saving, a direct call acts at once, without a turn of the
  // loop.
  EXPECT_EQ(Log(), (CallLog{"ShowMessage(x, true)"}));
}

TEST_F(MainWindowViewModelTest, AFailedSaveIsNoticedAfterOneLoopTurn) {
  auto vm = Make();
  // A folder in the place of the settings file makes the save fail. This works for root too, whom
  // missing write permission would not stop.
  std::filesystem::create_directory(*this / "settings.json");
  Log().clear();
  vm->Settings().SetMapStyleIndex(4);
  timers_.Advance(500ms);
  EXPECT_EQ(SettingsStore::SaveCallsForTesting(), 1);
  // The save has failed inside the timer, but nothing is shown before the loop turns.
  EXPECT_TRUE(Log().empty());

  testing::OneLoopTurn();
  // The notice can still be taken here, after the shell has shown it.
  const std::optional<std::string> notice = SettingsStore::TakeNotice();
  ASSERT_TRUE(notice.has_value());
  // Only the beginning is fixed; the reason in the brackets depends on the system.
  EXPECT_TRUE(notice->starts_with("設定を保存できませんでした（")) << *notice;
  EXPECT_EQ(Conversion().Status(), *notice);
  EXPECT_EQ(Log(), (CallLog{"ShowMessage(" + *notice + ", true)"}));
}

// --- Wiring ---

TEST_F(MainWindowViewModelTest, ConstructionBringsTheFileConversionScreenInLine) {
  auto vm = Make();
  EXPECT_EQ(Log(), (CallLog{InputRefCall(), OutputRefsCall()}));
}

TEST_F(MainWindowViewModelTest, AFileThatDeclaresItsReferenceKeepsIt) {
  auto vm = Make(true);
  // The input reference is held back and the outputs are still passed on. The same holds for the
  // later request, not just at the start.
  EXPECT_EQ(Log(), (CallLog{OutputRefsCall()}));
  Log().clear();
  RecordCallbacks(*vm);
  Conversion().FileConversionRequested().Raise(Conversion().inputRef, Conversion().outputRefs);
  EXPECT_EQ(Log(), (CallLog{OutputRefsCall(), "OpenFileConversionWindow"}));
}

TEST_F(MainWindowViewModelTest, AConversionUpdatesTheMapWithoutChangingTheTab) {
  auto vm = Make();
  // A tab other than 0, so that a jump to the map tab would be seen.
  vm->SetSelectedTab(2);
  Log().clear();
  const MapDisplayRequest request = Request(35.5, 139.25);
  Conversion().MapUpdated().Raise(request);
  EXPECT_EQ(Log(), (CallLog{"ShowConversionLocation"}));
  EXPECT_EQ(Map().lastRequest, request);
  EXPECT_EQ(vm->SelectedTab(), 2);
}

TEST_F(MainWindowViewModelTest, AskingForTheMapShowsThePointThenTheMapTab) {
  auto vm = Make();
  // The shell starts on tab 0, and setting the tab it already has is not announced. Without this
  // step the "SelectedTab=0" below would not appear.
  vm->SetSelectedTab(1);
  Log().clear();
  const MapDisplayRequest request = Request(36, 140);
  Conversion().MapRequested().Raise(request);
  // The map has its point before the tab comes to the front.
  EXPECT_EQ(Log(), (CallLog{"ShowConversionLocation", "SelectedTab=0"}));
  EXPECT_EQ(Map().lastRequest, request);
}

TEST_F(MainWindowViewModelTest, AFileConversionRequestPassesTheReferencesThenOpensTheWindow) {
  auto vm = Make();
  RecordCallbacks(*vm);
  Log().clear();
  // These differ from the conversion screen's own references, so the log shows that the values of
  // the event are passed on and not the screen's.
  const geodata::CoordRef input(geodata::Datum::Tokyo, geodata::Zone::Jp(2));
  const std::vector<geodata::CoordRef> outputs{geodata::CoordRef(geodata::Datum::Wgs84, geodata::Zone::Utm(54))};
  Conversion().FileConversionRequested().Raise(input, outputs);
  EXPECT_EQ(Log(), (CallLog{"ShowInputRefInUi(" + input.Id() + ")", "SyncOutputRefs(" + RefsText(outputs) + ")",
                            "OpenFileConversionWindow"}));
}

TEST_F(MainWindowViewModelTest, FileResultsOnTheMapSelectTheMapTabAndRaiseTheMainWindow) {
  auto vm = Make();
  RecordCallbacks(*vm);
  vm->SetSelectedTab(3);
  Log().clear();
  auto data = std::make_shared<ConversionMapData>();
  data->Records.emplace_back();
  FileConversion().showOnMap(data);
  // The data is in place before the tab changes, and the window is raised last.
  EXPECT_EQ(Log(), (CallLog{"ShowFileConversion", "SelectedTab=0", "BringMainToFront"}));
  EXPECT_EQ(Map().lastData, data);
}

TEST_F(MainWindowViewModelTest, TheMapsFileConversionRunsTheConversionScreensCommand) {
  auto vm = Make();
  RecordCallbacks(*vm);
  Log().clear();
  // The shell sets this callback itself while it is built.
  ASSERT_TRUE(Map().openFileConversion);
  Map().openFileConversion();
  // The map does not open the window directly. It runs the conversion screen's command, whose
  // event then takes the same way as a request made on that screen.
  EXPECT_EQ(Log(), (CallLog{"OpenFileConversionCommand", InputRefCall(), OutputRefsCall(), "OpenFileConversionWindow"}));
}

TEST_F(MainWindowViewModelTest, WithTheCallbacksUnsetEachEventDoesTheRest) {
  auto vm = Make();
  vm->SetSelectedTab(2);
  Log().clear();
  Map().openFileConversion();
  // This data has no records and is still passed to the map; the shell does not filter it.
  FileConversion().showOnMap(std::make_shared<ConversionMapData>());
  // Both events run to their end, and only the window steps are missing from the log.
  EXPECT_EQ(Log(), (CallLog{"OpenFileConversionCommand", InputRefCall(), OutputRefsCall(), "ShowFileConversion",
                            "SelectedTab=0"}));
}

// --- Tab and texts ---

TEST_F(MainWindowViewModelTest, SelectedTabAnnouncesOnlyARealChange) {
  auto vm = Make();
  std::vector<std::string> seen;
  QObject::connect(vm.get(), &MainWindowViewModel::propertyChanging,
                   [&seen](const QString& name) { seen.push_back("changing " + name.toStdString()); });
  QObject::connect(vm.get(), &MainWindowViewModel::SelectedTabChanged, [&seen] { seen.push_back("SelectedTabChanged"); });
  QObject::connect(vm.get(), &MainWindowViewModel::propertyChanged,
                   [&seen](const QString& name) { seen.push_back("changed " + name.toStdString()); });
  EXPECT_EQ(vm->SelectedTab(), 0);
  // The first change goes through Qt's property system, as a binding would write it. The second
  // sets the same value again and must stay silent, so the list holds one round of three signals.
  vm->setProperty("SelectedTab", 1);
  EXPECT_EQ(vm->SelectedTab(), 1);
  vm->SetSelectedTab(1);
  // The general "changing" signal comes before the new value is announced, and the general
  // "changed" signal comes last.
  EXPECT_EQ(seen, (std::vector<std::string>{"changing SelectedTab", "SelectedTabChanged", "changed SelectedTab"}));
}

TEST_F(MainWindowViewModelTest, TheWindowsTextsAreBindable) {
  auto vm = Make();
  EXPECT_EQ(vm->property("Title").toString().toStdString(), "Tovrel " + AppInfo::VersionShort());
  EXPECT_EQ(vm->property("PublicSurveyNotice").toString().toStdString(),
            "本ソフトウェアの変換結果は公共測量には使用できません。");
  const std::string credit = vm->property("ShortCredit").toString().toStdString();
  // The wording is checked only while the approval is missing; with it, this test makes no demand
  // on the credit.
  if (!engine::GsiAttribution::IsApproved()) {
    EXPECT_EQ(credit, "出典: 国土地理院（使用承認 申請中・社内試験用・配布不可）");
  }
  EXPECT_EQ(vm->property("Conversion").value<QObject*>(), Conversion().ViewModel());
  EXPECT_EQ(vm->property("FileConversion").value<QObject*>(), FileConversion().ViewModel());
  EXPECT_EQ(vm->property("Map").value<QObject*>(), Map().ViewModel());
  // The properties have to hand out the very objects the shell works with, so addresses are
  // compared.
  EXPECT_EQ(vm->property("Settings").value<QObject*>(), &vm->Settings());
}

// --- The program's own screens ---

TEST_F(MainWindowViewModelTest, TheOwnScreensStartWithTheConversionScreensReferences) {
  MainWindowViewModel vm(Screens::Default(), timers_.Factory());
  // A cast to a reference throws if the default screen is of another class, so the test fails here
  // and not on a null pointer later.
  auto& file = dynamic_cast<FileConversionViewModel&>(vm.FileConversion());
  // Row 1 starts as WGS84 geographic, row 2 as JGD2024 (bd) geographic.
  EXPECT_EQ(file.InputRef(), geodata::CoordRef(geodata::Datum::Wgs84));
  EXPECT_EQ(file.OutputRefs(), std::vector<geodata::CoordRef>{geodata::CoordRef(geodata::Datum::Jgd2024BD)});
  // All screens must share the shell's settings object; with a copy, a change on one screen would
  // not reach the others.
  EXPECT_EQ(&dynamic_cast<ConversionViewModel&>(vm.Conversion()).Settings(), &vm.Settings());
  EXPECT_EQ(&file.Settings(), &vm.Settings());

  int opened = 0;
  vm.OpenFileConversionWindow = [&opened] { ++opened; };
  // Runs the whole chain with the real screens: the command raises the request, and the shell
  // answers it by calling the window callback once.
  vm.Conversion().OpenFileConversion();
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace desktop
