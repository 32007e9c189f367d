#include "desktop/shell/Program.h"

#include <unistd.h>

#include <QApplication>
#include <QString>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/core/AppInfo.h"
#include "desktop/core/CrashLog.h"
#include "desktop/shell/App.h"
#include "desktop/ui/UiApplication.h"
#include "engine/VelkorDesktop.h"
#include "support/Log.h"
#include "support/TovcOpenChannel.h"

namespace desktop {
namespace {

constexpr std::string_view kNoDisplay =
    "Tovrel: 画面を出す先（DISPLAY）がありません。画面の無い所ではコマンドの tovc "
    "を使ってください。\n";

// Set before the application object exists, read by the message handler.
std::optional<std::string> handoffArgument;
std::atomic<bool> startingPlatform{false};
std::atomic<bool> logStarted{false};

void WriteError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Without a display nothing is shown and nothing is logged: the hand-over
// file that nobody will read goes, and the user learns why in one line.
[[noreturn]] void EndWithoutDisplay() {
  if (handoffArgument) {
    if (const auto file = support::TovcOpenChannel::HandoffFile(*handoffArgument))
      ::unlink(file->c_str());
  }
  WriteError(kNoDisplay);
  ::_exit(1);
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message) {
  // The platform could not start (no X server behind DISPLAY, say).
  if (type == QtFatalMsg && startingPlatform.load()) EndWithoutDisplay();
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  // Before the log exists there is nowhere quiet to put it.
  if (!logStarted.load()) return;
  support::Log::Warn(message.toStdString());
}

std::string VersionText() {
  const std::string version = AppInfo::VersionString();
  return version.substr(0, version.find('+')) + "（ビルド " + AppInfo::BuildStamp() + "）";
}

}  // namespace

bool Program::DisplayConfigured() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  std::string_view name = platform != nullptr ? platform : "";
  // "xcb:option" or a list "wayland;xcb": the first platform is tried first.
  name = name.substr(0, name.find_first_of(":;"));
  const bool needsDisplay = name.empty() || name == "xcb" || name.starts_with("wayland");
  return !needsDisplay || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

int Program::Main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  if (const std::optional<std::string> problem = engine::VelkorDesktop::AppDataProblem()) {
    WriteError("Tovrel: " + *problem + "\n");
    return 1;
  }
  handoffArgument = App::TovcOpenArgument(arguments);
  if (!DisplayConfigured()) EndWithoutDisplay();
  App::CatchTerminationSignals();
  qInstallMessageHandler(OnQtMessage);

  // Only the path: the folder is made by the first entry, so a start that
  // ends for want of a display leaves nothing behind.
  CrashLog::Install(
      (std::filesystem::path(engine::VelkorDesktop::AppDataDirectoryPath()) / "Logs").string(),
      "Tovrel", VersionText());
  return CrashLog::Run([&] {
    startingPlatform.store(true);
    const std::unique_ptr<QApplication> application = CreateApplication(argc, argv);
    startingPlatform.store(false);
    App app(arguments);
    app.OnLogStarted = [] { logStarted.store(true); };
    app.Start();
    const int code = QApplication::exec();
    if (const std::exception_ptr failure = CrashLog::TakeUiFailure())
      std::rethrow_exception(failure);
    return code;
  });
}

}  // namespace desktop
