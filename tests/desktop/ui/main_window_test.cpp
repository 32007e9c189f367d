/*
 * Tests the main window as a whole: its layout and colours, tabs, menus, the windows it opens and
 * the saving on close, with a separate check of page selection in the settings window. Open builds
 * a MainWindow over recording actions and, unless told otherwise, joins it through SetDataContext
 * to a view model on fake screens and timers. Application commands end up as text in
 * RecordingActions, while further windows open through callbacks that SetDataContext places in the
 * view model. The window has to go before that view model, and a change of TOVREL_THEME is
 * followed by Reevaluate.
 */
#include "desktop/shell/MainWindow.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QQuickWindow>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/core/AppInfo.h"
#include "desktop/core/SettingsStore.h"
#include "desktop/fileconv/FileConversionWindow.h"
#include "desktop/results/TovcFileListViewModel.h"
#include "desktop/settings/SettingsWindow.h"
#include "desktop/shell/MainWindowViewModel.h"
#include "desktop/shell/ShellActions.h"
#include "desktop/support/DesktopFolder.h"
#include "desktop/support/FakeOpener.h"
#include "desktop/support/FakeScreens.h"
#include "desktop/support/FakeTimers.h"
#include "desktop/ui/Harness.h"
#include "desktop/ui/Theme.h"
#include "desktop/ui/WindowService.h"
#include "engine/GsiAttribution.h"
#include "formats/JsonDocument.h"

namespace desktop::testing {
namespace {

// Stands in for the application and appends each call as text, so a single vector comparison
// checks the commands, their arguments and their order, as with "OpenSettings(5)".
class RecordingActions : public ShellActions {
 public:
  void OpenSettings(int page) override { calls.push_back("OpenSettings(" + std::to_string(page) + ")"); }
  void ShowAbout() override { calls.push_back("ShowAbout"); }
  void RunCliCommandDialog(QWindow* owner) override {
    calls.push_back("RunCliCommandDialog");
    cliOwner = owner;
  }
  void Quit() override { calls.push_back("Quit"); }

  std::vector<std::string> calls;
  QWindow* cliOwner = nullptr;
};

class MainWindowTest : public DesktopFolder {
 protected:
  void SetUp() override {
    DesktopFolder::SetUp();
    ::setenv("TOVREL_THEME", "light", 1);
    // Has the theme take up the variable before a window exists. Forcing light keeps the expected
    // colours independent of the palette the test machine happens to have.
    Qz::Instance().Reevaluate();
  }
  void TearDown() override {
    CloseAll();
    // The window was given a plain pointer to the view model, so it is destroyed first.
    main_.reset();
    shell_.reset();
    ::unsetenv("TOVREL_THEME");
    Qz::Instance().Reevaluate();
    DesktopFolder::TearDown();
  }

  // The main window over a shell view model with fake screens.
  QQuickWindow& Open(bool withShell = true) {
    // On a second call the new window is built before the assignment destroys the old one, so
    // references from an earlier Open are dead afterwards. With withShell false an existing shell_
    // stays alive but is not joined to the new window.
    main_ = std::make_unique<MainWindow>(actions_);
    if (withShell) {
      shell_ = std::make_unique<MainWindowViewModel>(screens_, timers_.Factory());
      main_->SetDataContext(shell_.get());
    }
    WaitExposed(main_->Window());
    return main_->Window();
  }
  QObject* Named(const char* name) { return main_->Window().findChild<QObject*>(QString::fromLatin1(name)); }
  void Trigger(const char* action) {
    // Finds the action by name and invokes it directly, so no menu has to be opened. The assertion
    // ends just this helper: a missing action is reported and the calling test goes on.
    QObject* object = Named(action);
    ASSERT_NE(object, nullptr) << action;
    QMetaObject::invokeMethod(object, "trigger");
  }
  QQuickWindow* FileConversion() { return WindowTitled(QStringLiteral("ファイル変換")); }

  // Members are destroyed in reverse, so this order matters: main_ goes before shell_, and both go
  // before the timers, screens and actions they were built on.
  RecordingActions actions_;
  FakeScreens screens_;
  FakeTimers timers_;
  std::unique_ptr<MainWindowViewModel> shell_;
  std::unique_ptr<MainWindow> main_;
};

TEST_F(MainWindowTest, LightLayoutScreenshotShowsTitleStatusBarMenusAndTabs) {
  QQuickWindow& window = Open();
  EXPECT_EQ(window.size(), QSize(1180, 800));
  EXPECT_EQ(window.minimumSize(), QSize(860, 600));
  EXPECT_EQ(window.title(), QString::fromStdString("Tovrel " + AppInfo::VersionShort()));
  const QImage grab = Grab(window);
  ExpectColour(PixelAt(grab, {600, 300}), QColor(0xF2, 0xF2, 0xF7), "background");
  ExpectColour(Property(window, "statusBar", "color").value<QColor>(), QColor(0xF0, 0xF0, 0xF0), "status bar");
  EXPECT_EQ(Property(window, "creditText", "text").toString(),
            QString::fromStdString(engine::GsiAttribution::ShortCredit()));
  // The comparison above holds for whatever credit the engine gives; while approval is pending the
  // exact wording is pinned as well.
  if (!engine::GsiAttribution::IsApproved()) {
    EXPECT_EQ(Property(window, "creditText", "text").toString(),
              QStringLiteral("出典: 国土地理院（使用承認 申請中・社内試験用・配布不可）"));
  }
  EXPECT_EQ(Property(window, "noticeText", "text").toString(),
            QStringLiteral("本ソフトウェアの変換結果は公共測量には使用できません。"));
  EXPECT_EQ(Property(window, "noticeText", "color").value<QColor>(), QColor(0x8B, 0x00, 0x00));
  EXPECT_EQ(Property(window, "creditText", "font").value<QFont>().pixelSize(), 12);
  EXPECT_EQ(Property(window, "noticeText", "font").value<QFont>().pixelSize(), 12);

  const QList<QQuickItem*> labels = FindAll(window, "tabLabel");
  const QList<QQuickItem*> icons = FindAll(window, "tabIcon");
  ASSERT_EQ(labels.size(), 4);
  ASSERT_EQ(icons.size(), 4);
  const QList<QQuickItem*> tabs = FindAll(window, "tab");
  ASSERT_EQ(tabs.size(), 4);
  const char* const names[] = {"地図", "変換", "情報", "設定"};
  const char* const iconNames[] = {"mdi-map", "mdi-swap-horizontal-circle-outline", "mdi-information-outline",
                                   "mdi-cog"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(labels[i]->property("text").toString(), QString::fromUtf8(names[i]));
    EXPECT_EQ(icons[i]->property("name").toString(), QString::fromLatin1(iconNames[i]));
    // Each label must lie lower than the one before, which ties the order of the found items to
    // what is seen on screen.
    if (i > 0) {
      EXPECT_GT(CentreOf(*labels[i]).y(), CentreOf(*labels[i - 1]).y()) << "top to bottom";
    }
    EXPECT_EQ(labels[i]->property("font").value<QFont>().pixelSize(), 13) << names[i];
    EXPECT_EQ(icons[i]->size(), QSizeF(24, 24)) << names[i];
    EXPECT_GE(tabs[i]->width(), 96) << names[i];
    // The icon 8 below the tab's top, its label 2 below the icon.
    const qreal iconTop = icons[i]->mapToItem(tabs[i], QPointF()).y();
    EXPECT_EQ(iconTop, 8) << names[i];
    EXPECT_EQ(labels[i]->mapToItem(tabs[i], QPointF()).y() - iconTop, 24 + 2) << names[i];
    // Tab 0 is selected on opening, so its label and icon are blue and the other three take the
    // text colour.
    const QColor ink = i == 0 ? QColor(0x1E, 0x78, 0xDC) : QColor(0x11, 0x11, 0x11);
    EXPECT_EQ(labels[i]->property("color").value<QColor>(), ink) << names[i];
    EXPECT_EQ(icons[i]->property("color").value<QColor>(), ink) << names[i];
  }

  // The two menus by their titles, and every command of the in-window menus by its text.
  struct MenuEntry {
    const char* name;
    const char* property;
    const char* text;
  };
  const MenuEntry entries[] = {{"menuFile", "title", "ファイル"},
                               {"menuFileConversion", "text", "ファイル変換…"},
                               {"menuRevealData", "text", "保存先のフォルダを開く"},
                               {"menuSettings", "text", "設定…"},
                               {"winQuitItem", "text", "終了"},
                               {"menuHelp", "title", "ヘルプ"},
                               {"menuCli", "text", "コマンドライン設定…"},
                               {"menuMcp", "text", "MCP の設定…"},
                               {"menuAbout", "text", "Tovrel について"}};
  // A menu keeps its wording in "title" and a command in "text", so each entry names the property
  // to read.
  for (const MenuEntry& entry : entries) {
    QObject* item = Named(entry.name);
    ASSERT_NE(item, nullptr) << entry.name;
    EXPECT_EQ(item->property(entry.property).toString(), QString::fromUtf8(entry.text)) << entry.name;
  }
  QQuickItem* menuBar = Find(window, "winMenu");
  ASSERT_NE(menuBar, nullptr);
  EXPECT_TRUE(menuBar->isVisible()) << "Linux keeps the in-window menu bar";
  EXPECT_EQ(Named("menuFile")->property("count").toInt(), 7) << "four commands and three separators";
  EXPECT_EQ(Named("menuHelp")->property("count").toInt(), 4) << "three commands and a separator";
  SaveScreenshot(window, QStringLiteral("main-light"));
}

TEST_F(MainWindowTest, DarkScreenshotRecoloursTheShownWindowAtOnce) {
  QQuickWindow& window = Open();
  ::setenv("TOVREL_THEME", "dark", 1);
  // The window is already open in light, so the new colours have to reach it without being loaded
  // again.
  Qz::Instance().Reevaluate();
  ExpectColour(PixelAt(Grab(window), {600, 300}), QColor(0x1C, 0x1C, 0x1E), "background");
  ExpectColour(Property(window, "statusBar", "color").value<QColor>(), QColor(0x2C, 0x2C, 0x2E), "status bar");
  EXPECT_EQ(Property(window, "noticeText", "color").value<QColor>(), QColor(0xFF, 0x70, 0x70));
  SaveScreenshot(window, QStringLiteral("main-dark"));
}

TEST_F(MainWindowTest, TabsFollowTheViewModelAndAClickSelectsOnce) {
  QQuickWindow& window = Open();
  shell_->SetSelectedTab(2);
  EXPECT_EQ(Property(window, "screens", "currentIndex").toInt(), 2);
  EXPECT_TRUE(Find(window, "infoView")->isVisible());
  EXPECT_FALSE(Find(window, "mapView")->isVisible());

  // Counting starts after the first SetSelectedTab, so the 1 expected below belongs to the click
  // alone.
  int changes = 0;
  QObject::connect(shell_.get(), &MainWindowViewModel::SelectedTabChanged, [&] { ++changes; });
  Click(window, *FindAll(window, "tab")[1]);
  EXPECT_EQ(shell_->SelectedTab(), 1);
  EXPECT_EQ(changes, 1);
  shell_->SetSelectedTab(1);
  EXPECT_EQ(changes, 1) << "the same value again emits nothing";
}

// A main window and the corner expected for an 860 x 900 window centred on it. For the 1180 x 800
// row that is (1180 - 860) / 2 = 160 and (800 - 900) / 2 = -50. The 861 x 601 row pins the
// rounding: 1 / 2 gives 0 and -299 / 2 gives -149, where rounding down would give -150.
struct Placement {
  QRect main;
  QPoint expected;
};
// Half the difference of the sizes, truncated toward zero, never clamped.
const Placement kPlacements[] = {{{100, 300, 860, 600}, {100, 150}},
                                 {{0, 0, 1180, 800}, {160, -50}},
                                 {{0, 0, 861, 601}, {0, -149}}};

// The offscreen platform moves a window whose corner lies above or left of
// its frame margin (2) in by that margin; a real window manager has rules
// of its own.
QPoint OffscreenNudge(QPoint corner) {
  // The axes are treated separately: (0, 0) becomes (2, 2), while (160, -50) becomes (160, -48).
  if (corner.x() < 2) corner.rx() += 2;
  if (corner.y() < 2) corner.ry() += 2;
  return corner;
}

TEST(FileConversionPlacement, CentresTheDeclaredSizeOverTheMainWindow) {
  // Checks the arithmetic by itself, without a window or the platform's own moves.
  for (const Placement& row : kPlacements) EXPECT_EQ(FileConversionWindow::PlaceOver(row.main), row.expected);
}

TEST_F(MainWindowTest, TheFileConversionWindowIsCentredOnTheMainWindowWithoutClamping) {
  QQuickWindow& window = Open();
  for (const Placement& row : kPlacements) {
    window.setGeometry(row.main);
    // The new geometry may take effect later, so the size is awaited before the position is read.
    ASSERT_TRUE(WaitFor([&] { return window.size() == row.main.size(); }, 1000)) << "main window sized";
    const QPoint mainAt = OffscreenNudge(row.main.topLeft());
    ASSERT_EQ(window.position(), mainAt);
    main_->OpenFileConversionWindow();
    QQuickWindow* opened = FileConversion();
    ASSERT_NE(opened, nullptr);
    // The platform can move both windows. In the second row the main window lands on (2, 2)
    // instead of (0, 0), which shifts the expected corner from (160, -50) to (162, -48); that y is
    // above the margin too, so the window ends at (162, -46).
    EXPECT_EQ(opened->position(), OffscreenNudge(row.expected + (mainAt - row.main.topLeft())));
    EXPECT_EQ(opened->size(), QSize(860, 900));
    EXPECT_EQ(opened->minimumSize(), QSize(720, 520));
    EXPECT_EQ(opened->transientParent(), nullptr) << "no owner";
    opened->close();
    // Carries out a deletion that close() has put off. The next row needs the old window gone, or
    // its request would meet that window instead of opening a new one at the new place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main_->FileConversionWindowOrNull(), nullptr);
  }
}

TEST_F(MainWindowTest, ASecondRequestActivatesTheOneFileConversionWindow) {
  QQuickWindow& window = Open();
  const int before = WindowService::OpenCount();
  QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_NE(FileConversion(), nullptr) << "Ctrl+Shift+F opens it";
  EXPECT_EQ(Property(*FileConversion(), "heading", "text").toString(), QStringLiteral("ファイル変換"));
  EXPECT_EQ(Property(*FileConversion(), "close", "text").toString(), QStringLiteral("閉じる"));
  QQuickWindow* first = FileConversion();
  Trigger("menuFileConversion");
  EXPECT_EQ(FileConversion(), first);
  // Two requests, by shortcut and by menu, have added one window.
  EXPECT_EQ(WindowService::OpenCount(), before + 1);

  first->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The main window still measures 1180 x 800, so the offsets are 160 and -50 again. The resulting
  // (200, 450) lies clear of the platform's margin and needs no nudge.
  window.setPosition(40, 500);
  ASSERT_TRUE(WaitFor([&] { return window.position() == QPoint(40, 500); }));
  main_->OpenFileConversionWindow();
  ASSERT_NE(FileConversion(), nullptr);
  EXPECT_EQ(FileConversion()->position(), QPoint(40 + 160, 500 - 50)) << "centred anew";
}

TEST_F(MainWindowTest, ClosingSavesTheSettingsOnceAndWithoutAViewModelNothing) {
  QQuickWindow& window = Open();
  // The count is static and runs on through the whole process, so the test compares differences
  // and not absolute numbers.
  const auto before = SettingsStore::SaveCallsForTesting();
  window.close();
  EXPECT_FALSE(window.isVisible()) << "the close is never refused";
  EXPECT_EQ(SettingsStore::SaveCallsForTesting(), before + 1);

  // A save that fails (the settings file's name taken by a folder) does not stop the close.
  std::filesystem::remove(*this / "settings.json");
  std::filesystem::create_directory(*this / "settings.json");
  // Closing has hidden the window but main_ still owns it, so it can be shown and closed a second
  // time. The count below goes up by one more, which means a failed save is counted too.
  window.show();
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(SettingsStore::SaveCallsForTesting(), before + 2);
  EXPECT_TRUE(SettingsStore::LastSaveError().has_value());

  // Replaces main_, so window must not be used from here on. The count is read again after the
  // swap, leaving the close of the bare window as the one thing measured.
  QQuickWindow& bare = Open(false);
  const auto again = SettingsStore::SaveCallsForTesting();
  bare.close();
  EXPECT_EQ(SettingsStore::SaveCallsForTesting(), again);
}

TEST_F(MainWindowTest, MenuCommandsGoToTheApplication) {
  QQuickWindow& window = Open();
  Trigger("menuSettings");
  Trigger("menuMcp");
  Trigger("menuAbout");
  Trigger("menuCli");
  Trigger("winQuitItem");
  QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
  QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
  // Settings open at page 0 and the MCP command at page 5. The second Quit and the last
  // OpenSettings(0) come from the two shortcuts, which must reach the same actions as the menu.
  EXPECT_EQ(actions_.calls, (std::vector<std::string>{"OpenSettings(0)", "OpenSettings(5)", "ShowAbout",
                                                      "RunCliCommandDialog", "Quit", "Quit", "OpenSettings(0)"}));
  EXPECT_EQ(actions_.cliOwner, &window);
}

TEST_F(MainWindowTest, SettingTheViewModelSetsTheCallbacksInOrderAndAnotherObjectLeavesThem) {
  // Opened without a view model so that the hook below can be in place before SetDataContext makes
  // its assignments.
  Open(false);
  shell_ = std::make_unique<MainWindowViewModel>(screens_, timers_.Factory());
  // After each assignment, which of the four are set so far.
  const auto setSoFar = [this] {
    // One letter for each callback, a dash while it is empty: "FB--" means that the first two are
    // set and the last two are not.
    return std::string(shell_->OpenFileConversionWindow ? "F" : "-") + (shell_->BringMainToFront ? "B" : "-") +
           (shell_->OpenFileListWindow ? "L" : "-") + (shell_->OpenHeatmapWindow ? "H" : "-");
  };
  std::vector<std::string> steps;
  main_->AfterCallbackSetForTesting = [&] { steps.push_back(setSoFar()); };
  main_->SetDataContext(shell_.get());
  EXPECT_EQ(steps, (std::vector<std::string>{"F---", "FB--", "FBL-", "FBLH"}));

  steps.clear();
  QObject other;
  // An object of another type has to pass without touching the callbacks, which still belong to
  // shell_ and still lead to this window.
  main_->SetDataContext(&other);
  EXPECT_TRUE(steps.empty()) << "nothing is set for another object";
  EXPECT_EQ(setSoFar(), "FBLH") << "left as they were";
  // The hook refers to locals of this test, so it is taken off before they go out of scope.
  main_->AfterCallbackSetForTesting = nullptr;
  // Drops what building and joining the view model may have logged, so that an entry found later
  // must come from the menu.
  screens_.log.clear();
  main_->OpenFileConversionWindow();
  Trigger("menuFileConversion");
  EXPECT_EQ(FileConversion(), nullptr) << "nothing without the shell view model";
  EXPECT_TRUE(screens_.log.empty()) << "the menu reaches no screen";

  const int before = WindowService::OpenCount();
  // The callback works although the window now has another data context, and the window it opens
  // is owned by the main window.
  shell_->OpenHeatmapWindow(HeatmapItem{"地殻変動", "datum_jgd2011_yn0.png", "", ""});
  EXPECT_EQ(WindowService::OpenCount(), before + 1) << "one window";
  QQuickWindow* heatmap = WindowTitled(QStringLiteral("地殻変動"));
  ASSERT_NE(heatmap, nullptr);
  EXPECT_EQ(heatmap->transientParent(), &main_->Window());
}

TEST_F(MainWindowTest, EachHandedOverListOpensAWindowOfItsOwnOwnedByTheMainWindow) {
  QQuickWindow& window = Open();
  const int before = WindowService::OpenCount();
  for (const char* title : {"check の結果", "acrs audit の結果"}) {
    // The callback takes over the view model through the unique_ptr. Unlike the file conversion
    // window, a second request adds a second window.
    shell_->OpenFileListWindow(
        std::make_unique<TovcFileListViewModel>(QString::fromUtf8(title), std::vector<formats::JsonNode>{},
                                                [](const std::string&) {}, D()));
  }
  EXPECT_EQ(WindowService::OpenCount(), before + 2);
  for (const char* title : {"check の結果", "acrs audit の結果"}) {
    QQuickWindow* list = WindowTitled(QString::fromUtf8(title));
    ASSERT_NE(list, nullptr) << title;
    EXPECT_EQ(list->transientParent(), &window) << title;
    EXPECT_EQ(list->modality(), Qt::NonModal) << title;
  }
  // Deleted while shown (its base destructor then hides it).
  main_.reset();
  // The pointers found above may be dangling by now, so the window is looked up again by its
  // title.
  EXPECT_EQ(WindowTitled(QStringLiteral("check の結果")), nullptr) << "closed with the main window";
  EXPECT_EQ(WindowService::OpenCount(), before);
}

TEST_F(MainWindowTest, EachScreenViewShowsItsNameOverItsViewModel) {
  QQuickWindow& window = Open();
  const struct {
    const char* view;
    QObject* model;
    const char* name;
  } views[] = {{"mapView", shell_->Map().ViewModel(), "地図"},
               {"conversionView", shell_->Conversion().ViewModel(), "変換"},
               {"infoView", shell_->Info().ViewModel(), "情報"},
               {"settingsView", shell_->SettingsVm().ViewModel(), "設定"}};
  for (int tab = 0; tab < 4; ++tab) {
    shell_->SetSelectedTab(tab);
    QQuickItem* view = Find(window, views[tab].view);
    ASSERT_NE(view, nullptr);
    // Compares addresses: the view must hold the very view model of its screen and not an equal
    // one.
    EXPECT_EQ(view->property("model").value<QObject*>(), views[tab].model) << views[tab].view;
    // The views share the object name "screenName", so the search starts at the view and not at
    // the window.
    const QQuickItem* name = view->findChild<QQuickItem*>(QStringLiteral("screenName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->property("text").toString(), QString::fromUtf8(views[tab].name));
  }
}

TEST_F(MainWindowTest, OpenTheSaveFolderRevealsTheDataFolder) {
  // Put in place before the command is triggered, so that it is there to record the run.
  const FakeOpener opener;
  Open();
  Trigger("menuRevealData");
  ASSERT_TRUE(WaitFor([&] { return opener.Ran(); }, 60000));
  // The whole recorded text is compared, so the folder has to be the one argument.
  EXPECT_EQ(opener.Arguments(), D() + "\n");
}

TEST_F(MainWindowTest, BringMainToFrontShowsAHiddenWindowAgain) {
  QQuickWindow& window = Open();
  window.hide();
  // Calls the callback that SetDataContext placed in the view model, as the shell would.
  shell_->BringMainToFront();
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace desktop::testing

namespace desktop::testing {
namespace {

// Runs Select through a table of the page asked for and the page expected afterwards. Page 4 is
// refused although 5 exists, as are -1 and 6, and a refusal keeps the current page. Of the seven
// calls three change the page, to 5, 2 and 0; the repeated 2 emits nothing.
TEST(SettingsWindowTest, SelectTakesOnlyThePagesThatExist) {
  QObject model;
  SettingsWindow& view = SettingsWindow::Open(nullptr, new SettingsWindow(&model));
  QQuickWindow* window = WindowTitled(QStringLiteral("設定"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(view.ViewModel(), &model);
  int changes = 0;
  QObject::connect(&view, &SettingsWindow::PageChanged, [&] { ++changes; });
  const struct {
    int asked;
    int page;
  } table[] = {{5, 5}, {4, 5}, {-1, 5}, {6, 5}, {2, 2}, {2, 2}, {0, 0}};
  for (const auto& row : table) {
    view.Select(row.asked);
    EXPECT_EQ(view.Page(), row.page) << "Select(" << row.asked << ")";
  }
  EXPECT_EQ(changes, 3);
  // A plain TEST has no TearDown, so the window is closed here, while the model it was given is
  // still alive.
  CloseAll();
}

}  // namespace
}  // namespace desktop::testing
