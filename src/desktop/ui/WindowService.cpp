/*
 * Creates windows from QML components and looks after them until they close. Both ways of opening
 * end in Show, which builds the object, hands it the context and the view, places it and shows it.
 * From then on visibility drives its end: the first time it is hidden, it leaves the count, its
 * callback runs and its deletion is queued. The count and the engine are shared without a lock, so
 * calls belong on the GUI thread.
 */
#include "desktop/ui/WindowService.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#include <stdexcept>

namespace desktop {

namespace {

int openWindows = 0;

QQuickWindow& Show(QQmlComponent& component, QObject* view, const WindowOptions& options) {
  if (component.isError()) {
    throw std::logic_error("QML component failed: " + component.errorString().toStdString());
  }
  auto* context = new QQmlContext(WindowService::Engine().rootContext());
  // Must precede create, because bindings that use "vm" are evaluated while the object is built.
  context->setContextProperty(QStringLiteral("vm"), view);
  QObject* object = component.create(context);
  auto* window = qobject_cast<QQuickWindow*>(object);
  if (window == nullptr) {
    // Covers both a failed creation, where `object` is null and delete does nothing, and a root
    // that is no window. The view has not been taken over yet, so it still belongs to the caller.
    delete object;
    delete context;
    throw std::logic_error("QML component is not a window: " + component.errorString().toStdString());
  }
  context->setParent(window);
  if (view != nullptr) view->setParent(window);
  // Keeps the QML engine's garbage collector from deleting the window; deleteLater below ends it
  // instead.
  QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);

  if (options.Owner != nullptr) window->setTransientParent(options.Owner);
  if (options.Place) {
    window->setPosition(options.Place(*window));
  } else if (options.Owner != nullptr) {
    const QRect owner = options.Owner->geometry();
    // An owner 800 wide at x = 100 has its centre at 499, so a window 400 wide goes to x = 299.
    window->setPosition(owner.center() - QPoint(window->width() / 2, window->height() / 2));
  } else if (const QScreen* screen = window->screen()) {
    window->setPosition(screen->availableGeometry().center() - QPoint(window->width() / 2, window->height() / 2));
  }
  window->setModality(options.Modal ? Qt::WindowModal : Qt::NonModal);

  ++openWindows;
  QObject::connect(window, &QWindow::visibleChanged, window, [window, onClosed = options.OnClosed](bool visible) {
    // Hiding counts as closing. The property marks a window already handled, so one shown and
    // hidden again before its deletion is not counted down twice.
    if (visible || window->property("tovrelClosed").toBool()) return;
    window->setProperty("tovrelClosed", true);
    --openWindows;
    if (onClosed) onClosed();
    // The window is still emitting its own signal here, so it must not be deleted on the spot.
    window->deleteLater();
  });
  window->show();
  return *window;
}

}  // namespace

QQmlEngine& WindowService::Engine() {
  static QQmlEngine* engine = nullptr;
  if (engine == nullptr) {
    engine = new QQmlEngine(QCoreApplication::instance());
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine goes with the application object; clearing the pointer lets a later application
    // start a new one.
    QObject::connect(engine, &QObject::destroyed, [] { engine = nullptr; });
  }
  return *engine;
}

QQuickWindow& WindowService::Open(const QString& component, QObject* view, const WindowOptions& options) {
  QQmlComponent loaded(&Engine(), QUrl(QStringLiteral("qrc:/qt/qml/Tovrel/") + component + QStringLiteral(".qml")));
  return Show(loaded, view, options);
}

QQuickWindow& WindowService::OpenText(const QByteArray& qml, const QUrl& url, QObject* view,
                                      const WindowOptions& options) {
  QQmlComponent loaded(&Engine());
  loaded.setData(qml, url);
  return Show(loaded, view, options);
}

int WindowService::OpenCount() { return openWindows; }

}  // namespace desktop
