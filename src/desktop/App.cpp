/*
 * Takes a hand-over file from its path to the view model in three stages. The path is checked on
 * the calling thread; a detached job then reads the file, deletes it and waits for the engine;
 * queued calls on the UI thread finally poll the conversion screen and dispatch. A failed read
 * travels on as a null Handoff, so success and failure share one route and the user gets a notice
 * either way.
 */
#include "desktop/App.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <memory>

#include "desktop/CrashLog.h"
#include "desktop/HandoffReader.h"
#include "desktop/MainWindowViewModel.h"
#include "desktop/Screens.h"
#include "engine/EngineService.h"
#include "engine/ErrorText.h"
#include "support/Log.h"
#include "support/TovcOpenChannel.h"

namespace desktop {
namespace {

constexpr const char* kUnreadable = "コマンドからの引き渡しを読めませんでした";

using Handoff = std::shared_ptr<const formats::JsonDocument>;

// Queued even when called from the UI thread itself, so the action runs from the event loop after
// the caller has returned.
void PostToUi(std::function<void()> action) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action), Qt::QueuedConnection);
}

// A null handoff means the file could not be read; it ends in the same notice as content that does
// not apply.
void Dispatch(MainWindowViewModel& viewModel, const Handoff& handoff) {
  if (handoff && IsApplicableHandoff(handoff->Root())) {
    viewModel.ApplyTovcOpen(handoff->Root());
  } else {
    viewModel.Notice(kUnreadable);
  }
}

// Polls the conversion screen's readiness on the UI thread, then dispatches.
void DispatchWhenScreenReady(QPointer<MainWindowViewModel> viewModel, Handoff handoff, int polls) {
  // The view model may be destroyed between two polls, so the pointer is tested anew each time.
  if (viewModel.isNull()) return;
  // With 100 polls 100 ms apart this waits about 10 seconds, then dispatches even if the screen is
  // still not ready.
  if (!viewModel->Conversion().IsReady() && polls < App::kReadyPolls) {
    QTimer::singleShot(App::kReadyPollMs, QCoreApplication::instance(),
                       [viewModel, handoff = std::move(handoff), polls] {
                         DispatchWhenScreenReady(viewModel, handoff, polls + 1);
                       });
    return;
  }
  Dispatch(*viewModel, handoff);
}

}  // namespace

void App::ApplyTovcOpenAsync(MainWindowViewModel& viewModel, const std::string& path) {
  ApplyTovcOpenAsync(viewModel, path, engine::EngineService::Ready());
}

void App::ApplyTovcOpenAsync(MainWindowViewModel& viewModel, const std::string& path,
                             std::shared_future<void> engineReady) {
  const std::optional<std::string> file = support::TovcOpenChannel::HandoffFile(path);
  if (!file) {
    support::Log::Warn("tovc -open の引き渡しではないので読みません（消しません）: " + path);
    QPointer<MainWindowViewModel> target(&viewModel);
    PostToUi([target] {
      if (!target.isNull()) target->Notice("コマンドからの引き渡しではないファイルが渡されました（読まず・消さずにそのままにしました）");
    });
    return;
  }
  QPointer<MainWindowViewModel> target(&viewModel);
  // The job holds only a QPointer to the view model, which is tested and used in the posted call
  // on the UI thread and not here.
  CrashLog::RunDetached([target, path, file = *file, engineReady = std::move(engineReady)] {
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
    try {
      // get() blocks and rethrows a failed preparation. Such a failure is only logged, and the
      // hand-over is still dispatched.
      engineReady.get();
    } catch (...) {
      support::Log::Warn("tovc -open: 変換データの準備を待てませんでした（" +
                         engine::ErrorText::MessageOf(std::current_exception()) + "）");
    }
    PostToUi([target, handoff] { DispatchWhenScreenReady(target, handoff, 0); });
  });
}

}  // namespace desktop
