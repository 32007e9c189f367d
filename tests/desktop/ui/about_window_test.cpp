/*
 * Opens the About window for a chosen version, build stamp and approval, then checks its texts,
 * its size and what its buttons and link do. The window is found by its title among the visible
 * ones, so a null search result means that it has closed. Texts and buttons are reached by
 * objectName through the shared helpers.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <string>

#include "desktop/support/FakeOpener.h"
#include "desktop/ui/AboutWindow.h"
#include "desktop/ui/Harness.h"

namespace desktop::testing {
namespace {

class AboutWindowTest : public ::testing::Test {
 protected:
  // A window left open would be found by title in the next test.
  void TearDown() override { CloseAll(); }

  // The view is created without an owner window and is not deleted here. The reference lets a test
  // set the OpenSettings callback after the window is up.
  AboutWindow& Open(const std::string& version, const std::string& stamp, bool approved) {
    AboutWindow& view = AboutWindow::Open(nullptr, new AboutWindow(version, stamp, approved));
    WaitExposed(Window());
    return view;
  }
  // This name hides the item lookup of the same name inside the fixture, which is why the tests
  // call that one as desktop::testing::Find.
  static QQuickWindow* Find() { return WindowTitled(QStringLiteral("Tovrel について")); }
  static QQuickWindow& Window() {
    QQuickWindow* window = Find();
    // Throwing ends the test here, where a null window could not be used any further.
    if (window == nullptr) throw std::runtime_error("no About window");
    return *window;
  }
  static QString TextOf(const char* name) { return Property(Window(), name, "text").toString(); }
};

TEST_F(AboutWindowTest, ContentScreenshotShowsNameVersionDescriptionAndBuildLine) {
  // The version is split in three: 3.1.0 goes to the version line, and beta.2 with the last eight
  // characters of the part after "+", 89abcdef, to the edition line. The stamp appears as the
  // build number.
  Open("3.1.0-beta.2+0123456789abcdef", "1.2.3.4", false);
  QQuickWindow& window = Window();
  EXPECT_EQ(TextOf("appName"), QStringLiteral("Tovrel"));
  const QFont name = Property(window, "appName", "font").value<QFont>();
  EXPECT_EQ(name.pixelSize(), 26);
  EXPECT_EQ(name.weight(), QFont::Bold);
  EXPECT_EQ(TextOf("versionLine"), QStringLiteral("Version 3.1.0  (build 1.2.3.4)"));
  EXPECT_EQ(TextOf("description"),
            QStringLiteral("日本の測地系（東京測地系〜JGD2024・地震時／セミダイナミック／定常時の補正）を変換するデスクトップ版。"));
  EXPECT_EQ(TextOf("editionLine"), QStringLiteral("commit: beta.2・89abcdef／承認番号: なし（配布不可）"));
  EXPECT_EQ(TextOf("link"), QStringLiteral("国土地理院"));
  EXPECT_EQ(window.width(), 440);
  EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the window is not resizable";
  EXPECT_EQ(window.maximumSize(), window.size());
  const QQuickItem* close = desktop::testing::Find(window, "close");
  // The button's lower edge plus a margin of 24 must lie within the window; the extra pixel allows
  // for rounding.
  EXPECT_LE(close->mapToScene({0, close->height()}).y() + 24, window.height() + 1) << "the content fits";
  SaveScreenshot(window, QStringLiteral("about"));
}

// An empty stamp drops the build part, and a version without suffixes drops the commit part.
TEST_F(AboutWindowTest, AnApprovedReleaseSaysSo) {
  Open("3.0.3", "", true);
  EXPECT_EQ(TextOf("versionLine"), QStringLiteral("Version 3.0.3"));
  EXPECT_EQ(TextOf("editionLine"), QStringLiteral("承認番号: あり"));
}

TEST_F(AboutWindowTest, TheLinkIsFixed) {
  const AboutWindow view("3.0.3", "", true);
  ASSERT_EQ(view.Links().size(), 1u);
  EXPECT_EQ(view.Links()[0], (AboutLink{QStringLiteral("国土地理院"), QStringLiteral("https://www.gsi.go.jp/")}));
}

TEST_F(AboutWindowTest, SettingsClosesTheWindowBeforeItsCallback) {
  AboutWindow& view = Open("3.0.3", "", true);
  bool called = false;
  bool closedFirst = false;
  // The callback looks for the window itself, as a check after the click could not tell which came
  // first. The separate flag shows a callback that never ran.
  view.OpenSettings = [&] {
    called = true;
    closedFirst = Find() == nullptr;
  };
  Click(Window(), *desktop::testing::Find(Window(), "settings"));
  EXPECT_TRUE(called);
  EXPECT_TRUE(closedFirst);
}

TEST_F(AboutWindowTest, SettingsWithoutACallbackOnlyCloses) {
  Open("3.0.3", "", true);
  Click(Window(), *desktop::testing::Find(Window(), "settings"));
  EXPECT_EQ(Find(), nullptr);
}

TEST_F(AboutWindowTest, CloseAndEscapeClose) {
  Open("3.0.3", "", true);
  Click(Window(), *desktop::testing::Find(Window(), "close"));
  EXPECT_EQ(Find(), nullptr);

  Open("3.0.3", "", true);
  QQuickWindow& window = Window();
  // Key events need an active window, so activation is awaited before Escape is sent.
  window.requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([] { return Find() == nullptr; }));
}

TEST_F(AboutWindowTest, PressingTheLinkOpensItsAddress) {
  const FakeOpener opener;
  Open("3.0.3", "", true);
  QQuickWindow& window = Window();
  const QQuickItem* link = desktop::testing::Find(window, "link");
  // The right button is used on purpose here: the link must open without a left click.
  QTest::mousePress(&window, Qt::RightButton, Qt::NoModifier, CentreOf(*link));
  QTest::mouseRelease(&window, Qt::RightButton, Qt::NoModifier, CentreOf(*link));
  EXPECT_TRUE(WaitFor([&] { return opener.Ran(); }));
  EXPECT_EQ(opener.Arguments(), "https://www.gsi.go.jp/\n");
  EXPECT_TRUE(window.isVisible()) << "the window stays open";
}

}  // namespace
}  // namespace desktop::testing
