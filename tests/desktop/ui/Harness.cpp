/*
 * Opens QML text as real windows, finds items by objectName, sends them input and reads the drawn
 * pixels. The loaders end in one LoadQml overload that waits for exposure, so input and grabs can
 * follow at once. Lookups walk the visual tree from the window's content, and an item's position
 * becomes a window point for the mouse helpers. CloseAll ends a test by closing the visible
 * windows and running pending deletions.
 */
#include "desktop/ui/Harness.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "desktop/ui/WindowService.h"

namespace desktop::testing {

// The predicate is asked before the deadline, so a condition that already holds succeeds even with
// 0 ms. A predicate that never holds turns the call into a pause of the given length.
bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Keeps the loop from spinning when no events are waiting.
    QTest::qWait(5);
  }
  return true;
}

// The assertion returns from this function only; the caller goes on with the failure recorded.
void WaitExposed(QQuickWindow& window) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << "the window was never exposed";
}

QQuickWindow& LoadTestWindow(const QString& file, QObject* view) {
  const QString path = QStringLiteral(TOVC_DESKTOP_UI_TEST_DIR "/") + file;
  QFile source(path);
  if (!source.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  // Passing the file's own URL lets relative references in the QML resolve against the test
  // folder.
  return LoadQml(source.readAll(), view, QUrl::fromLocalFile(path));
}

QQuickWindow& LoadQml(const QByteArray& qml, QObject* view) {
  return LoadQml(qml, view, QUrl(QStringLiteral("file:///test/Inline.qml")));
}

QQuickWindow& LoadQml(const QByteArray& qml, QObject* view, const QUrl& url) {
  QQuickWindow& window = WindowService::OpenText(qml, url, view, {});
  WaitExposed(window);
  return window;
}

QQuickWindow* WindowTitled(const QString& title) {
  QQuickWindow* found = nullptr;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    // The search does not stop at a match, so the later window in Qt's list wins. Hidden windows
    // are skipped, which makes a closed window count as gone even before it is deleted.
    if (window->isVisible() && window->title() == title) found = qobject_cast<QQuickWindow*>(window);
  }
  return found;
}

namespace {

// Depth first, with a parent ahead of its children; Find returns the first item in this order.
void Collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
  if (item->objectName() == name) found.append(item);
  for (QQuickItem* child : item->childItems()) Collect(child, name, found);
}

}  // namespace

QList<QQuickItem*> FindAll(QQuickWindow& window, const QString& name) {
  QList<QQuickItem*> found;
  Collect(window.contentItem(), name, found);
  QList<QQuickItem*> visible;
  for (QQuickItem* item : found) {
    // isVisible is also false when an ancestor is hidden, so items on a hidden page drop out.
    if (item->isVisible()) visible.append(item);
  }
  return visible;
}

// Unlike FindAll, this also returns hidden items. The recorded failure does not stop the test, so
// a caller that dereferences the result must be sure that the item exists.
QQuickItem* Find(QQuickWindow& window, const QString& name) {
  QList<QQuickItem*> found;
  Collect(window.contentItem(), name, found);
  if (found.isEmpty()) {
    ADD_FAILURE() << "no item named " << name.toStdString();
    return nullptr;
  }
  return found.front();
}

QVariant Property(QQuickWindow& window, const QString& name, const char* property) {
  QQuickItem* item = Find(window, name);
  return item == nullptr ? QVariant() : item->property(property);
}

// Rounds to whole pixels: an item 41 wide at scene x 0 has its centre at 20.5, which becomes 21.
QPoint PointIn(const QQuickItem& item, qreal x, qreal y) { return item.mapToScene(QPointF(x, y)).toPoint(); }
QPoint CentreOf(const QQuickItem& item) { return PointIn(item, item.width() / 2, item.height() / 2); }

void Click(QQuickWindow& window, const QQuickItem& item) {
  // The click goes to the window at that point, so an item lying on top would receive it instead.
  QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, CentreOf(item));
}

void Hover(QQuickWindow& window, const QQuickItem& item) {
  QTest::mouseMove(&window, CentreOf(item));
  QCoreApplication::processEvents();
}

void Type(QQuickWindow& window, const QString& text) {
  // A character outside Latin-1 turns into 0, so Japanese text cannot be typed this way.
  for (const QChar c : text) QTest::keyClick(&window, c.toLatin1());
}

QImage Grab(QQuickWindow& window) {
  // Let pending changes reach the scene before it is drawn.
  QCoreApplication::processEvents();
  return window.grabWindow();
}

QColor PixelAt(const QImage& grab, QPoint point) {
  const qreal ratio = grab.devicePixelRatio();
  // Points are logical and the image is in device pixels: at ratio 1.5 the point (5, 10) reads
  // pixel (7, 15), with the fraction cut off.
  return grab.pixelColor(static_cast<int>(point.x() * ratio), static_cast<int>(point.y() * ratio));
}

void ExpectColour(const QColor& actual, const QColor& expected, const std::string& what) {
  // Alpha is not compared. Against 0x11, a channel of 0x13 passes and 0x14 fails.
  const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
  EXPECT_TRUE(near(actual.red(), expected.red()) && near(actual.green(), expected.green()) &&
              near(actual.blue(), expected.blue()))
      << what << ": " << actual.name(QColor::HexRgb).toStdString() << " instead of "
      << expected.name(QColor::HexRgb).toStdString();
}

void SaveScreenshot(QQuickWindow& window, const QString& name) {
  const QByteArray folder = qgetenv("TOVC_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(folder));
  const QString path = QString::fromLocal8Bit(folder) + QStringLiteral("/") + name + QStringLiteral(".png");
  EXPECT_TRUE(Grab(window).save(path)) << "cannot save " << path.toStdString();
}

void CloseAll() {
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->isVisible()) window->close();
  }
  // processEvents does not carry out deferred deletions, so they are sent explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

QQuickWindow& OwnerWindow() {
  QQuickWindow& window = LoadQml(R"(import QtQuick
import Tovrel
Window { width: 900; height: 700; visible: true; color: Qz.QzGroupedBackground }
)");
  return window;
}

// The result is opaque and the alpha of the lower colour is ignored. Black at alpha 128 over white
// gives 127 in each channel, from (1 - 128/255) * 255.
QColor Over(const QColor& top, const QColor& below) {
  const double a = top.alphaF();
  const auto mix = [a](int t, int b) { return static_cast<int>(std::lround(a * t + (1 - a) * b)); };
  return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue()));
}

}  // namespace desktop::testing
