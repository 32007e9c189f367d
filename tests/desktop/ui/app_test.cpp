/*
 * Checks what happens to exceptions thrown in the event loop, how the application's windows relate
 * to each other, and how the hand-over path is found among the arguments. The failure tests run a
 * real event loop and then read the places named in crash.log. The window tests write a settings
 * file first and build the shell over fake screens and timers, so that a value shows whether it
 * came from the file or from the defaults. Crash log state belongs to the whole process and is
 * reset around each failure test.
 */
#include "desktop/shell/App.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <stdexcept>
#include <string>

#include "desktop/core/AppSettings.h"
#include "desktop/core/CrashLog.h"
#include "desktop/settings/SettingsViewModel.h"
#include "desktop/settings/SettingsWindow.h"
#include "desktop/shell/MainWindow.h"
#include "desktop/shell/MainWindowViewModel.h"
#include "desktop/support/DesktopFolder.h"
#include "desktop/support/FakeScreens.h"
#include "desktop/support/FakeTimers.h"
#include "desktop/ui/AboutWindow.h"
#include "desktop/ui/Harness.h"
#include "support/scratch_folder.h"

namespace desktop::testing {
namespace {

using support::testing::ReadBytes;
using support::testing::ScratchFolder;

// The places of the crash log's entries, in order.
std::vector<std::string> Places(const std::string& text) {
  std::vector<std::string> places;
  for (std::size_t at = text.find("場所: "); at != std::string::npos;
       at = text.find("場所: ", at + 1)) {
    // The label takes 8 bytes in UTF-8: three for each of the two characters, one for the colon
    // and one for the space. The rest up to the line break is the place; without a line break the
    // text runs to the end.
    places.push_back(text.substr(at + 8, text.find('\n', at) - at - 8));
  }
  return places;
}

class UiFailureTest : public ::testing::Test {
 protected:
  // State left by an earlier test is dropped before the log is pointed at this test's folder. The
  // application object must already exist, since it is dereferenced.
  void SetUp() override {
    CrashLog::ResetForTesting();
    CrashLog::Install(folder_.Path(), "Tovrel", "3.0.3（ビルド ）");
    CrashLog::WatchUi(*QCoreApplication::instance());
  }
  void TearDown() override { CrashLog::ResetForTesting(); }

  // The program's run over a loop in which a posted handler throws.
  static int RunWithAThrowingHandler() {
    // The throwing timer fires first. If that failure ends the loop, exec returns early; otherwise
    // the second timer ends it with code 0 after 50 ms.
    return CrashLog::Run([] {
      QTimer::singleShot(0, [] { throw std::runtime_error("壊れた手続き"); });
      // Ends the loop when the failure did not.
      QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
      const int code = QApplication::exec();
      // An exception is not carried out through Qt's event loop, so it is picked up after exec
      // returns. Rethrowing it inside the lambda lets CrashLog::Run see it as well.
      if (const std::exception_ptr failure = CrashLog::TakeUiFailure())
        std::rethrow_exception(failure);
      return code;
    });
  }
  std::string CrashText() const { return ReadBytes(folder_ / "crash.log"); }

  ScratchFolder folder_;
};

// One failure gives two entries: the first from the handler on the interface thread, the second
// from the run that the exception leaves.
TEST_F(UiFailureTest, WhileRunningTheLoopEndsAndTheRunRethrows) {
  EXPECT_THROW(RunWithAThrowingHandler(), std::runtime_error);
  const std::string text = CrashText();
  EXPECT_EQ(Places(text), (std::vector<std::string>{"画面のスレッド", "画面の起動・実行中"}))
      << text;
  EXPECT_NE(text.find("壊れた手続き"), std::string::npos);
}

TEST_F(UiFailureTest, AfterAShutDownRequestItIsRecordedAndTheLoopGoesOn) {
  // The temporary App is gone before the loop starts, so the request must outlast it. The 0
  // expected below comes from the 50 ms timer, which shows that the loop survived the exception.
  App({}).Quit();
  EXPECT_EQ(RunWithAThrowingHandler(), 0);
  EXPECT_EQ(Places(CrashText()), std::vector<std::string>{"画面のスレッド（終了の処理）"});
}

// The application's windows over a private settings folder whose saved
// settings differ from the defaults.
class AppTest : public DesktopFolder {
 protected:
  // The base class goes first because the file is written into its folder. The file must be there
  // before a shell reads it; its 5 differs from the default of 8.
  void SetUp() override {
    DesktopFolder::SetUp();
    support::testing::WriteBytes(*this / "settings.json", R"({"LatLonDecimals": 5})");
  }
  void TearDown() override {
    // The windows go first, while the folder and the fakes behind the shell are still in place.
    CloseAll();
    DesktopFolder::TearDown();
  }

  // The view object that the window took over.
  template <class View>
  static View* ViewOf(QQuickWindow* window) {
    // Only direct children are searched, as the window is the parent of its view. A null window
    // gives null.
    return window != nullptr ? window->findChild<View*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  }
  static int LatLonDecimalsOf(const SettingsWindow& view) {
    auto* vm = qobject_cast<SettingsViewModel*>(view.ViewModel());
    // -1 matches neither the saved 5 nor the default 8, so a view model of another type fails the
    // comparison.
    if (vm == nullptr) return -1;
    return vm->property("Settings").value<QObject*>()->property("LatLonDecimals").toInt();
  }
  void ShowMainWindow(App& app) {
    app.ShowMainWindow(std::make_unique<MainWindowViewModel>(screens_, timers_.Factory()));
    // A failed assertion leaves only this helper, so the test that called it would still go on.
    ASSERT_NE(App::MainWindowOrNull(), nullptr);
    WaitExposed(App::MainWindowOrNull()->Window());
  }

  FakeScreens screens_;
  FakeTimers timers_;
};

// Without a main window there is no shell to take settings from, so the window has no owner,
// blocks nothing and shows 8 decimals although the file says 5.
TEST_F(AppTest, SettingsWithoutAMainWindowStandAloneOverDefaults) {
  App app({});
  ASSERT_EQ(App::MainWindowOrNull(), nullptr);
  app.OpenSettings(2);
  QQuickWindow* window = WindowTitled(QStringLiteral("設定"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->modality(), Qt::NonModal);
  EXPECT_EQ(window->transientParent(), nullptr);
  const auto* view = ViewOf<SettingsWindow>(window);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Page(), 2);
  EXPECT_EQ(LatLonDecimalsOf(*view), 8) << "the defaults, not the saved settings";
}

TEST_F(AppTest, SettingsAndAboutAreModalOverTheMainWindow) {
  App app({});
  ShowMainWindow(app);
  QQuickWindow& main = App::MainWindowOrNull()->Window();
  auto* shell = qobject_cast<MainWindowViewModel*>(App::MainWindowOrNull()->DataContext());
  ASSERT_NE(shell, nullptr);
  ASSERT_EQ(shell->Settings().LatLonDecimals(), 5) << "the saved settings were read";

  app.OpenSettings(3);
  QQuickWindow* settings = WindowTitled(QStringLiteral("設定"));
  ASSERT_NE(settings, nullptr);
  EXPECT_NE(settings->modality(), Qt::NonModal);
  EXPECT_EQ(settings->transientParent(), &main);
  const auto* view = ViewOf<SettingsWindow>(settings);
  ASSERT_NE(view, nullptr);
  // The pointers are compared, not the values: the window must work on the shell's own object, not
  // on a copy with equal settings.
  EXPECT_EQ(view->ViewModel(), shell->SettingsVm().ViewModel()) << "the shell's own settings screen";
  EXPECT_EQ(view->Page(), 3);
  settings->close();
  // The same title is searched again further down, so the old window has to be gone by then.
  ASSERT_TRUE(WaitFor([] { return WindowTitled(QStringLiteral("設定")) == nullptr; }));

  app.ShowAbout();
  QQuickWindow* about = WindowTitled(QStringLiteral("Tovrel について"));
  ASSERT_NE(about, nullptr);
  EXPECT_NE(about->modality(), Qt::NonModal);
  EXPECT_EQ(about->transientParent(), &main);
  auto* aboutView = ViewOf<AboutWindow>(about);
  ASSERT_NE(aboutView, nullptr);
  // "設定…": the About window goes, the settings come at the first page.
  QMetaObject::invokeMethod(aboutView, "OnSettings");
  ASSERT_TRUE(WaitFor([] { return WindowTitled(QStringLiteral("Tovrel について")) == nullptr; }));
  // Searched afresh, as the earlier pointer belongs to the window that was closed. The page
  // expected is 0, although that window stood at page 3.
  settings = WindowTitled(QStringLiteral("設定"));
  ASSERT_NE(settings, nullptr);
  EXPECT_NE(settings->modality(), Qt::NonModal);
  EXPECT_EQ(settings->transientParent(), &main);
  view = ViewOf<SettingsWindow>(settings);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Page(), 0);
  EXPECT_EQ(view->ViewModel(), shell->SettingsVm().ViewModel());
}

TEST_F(AppTest, BringToFrontShowsAndRestoresTheMainWindow) {
  App app({});
  ShowMainWindow(app);
  QQuickWindow& main = App::MainWindowOrNull()->Window();
  // Hidden and minimised at once, so showing the window alone would not be enough.
  main.hide();
  main.setWindowStates(Qt::WindowMinimized);
  ASSERT_FALSE(main.isVisible());
  App::BringToFront(&main);
  EXPECT_TRUE(main.isVisible());
  EXPECT_EQ(main.windowStates(), Qt::WindowNoState) << "normal: neither minimised nor anything else";
  EXPECT_FALSE(main.flags() & Qt::WindowStaysOnTopHint) << "lifted once, not kept on top";
  // Nothing is compared here: a null window must simply be accepted.
  App::BringToFront(nullptr);
}

TEST_F(AppTest, AChannelRequestRaisesTheMainWindowThenReadsItsPath) {
  App app({});
  ShowMainWindow(app);
  QQuickWindow& main = App::MainWindowOrNull()->Window();
  const auto handoverLines = [&] {
    return LinesStartingWith("[WARN] tovc -open").size() + LinesStartingWith("[INFO] tovc -open").size();
  };
  main.hide();
  main.setWindowStates(Qt::WindowMinimized);
  app.OnChannelRequest(std::nullopt);
  EXPECT_TRUE(main.isVisible());
  EXPECT_EQ(main.windowStates(), Qt::WindowNoState);
  // The predicate never holds, so this is a pause of 100 ms that gives a late reading time to
  // reach the log. The result is of no interest.
  WaitFor([] { return false; }, 100);
  EXPECT_EQ(handoverLines(), 0u) << "an empty line reads nothing";

  main.setWindowStates(Qt::WindowMinimized);
  // The file is never written; the refusal is expected all the same, and directly after the call,
  // without waiting.
  const std::string notHandoff = *this / "tovc-open-0123456789abcdef.json";
  app.OnChannelRequest(notHandoff);
  EXPECT_EQ(main.windowStates(), Qt::WindowNoState);
  const std::string refused = "[WARN] tovc -open の引き渡しではないので読みません（消しません）: " + notHandoff;
  // The prefix is the whole expected line, so equality means one such line with nothing after it.
  EXPECT_EQ(LinesStartingWith(refused), std::vector<std::string>{refused}) << "the path goes to the reading";
}

// The option counts only in this exact spelling with the path as the next argument. As the last
// argument it gives no path, and of two the first wins.
TEST(AppArgumentsTest, TheFirstTovcOpenWithAPath) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> path;
  } cases[] = {
      {{}, std::nullopt},
      {{"--tovc-open"}, std::nullopt},
      {{"x", "--tovc-open", "/t/a.json"}, "/t/a.json"},
      {{"--tovc-open", "/t/a.json", "--tovc-open", "/t/b.json"}, "/t/a.json"},
      {{"--TOVC-OPEN", "/t/a.json"}, std::nullopt},
      {{"--tovc-open=/t/a.json"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(App::TovcOpenArgument(c.args), c.path);
}

}  // namespace
}  // namespace desktop::testing
