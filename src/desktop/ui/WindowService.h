#pragma once
// Creates the program's windows from its QML components. The view object
// (the window's C++ model) is the component's "vm" and goes with the
// window: the window takes it over, and both are deleted once the window
// has closed and its closing callback has run.

#include <QString>

#include <functional>

class QByteArray;
class QObject;
class QPoint;
class QQmlEngine;
class QQuickWindow;
class QUrl;
class QWindow;

namespace desktop {

struct WindowOptions {
  QWindow* Owner = nullptr;  // transient parent; the window is centred on it
  bool Modal = false;        // blocks input to its owner while open
  // Places the window's top left corner there instead of centring it.
  std::function<QPoint(const QQuickWindow&)> Place{};
  std::function<void()> OnClosed{};
};

class WindowService {
 public:
  // The one QML engine of the program, created on first use.
  static QQmlEngine& Engine();

  // Creates and shows the window of the program's component of that name
  // ("ListPickerWindow"). A component that fails to load raises
  // std::logic_error: it is a fault of the program, not of its input.
  static QQuickWindow& Open(const QString& component, QObject* view, const WindowOptions& options);
  // The same for a component given as QML text (tests).
  static QQuickWindow& OpenText(const QByteArray& qml, const QUrl& url, QObject* view,
                                const WindowOptions& options);
  // Windows open now.
  static int OpenCount();
};

}  // namespace desktop
