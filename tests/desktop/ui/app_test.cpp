#include "desktop/App.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <stdexcept>
#include <string>

#include "desktop/CrashLog.h"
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
    places.push_back(text.substr(at + 8, text.find('\n', at) - at - 8));
  }
  return places;
}

class UiFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CrashLog::ResetForTesting();
    CrashLog::Install(folder_.Path(), "Tovrel", "3.0.3（ビルド ）");
    CrashLog::WatchUi(*QCoreApplication::instance());
  }
  void TearDown() override { CrashLog::ResetForTesting(); }

  // The program's run over a loop in which a posted handler throws.
  static int RunWithAThrowingHandler() {
    return CrashLog::Run([] {
      QTimer::singleShot(0, [] { throw std::runtime_error("壊れた手続き"); });
      // Ends the loop when the failure did not.
      QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
      const int code = QApplication::exec();
      if (const std::exception_ptr failure = CrashLog::TakeUiFailure())
        std::rethrow_exception(failure);
      return code;
    });
  }
  std::string CrashText() const { return ReadBytes(folder_ / "crash.log"); }

  ScratchFolder folder_;
};

TEST_F(UiFailureTest, WhileRunningTheLoopEndsAndTheRunRethrows) {
  EXPECT_THROW(RunWithAThrowingHandler(), std::runtime_error);
  const std::string text = CrashText();
  EXPECT_EQ(Places(text), (std::vector<std::string>{"画面のスレッド", "画面の起動・実行中"}))
      << text;
  EXPECT_NE(text.find("壊れた手続き"), std::string::npos);
}

TEST_F(UiFailureTest, WhileExitingItIsRecordedAndTheLoopGoesOn) {
  CrashLog::SetExiting();
  EXPECT_EQ(RunWithAThrowingHandler(), 0);
  EXPECT_EQ(Places(CrashText()), std::vector<std::string>{"画面のスレッド（終了の処理）"});
}

class AppTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseAll(); }
};

TEST_F(AppTest, SettingsWithoutAMainWindowStandAlone) {
  App app({});
  ASSERT_EQ(App::MainWindowOrNull(), nullptr);
  app.OpenSettings(2);
  QQuickWindow* window = WindowTitled(QStringLiteral("設定"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->modality(), Qt::NonModal);
  EXPECT_EQ(window->transientParent(), nullptr);
}

TEST_F(AppTest, BringToFrontShowsAndRestores) {
  QQuickWindow& window = LoadQml("import QtQuick\nWindow { width: 100; height: 80; title: \"w\" }");
  window.hide();
  window.setWindowStates(Qt::WindowMinimized);
  App::BringToFront(&window);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized);
  EXPECT_FALSE(window.flags() & Qt::WindowStaysOnTopHint) << "lifted once, not kept on top";
  App::BringToFront(nullptr);
}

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
