/*
 * Starts the conversion engine on a worker thread and brings its outcome back to the UI thread,
 * where it becomes the ready flag and the status line. The same object holds the input and output
 * references, which an external point can replace and which opening the file conversion passes on
 * to the subscribers.
 */
#include "desktop/point/ConversionViewModel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <utility>

#include "desktop/core/AppSettings.h"
#include "desktop/core/PropertyChange.h"
#include "engine/EngineService.h"
#include "support/Log.h"

namespace desktop {

ConversionViewModel::ConversionViewModel(AppSettings& settings) : settings_(settings) {}

ConversionViewModel::~ConversionViewModel() {
  // A future that was never started has no shared state, and waiting on it is undefined, hence the
  // check.
  if (engineStart_.valid()) engineStart_.wait();
}

std::string ConversionViewModel::ReadyStatus(const std::vector<std::string>& failedDataSets) {
  if (failedDataSets.empty()) return "準備できました。";
  std::string names;
  for (const std::string& name : failedDataSets) {
    // The separator goes between names only: A and B give A・B.
    if (!names.empty()) names += "・";
    names += name;
  }
  return "一部の変換データを開けませんでした（" + names + "）。その変換は結果が出ません。";
}

void ConversionViewModel::InitializeEngineAsync() {
  // A call while a start-up runs adds nothing (and replacing its future
  // would wait for it on the UI thread); a later one retries what failed.
  if (engineStart_.valid() && engineStart_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  // QPointer turns null when the object is destroyed, so a callback still queued by then can tell.
  QPointer<ConversionViewModel> self(this);
  try {
    engineStart_ = std::async(std::launch::async, [self] {
      std::vector<std::string> failed;
      std::optional<std::string> error;
      try {
        failed = engine::EngineService::Initialize();
      } catch (const std::exception& e) {
        // Failures travel as text, since an exception left in the future would go unseen: nothing
        // calls get() on it.
        error = e.what();
      } catch (...) {
        error = "unknown failure";
      }
      // The application object lives on the UI thread; the screen is only
      // looked at there, where it cannot go away during the call.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, failed = std::move(failed), error = std::move(error)] {
            if (self) self->FinishEngineStart(failed, error);
          },
          Qt::QueuedConnection);
    });
  } catch (const std::exception& e) {
    // std::async throws when no thread can be started. No worker exists then, so the failure is
    // reported directly on the calling thread.
    FinishEngineStart({}, e.what());
  }
}

void ConversionViewModel::FinishEngineStart(const std::vector<std::string>& failed,
                                            const std::optional<std::string>& error) {
  if (error) {
    support::Log::Error("変換エンジンの初期化に失敗: " + *error);
    SetStatus("変換エンジンを初期化できませんでした: " + *error);
    // The ready flag is left as it was, and another call to InitializeEngineAsync can try again.
    return;
  }
  SetIsReady(true);
  SetStatus(ReadyStatus(failed));
}

void ConversionViewModel::SetIsReady(bool value) {
  ChangeProperty(*this, isReady_, value, "IsReady", &ConversionViewModel::IsReadyChanged);
}

void ConversionViewModel::SetStatus(const std::string& text) {
  ChangeProperty(*this, status_, text, "Status", &ConversionViewModel::StatusChanged);
}

std::vector<geodata::CoordRef> ConversionViewModel::CurrentOutputRefs() const {
  // The order matters: the target row comes first, then the additional rows, the same split that
  // ApplyExternalPoint makes.
  std::vector<geodata::CoordRef> refs{targetRef_};
  refs.insert(refs.end(), additionalRefs_.begin(), additionalRefs_.end());
  return refs;
}

void ConversionViewModel::OpenFileConversion() {
  try {
    support::Log::Info("cmdNavFileConverter");
    if (fileConversionRequested_.HasSubscribers()) fileConversionRequested_.Raise(inputRef_, CurrentOutputRefs());
  } catch (const std::exception& e) {
    support::Log::Error(std::string("ファイル変換を開けませんでした: ") + e.what());
  }
}

void ConversionViewModel::ApplyExternalPoint(const ExternalPoint& point) {
  inputRef_ = point.InputRef;
  // Targets A, B, C make A the target and B, C the additional rows. An empty list leaves the
  // output rows unchanged.
  if (!point.Targets.empty()) {
    targetRef_ = point.Targets.front();
    additionalRefs_.assign(point.Targets.begin() + 1, point.Targets.end());
  }
  externalPoint_ = point;
}

}  // namespace desktop
