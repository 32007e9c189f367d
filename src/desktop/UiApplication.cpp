/*
 * Creates the Qt application with its style, name and default font, and registers the QML types
 * and shared instances that the interface imports from "Tovrel" 1.0.
 */
#include "desktop/UiApplication.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickStyle>

#include "desktop/QzIcon.h"
#include "desktop/Theme.h"

namespace desktop {

namespace {

void RegisterTypes() {
  qmlRegisterSingletonInstance("Tovrel", 1, 0, "Qz", &Qz::Instance());
  qmlRegisterSingletonInstance("Tovrel", 1, 0, "ThemeInk", &ThemeInk::TextBrush());
  qmlRegisterType<QzIcon>("Tovrel", 1, 0, "QzIcon");
}

}  // namespace

std::unique_ptr<QApplication> CreateApplication(int& argc, char** argv) {
  // Qt Quick Controls takes its style before any QML importing it is loaded, so this comes first.
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  auto application = std::make_unique<QApplication>(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tovrel"));
  QFont font = AppFonts::Ja();
  font.setPixelSize(14);
  QApplication::setFont(font);
  RegisterTypes();
  return application;
}

}  // namespace desktop
