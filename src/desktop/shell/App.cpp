/*
 * Runs the application from start-up to shut-down on the UI thread and moves blocking waits to
 * detached workers. Start sets up the log, then the view model and window, then the engine, the
 * hand-over channel and the exit hooks; later steps use what earlier ones made. A hand-over path
 * from the command line or the channel is checked, read and unlinked, waits for the engine, and
 * comes back to the UI thread for dispatch once the conversion screen is ready. Workers carry the
 * view model as a QPointer that is tested on the UI thread, because it may be gone by then.
 */
#include "desktop/shell/App.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

#include "desktop/core/AppInfo.h"
#include "desktop/core/AppSettings.h"
#include "desktop/core/CrashLog.h"
#include "desktop/core/SettingsStore.h"
#include "desktop/settings/SettingsViewModel.h"
#include "desktop/settings/SettingsWindow.h"
#include "desktop/shell/HandoffReader.h"
#include "desktop/shell/MainWindow.h"
#include "desktop/shell/MainWindowViewModel.h"
#include "desktop/shell/ScreenFactory.h"
#include "desktop/ui/AboutWindow.h"
#include "engine/EngineService.h"
#include "engine/ErrorText.h"
#include "engine/GsiAttribution.h"
#include "engine/PackedDataSource.h"
#include "engine/VelkorContext.h"
#include "engine/VelkorDesktop.h"
#include "formats/FormatNotes.h"
#include "support/InvariantInt.h"
#include "support/Log.h"
#include "support/TovcOpenChannel.h"

namespace desktop {
namespace {

constexpr const char* kUnreadable = "コマンドからの引き渡しを読めませんでした";

using Handoff = std::shared_ptr<const formats::JsonDocument>;

// Queued even when called from the UI thread: the action runs in a later pass of the event loop,
// after those posted before it.
void PostToUi(std::function<void()> action) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action), Qt::QueuedConnection);
}

void Dispatch(MainWindowViewModel& viewModel, const Handoff& handoff) {
  // A null hand-over means that reading failed; it gets the same notice as a document of the wrong
  // form.
  if (handoff && IsApplicableHandoff(handoff->Root())) {
    viewModel.ApplyTovcOpen(handoff->Root());
  } else {
    viewModel.Notice(kUnreadable);
  }
}

// Polls the conversion screen's readiness on the UI thread, then dispatches.
void DispatchWhenScreenReady(QPointer<MainWindowViewModel> viewModel, Handoff handoff, int polls) {
  // The view model can be destroyed between two polls; the chain then ends without a dispatch.
  if (viewModel.isNull()) return;
  // Polls 0 to 99 each wait 100 ms more, so after about 10 seconds poll 100 dispatches even if the
  // screen is still not ready.
  if (!viewModel->Conversion().IsReady() && polls < App::kReadyPolls) {
    QTimer::singleShot(App::kReadyPollMs, QCoreApplication::instance(),
                       [viewModel, handoff = std::move(handoff), polls] {
                         DispatchWhenScreenReady(viewModel, handoff, polls + 1);
                       });
    return;
  }
  Dispatch(*viewModel, handoff);
}

App* current = nullptr;

// SIGTERM and SIGINT reach the loop through a pipe: the handler only writes
// a byte, the loop reads it and asks for the ordinary shut-down.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  // The handler can interrupt code between a failed call and its look at errno, so errno is put
  // back. Only async-signal-safe calls may be made here; write is one. When the pipe is full the
  // byte is dropped, which loses nothing, since waiting bytes already ask for the shut-down.
  const int saved = errno;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], "q", 1);
  errno = saved;
}

// Follows links and accepts any kind of entry, a folder too; a path that cannot be examined counts
// as missing.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

App::App(std::vector<std::string> arguments) : arguments_(std::move(arguments)) { current = this; }

App::~App() {
  // A later App may have taken the place of this one; its pointer must stay.
  if (current == this) current = nullptr;
}

App* App::Current() { return current; }

MainWindow* App::MainWindowOrNull() {
  return current != nullptr ? current->mainWindow_.get() : nullptr;
}

std::optional<std::string> App::TovcOpenArgument(const std::vector<std::string>& arguments) {
  const auto found = std::find(arguments.begin(), arguments.end(), "--tovc-open");
  // {"--tovc-open", "a.json"} gives "a.json"; {"a.json", "--tovc-open"} gives none, as nothing
  // follows the option. The next argument is taken as it is, even if it looks like an option.
  if (found == arguments.end() || found + 1 == arguments.end()) return std::nullopt;
  return *(found + 1);
}

void App::LogStart() {
  using support::Log;
  const std::string data = engine::VelkorDesktop::PackageDataDirectory();
  Log::Info("起動: Tovrel " + AppInfo::BuildString() + " / Data=" + data);
  const bool pack =
      FileExists((std::filesystem::path(data) / engine::PackedDataSource::PackName()).string());
  Log::Info(std::string("承認番号: ") + (engine::GsiAttribution::IsApproved() ? "あり" : "なし") +
            " / 同梱データ: パック " + (pack ? "あり" : "なし"));
  // The two loops only report what they find; start-up goes on either way.
  for (const std::string& path : engine::VelkorDesktop::FindPlaintextPackageDbFiles()) {
    Log::Error("暗号化されていない DB が Data/ にあります（読みません）: " + path);
  }
  for (const std::string& path : engine::VelkorDesktop::FindStrayPackageFiles()) {
    Log::Warn("同梱物にあってはならないファイルが Data/ にあります（読みません）: " +
              std::filesystem::path(path).filename().string());
  }
}

void App::Start() {
  engine::VelkorDesktop::Configure({}, {});
  // Set before the log is initialized, because the log is handed VelkorContext::BuildNo.
  engine::VelkorContext::SetBuildNoProvider(
      [] { return std::optional<std::string>(AppInfo::BuildString()); });
  support::Log::Initialize(
      "PlenvarJP", {&engine::VelkorDesktop::AppDataDirectory, &engine::VelkorContext::BuildNo});
  support::Log::SetLogLevel(support::LogLevel::Information);
  if (OnLogStarted) OnLogStarted();
  formats::FormatNotes::Register();
  LogStart();

  // Fills viewModel_, which the following steps dereference, so it has to come before them.
  ShowMainWindow(std::make_unique<MainWindowViewModel>());
  viewModel_->Conversion().InitializeEngineAsync();
  if (const auto path = TovcOpenArgument(arguments_)) ApplyTovcOpenAsync(*viewModel_, *path);
  StartChannel();
  // An empty variable counts as unset.
  if (const char* file = std::getenv("ZOVA_AUTO_FILE"); file != nullptr && *file != '\0') {
    AutoFileAsync(*viewModel_, file);
  }
  // Saves once more when the loop ends, whichever way the end was asked for. If Save reports
  // false, the closing log line is left out.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [this] {
    // The loop also ends for a failure of the UI; that is not a shut-down.
    if (CrashLog::UiFailed()) return;
    CrashLog::Guard(CrashLog::kSavingOnExit, [this] {
      if (!SettingsStore::Save(viewModel_->Settings())) return;
      support::Log::Info("終了");
    });
  });
  CrashLog::WatchUi(*qApp);
  WatchSignals();
}

void App::ShowMainWindow(std::unique_ptr<MainWindowViewModel> viewModel) {
  // The window refers to the view model without owning it. Members are destroyed in reverse order
  // of declaration, so mainWindow_ has to stay declared after viewModel_ for the window to go
  // first.
  viewModel_ = std::move(viewModel);
  mainWindow_ = std::make_unique<MainWindow>(*this);
  mainWindow_->SetDataContext(viewModel_.get());
}

void App::StartChannel() {
  // The running executable's own file: a link to it gives the same channel.
  support::TovcOpenChannel::StartServer(
      "/proc/self/exe",
      [](const std::optional<std::string>& path) {
        // A worker thread of the server: everything happens on the UI thread,
        // in the order the requests came.
        PostToUi([path] {
          // The application is looked up when the action runs, not captured, since it may have
          // ended while the request was queued.
          if (App* app = App::Current()) app->OnChannelRequest(path);
        });
      },
      [](const std::string& message) { support::Log::Warn(message); });
}

// A request without a path only raises the window.
void App::OnChannelRequest(const std::optional<std::string>& path) {
  if (mainWindow_) BringToFront(&mainWindow_->Window());
  if (path && viewModel_) ApplyTovcOpenAsync(*viewModel_, *path);
}

void App::CatchTerminationSignals() {
  // A second call finds the pipe open and returns. If the pipe cannot be made, no handler is
  // installed and the signals keep their former effect. O_NONBLOCK serves both ends: the handler
  // never blocks on a full pipe, and the reading loop stops at an empty one.
  if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // System calls that a signal interrupts are resumed where the system allows it, instead of
  // failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

void App::WatchSignals() {
  CatchTerminationSignals();
  if (signalPipe[0] < 0) return;
  // A signal that came during start-up is read as soon as the loop runs.
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [this] {
    char bytes[16];
    // Empties the pipe, as the notifier would fire again for any byte left. Several signals that
    // arrive together thus cause one Quit.
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    Quit();
  });
}

void App::OpenSettings(int page) {
  // The shell view model is missing when there is no main window or when its data context is of
  // another type; the window then gets settings of its own.
  MainWindow* main = MainWindowOrNull();
  MainWindowViewModel* shell =
      main != nullptr ? qobject_cast<MainWindowViewModel*>(main->DataContext()) : nullptr;
  QObject* settingsVm = nullptr;
  SettingsWindow* view = nullptr;
  if (shell != nullptr) {
    settingsVm = shell->SettingsVm().ViewModel();
    view = new SettingsWindow(settingsVm);
  } else {
    // Not loaded from the file: what this window changes is not saved over
    // settings that nobody loaded.
    auto* settings = new AppSettings();
    // The view model holds a reference to the settings, so both become children of the view and
    // live as long as it does.
    auto* vm = new SettingsViewModel(*settings);
    view = new SettingsWindow(vm);
    settings->setParent(view);
    vm->setParent(view);
  }
  // Selected before the window opens, so that it appears on the right page; an unknown number
  // leaves page 0.
  view->Select(page);
  SettingsWindow::Open(main != nullptr ? &main->Window() : nullptr, view);
}

void App::ShowAbout() {
  MainWindow* main = MainWindowOrNull();
  auto* view = new AboutWindow();
  view->OpenSettings = [this] { OpenSettings(0); };
  AboutWindow::Open(main != nullptr ? &main->Window() : nullptr, view);
}

void App::RunCliCommandDialog(QWindow* owner) { TovcCliCommandDialog::RunAsync(owner); }

void App::Quit() {
  // Set before any window closes, so that code run by the closing can already see that the program
  // is exiting.
  CrashLog::SetExiting();
  // The main window first: closing it saves the settings.
  if (MainWindow* main = MainWindowOrNull()) main->Window().close();
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->isVisible()) window->close();
  }
  // Asked for explicitly, so the loop ends even if a window refused to close.
  QCoreApplication::exit(0);
}

void App::BringToFront(QWindow* window) {
  if (window == nullptr) return;
  if (!window->isVisible()) window->show();
  // Done only for a minimized window, because showNormal would also take a visible one out of its
  // maximized or full-screen state.
  if (window->windowStates() & Qt::WindowMinimized) window->showNormal();
  window->raise();
  window->requestActivate();
  // Some window managers refuse a plain activation; lifting the window once
  // above the others still brings it into view.
  window->setFlag(Qt::WindowStaysOnTopHint, true);
  window->setFlag(Qt::WindowStaysOnTopHint, false);
}

namespace {

// Takes an exception_ptr so that failures caught on a worker and on the UI thread are logged
// alike.
void AutoFileFailed(const std::exception_ptr& error) {
  support::Log::Error("[AUTO] 失敗: " + engine::ErrorText::FullText(error));
}

std::string EnvironmentText(const char* name) {
  // getenv returns null for an unset variable, which a std::string must not be built from; unset
  // and empty become the same.
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The conversion has ended: its result goes on the map.
void AutoFileShow(QPointer<MainWindowViewModel> viewModel, const std::string& path) {
  if (viewModel.isNull()) return;
  try {
    viewModel->FileConversion().ShowResultOnMap();
    support::Log::Info("[AUTO] ファイル変換→地図表示: " + path);
  } catch (...) {
    AutoFileFailed(std::current_exception());
  }
}

void AutoFileConvert(QPointer<MainWindowViewModel> viewModel, const std::string& path) {
  if (viewModel.isNull()) return;
  try {
    IFileConversionScreen& screen = viewModel->FileConversion();
    // Only the exact text "1" turns this on.
    screen.SetDxfXAxisNorth(EnvironmentText("ZOVA_AUTO_XNORTH") == "1");
    screen.LoadFile(path);
    // The draft is set and applied before Convert. An empty datum becomes "Tokyo", and a zone that
    // does not parse becomes 9; "7" gives 7.
    const std::string datum = EnvironmentText("ZOVA_AUTO_DATUM");
    screen.SetDraft(datum.empty() ? "Tokyo" : datum, "plane_rectangular",
                    support::ParseInvariantInt32(EnvironmentText("ZOVA_AUTO_ZONE")).value_or(9));
    screen.ApplyDraft();
    std::shared_future<void> converted = screen.Convert();
    // The conversion is waited for off the UI thread.
    CrashLog::RunDetached([viewModel, path, converted] {
      try {
        // get rethrows a failure of the conversion, so the map step is reached only after success.
        // A future without a state has nothing to wait for and counts as finished.
        if (converted.valid()) converted.get();
      } catch (...) {
        AutoFileFailed(std::current_exception());
        return;
      }
      PostToUi([viewModel, path] { AutoFileShow(viewModel, path); });
    });
  } catch (...) {
    AutoFileFailed(std::current_exception());
  }
}

}  // namespace

void App::AutoFileAsync(MainWindowViewModel& viewModel, const std::string& path) {
  AutoFileAsync(viewModel, path, engine::EngineService::Ready());
}

void App::AutoFileAsync(MainWindowViewModel& viewModel, const std::string& path,
                        std::shared_future<void> engineReady) {
  QPointer<MainWindowViewModel> target(&viewModel);
  CrashLog::RunDetached([target, path, engineReady = std::move(engineReady)] {
    try {
      // Blocks this worker until the engine is ready; if the engine failed, get throws and no file
      // is converted.
      engineReady.get();
    } catch (...) {
      AutoFileFailed(std::current_exception());
      return;
    }
    // The timer is started from the UI thread because a single-shot timer needs a running event
    // loop, which this worker does not have.
    PostToUi([target, path] {
      QTimer::singleShot(kAutoFileDelayMs, QCoreApplication::instance(),
                         [target, path] { AutoFileConvert(target, path); });
    });
  });
}

void App::ApplyTovcOpenAsync(MainWindowViewModel& viewModel, const std::string& path) {
  ApplyTovcOpenAsync(viewModel, path, engine::EngineService::Ready());
}

void App::ApplyTovcOpenAsync(MainWindowViewModel& viewModel, const std::string& path,
                             std::shared_future<void> engineReady) {
  // Decided before anything opens or removes the file: a path that fails this check is neither
  // read nor unlinked.
  const std::optional<std::string> file = support::TovcOpenChannel::HandoffFile(path);
  if (!file) {
    support::Log::Warn("tovc -open の引き渡しではないので読みません（消しません）: " + path);
    QPointer<MainWindowViewModel> target(&viewModel);
    // Queued, because during Start the event loop is not running yet.
    PostToUi([target] {
      if (!target.isNull())
        target->Notice(
            "コマンドからの引き渡しではないファイルが渡されました（読まず・消さずにそのままにしまし"
            "た）");
    });
    return;
  }
  QPointer<MainWindowViewModel> target(&viewModel);
  CrashLog::RunDetached([target, path, file = *file, engineReady = std::move(engineReady)] {
    // Stays null when reading throws. The steps below still run, so that the user gets the notice.
    // The document is shared, so the copied lambdas of the polling all refer to one parsed object.
    Handoff handoff;
    try {
      handoff = std::make_shared<const formats::JsonDocument>(ReadHandoffFile(file));
    } catch (...) {
      support::Log::Warn("tovc -open の引き渡しを読めません: " + path + "（" +
                         engine::ErrorText::MessageOf(std::current_exception()) + "）");
    }
    // Handled once, whether read or not. The entry goes, never a link's
    // target; a failure to remove it changes nothing here.
    ::unlink(file.c_str());
    // A failed engine is only logged; the hand-over is dispatched all the same.
    try {
      engineReady.get();
    } catch (...) {
      support::Log::Warn("tovc -open: 変換データの準備を待てませんでした（" +
                         engine::ErrorText::MessageOf(std::current_exception()) + "）");
    }
    PostToUi([target, handoff] { DispatchWhenScreenReady(target, handoff, 0); });
  });
}

}  // namespace desktop
