#include "desktop/ui/UiApplication.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickStyle>

#include "desktop/core/CrashLog.h"
#include "desktop/ui/QzIcon.h"
#include "desktop/ui/Theme.h"

namespace desktop {

namespace {

void RegisterTypes() {
  qmlRegisterSingletonInstance("Tovrel", 1, 0, "Qz", &Qz::Instance());
  qmlRegisterSingletonInstance("Tovrel", 1, 0, "ThemeInk", &ThemeInk::TextBrush());
  qmlRegisterType<QzIcon>("Tovrel", 1, 0, "QzIcon");
}

// No exception may cross the event loop: once the crash log watches the UI,
// a failure that leaves an event handler goes to it.
class GuardedApplication final : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    if (!CrashLog::WatchingUi()) return QApplication::notify(receiver, event);
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      CrashLog::UiFailure(std::current_exception());
      return false;
    }
  }
};

}  // namespace

std::unique_ptr<QApplication> CreateApplication(int& argc, char** argv) {
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  std::unique_ptr<QApplication> application = std::make_unique<GuardedApplication>(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tovrel"));
  QFont font = AppFonts::Ja();
  font.setPixelSize(14);
  QApplication::setFont(font);
  RegisterTypes();
  return application;
}

}  // namespace desktop
