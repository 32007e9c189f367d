// The desktop interface tests: one application object for the program,
// offscreen with software rendering unless the environment says otherwise,
// and any warning of Qt or of the QML engine fails the running test.

#include <gtest/gtest.h>

#include <QApplication>
#include <QQmlEngine>

#include <cstdlib>
#include <string>

#include "desktop/ui/UiApplication.h"
#include "desktop/ui/WindowService.h"

namespace {

void FailOnWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const std::string text = message.toStdString();
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  // The offscreen platform says that it cannot do what a window system does.
  if (message.contains(QLatin1String("This plugin does not support"))) return;
  const std::string where = context.category != nullptr ? context.category : "";
  if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
    ADD_FAILURE() << "Qt warning (" << where << "): " << text;
  } else {
    std::fprintf(stderr, "Qt warning outside a test (%s): %s\n", where.c_str(), text.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("QT_QUICK_BACKEND", "software", 0);
  ::testing::InitGoogleTest(&argc, argv);
  qInstallMessageHandler(FailOnWarning);
  const auto application = desktop::CreateApplication(argc, argv);
  const int result = RUN_ALL_TESTS();
  return result;
}
