#pragma once
// Helpers of the desktop interface tests: windows over fake view models,
// items found by objectName, input through QTest, pixels of the rendered
// window, and screenshots when TOVC_SCREENSHOT_DIR is set. The test program
// runs one QApplication (offscreen, software rendering unless told
// otherwise) and fails the running test on any QML warning.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <string>

namespace desktop::testing {

// Processes events until the predicate holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 5000);

// Waits until the window is exposed and has rendered a frame.
void WaitExposed(QQuickWindow& window);

// Loads a QML file of the test folder ("SwatchPage.qml") as a window over
// the view model.
QQuickWindow& LoadTestWindow(const QString& file, QObject* view = nullptr);
// Loads QML text as a window.
QQuickWindow& LoadQml(const QByteArray& qml, QObject* view = nullptr);
QQuickWindow& LoadQml(const QByteArray& qml, QObject* view, const QUrl& url);

// The visible window of that title (the last opened); null when none.
QQuickWindow* WindowTitled(const QString& title);

// The item of that objectName under the window's content; fails the test
// (and returns null) when there is none.
QQuickItem* Find(QQuickWindow& window, const QString& name);
// Every visible item of that objectName.
QList<QQuickItem*> FindAll(QQuickWindow& window, const QString& name);
QVariant Property(QQuickWindow& window, const QString& name, const char* property);

// The centre (or a point) of the item in window coordinates.
QPoint CentreOf(const QQuickItem& item);
QPoint PointIn(const QQuickItem& item, qreal x, qreal y);
void Click(QQuickWindow& window, const QQuickItem& item);
void Hover(QQuickWindow& window, const QQuickItem& item);
// Types Latin-1 text into the focused item.
void Type(QQuickWindow& window, const QString& text);

// The rendered window.
QImage Grab(QQuickWindow& window);
// The pixel of the grab at a window point, or at a point of the item.
QColor PixelAt(const QImage& grab, QPoint point);
// Fails when a channel differs by more than 2.
void ExpectColour(const QColor& actual, const QColor& expected, const std::string& what);

// Saves the grab as $TOVC_SCREENSHOT_DIR/<name>.png when the variable is set.
void SaveScreenshot(QQuickWindow& window, const QString& name);

// Closes every window still open and lets them go.
void CloseAll();

// A window of its own to serve as owner of dialogs.
QQuickWindow& OwnerWindow();

// The colour a colour of some alpha gives over an opaque background.
QColor Over(const QColor& top, const QColor& below);

}  // namespace desktop::testing
