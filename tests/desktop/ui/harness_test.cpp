/*
 * Tries the QML test helpers on small inline windows: a QML warning has to surface as a nonfatal
 * failure, items are found by object name and sampled from a grab, and a closed window leaves the
 * open count.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "desktop/ui/Harness.h"
#include "desktop/ui/WindowService.h"

namespace desktop::testing {
namespace {

class HarnessTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseAll(); }
};

TEST_F(HarnessTest, AQmlWarningFailsTheTestWithTheWarning) {
  EXPECT_NONFATAL_FAILURE(LoadQml(R"(import QtQuick
Window { visible: true; width: 100; height: 100; title: undefinedName })"),
                          "undefinedName is not defined");
}

TEST_F(HarnessTest, ItemsAreFoundReadAndSampled) {
  QQuickWindow& window = LoadQml(R"(import QtQuick
Window {
    visible: true; width: 200; height: 100; color: "#102030"
    Rectangle { objectName: "box"; x: 100; width: 100; height: 100; color: "#405060" }
})");
  EXPECT_EQ(Property(window, "box", "width").toInt(), 100);
  const QImage grab = Grab(window);
  // The box starts at x 100, so (50, 50) is bare window, while the box's centre falls at (150,
  // 50).
  ExpectColour(PixelAt(grab, {50, 50}), QColor(0x10, 0x20, 0x30), "window");
  ExpectColour(PixelAt(grab, CentreOf(*Find(window, "box"))), QColor(0x40, 0x50, 0x60), "box");
}

TEST_F(HarnessTest, AClosedWindowIsForgotten) {
  const int before = WindowService::OpenCount();
  QQuickWindow& window = LoadQml(R"(import QtQuick
Window { visible: true; width: 100; height: 100 })");
  EXPECT_EQ(WindowService::OpenCount(), before + 1);
  // Turns null once the window is destroyed, so the wait also covers a deletion that comes after
  // close() returns.
  QPointer<QQuickWindow> watched(&window);
  window.close();
  EXPECT_TRUE(WaitFor([&] { return watched.isNull(); }));
  EXPECT_EQ(WindowService::OpenCount(), before);
}

}  // namespace
}  // namespace desktop::testing
