/*
 * Builds the dated data folder and the settings path under the application data directory, and
 * passes folders, files and web addresses to the desktop. A path to reveal is first made absolute;
 * a directory goes straight to xdg-open, while anything else is tried over D-Bus before its parent
 * folder is opened instead. The functions that return paths let file system exceptions reach the
 * caller, whereas those that open something turn exceptions into a log line.
 */
#include "desktop/core/AppPaths.h"

#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/VelkorDesktop.h"
#include "support/Log.h"
#include "support/Text.h"

extern char** environ;

namespace desktop::AppPaths {
namespace {

namespace fs = std::filesystem;

// Starts the program (looked up on PATH) with exactly these arguments and no
// shell; a thread of its own reaps it, so nothing waits for it and no zombie
// remains. Raises std::system_error when it cannot be started.
void StartDetached(const std::string& program, const std::vector<std::string>& args) {
  // The array borrows the characters of program and args, so both must live until the spawn call
  // returns. The program name is its own first argument, and a null pointer ends the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno, so the exception is built from
  // the return value.
  const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) throw std::system_error(error, std::generic_category(), program);
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// The freedesktop file manager's ShowItems call, when this process has a
// Qt application and its session bus has a file manager.
bool ShowItemOverDbus(const fs::path& file) {
  if (QCoreApplication::instance() == nullptr) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  const QString service = QStringLiteral("org.freedesktop.FileManager1");
  // Only a file manager that owns this name right now counts; a failed query reads as false, and
  // the caller then opens the parent folder.
  if (!bus.interface()->isServiceRegistered(service).value()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                     service, QStringLiteral("ShowItems"));
  // Full encoding turns a space in a file name into %20, so the text stays a valid URI.
  const QString uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
  call << QStringList{uri} << QString();
  // True means the message was queued, not that a window opened, because no reply is awaited.
  return bus.send(call);
}

std::string Ymd(std::chrono::local_seconds localTime) {
  // Flooring to whole days drops the time of day; year 987, month 3, day 5 at any hour gives
  // 09870305.
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(localTime)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

bool IsWebAddress(const std::string& url) {
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (url.size() >= scheme.size() && support::OrdinalIgnoreCaseEquals(url.substr(0, scheme.size()), scheme)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string DataDirectory(std::chrono::local_seconds localTime) {
  const fs::path folder = fs::path(engine::VelkorDesktop::AppDataDirectory()) / "data" / Ymd(localTime);
  fs::create_directories(folder);
  return folder.string();
}

std::string ConversionSettingsFile() {
  const fs::path folder = fs::path(engine::VelkorDesktop::AppDataDirectory()) / "config";
  fs::create_directories(folder);
  return (folder / "conversion.json").string();
}

void RevealInFileManager(const std::string& path) {
  try {
    // Dots are resolved by text alone, without following links: out/../a.csv under /home/u becomes
    // /home/u/a.csv, which gives parent_path a full path to cut.
    const fs::path full = fs::absolute(path).lexically_normal();
    // With an error code, a missing path yields false instead of an exception and so takes the
    // second branch.
    std::error_code ec;
    if (fs::is_directory(full, ec)) {
      StartDetached("xdg-open", {full.string()});
    } else if (!ShowItemOverDbus(full)) {
      StartDetached("xdg-open", {full.parent_path().string()});
    }
  } catch (const std::exception& error) {
    support::Log::Error(std::string("フォルダを開けません: ") + error.what());
  } catch (...) {
    support::Log::Error("フォルダを開けません: unknown failure");
  }
}

void OpenUrl(const std::string& url) {
  try {
    // xdg-open also accepts local files and other schemes, so this check has to come before it;
    // the exception ends in the log line below.
    if (!IsWebAddress(url)) throw std::invalid_argument("http か https のアドレスではありません");
    StartDetached("xdg-open", {url});
  } catch (const std::exception& error) {
    support::Log::Error(std::string("URL を開けません: ") + error.what());
  } catch (...) {
    support::Log::Error("URL を開けません: unknown failure");
  }
}

}  // namespace desktop::AppPaths
