/*
 * Reads and writes the settings file and remembers in one process-wide state what went wrong. Load
 * and Save turn exceptions into stored reasons, and LoadNotice and TakeNotice build the user's
 * messages from those. Save emits SaveStateChanged when there is news for TakeNotice; Load emits
 * nothing, so its caller has to ask for LoadNotice.
 */
#include "desktop/core/SettingsStore.h"

#include <filesystem>
#include <utility>

#include "desktop/core/AppSettings.h"
#include "desktop/core/SettingsJson.h"
#include "engine/VelkorDesktop.h"
#include "support/Log.h"
#include "support/SmallFile.h"

namespace desktop {
namespace {

struct StoreState {
  std::optional<std::string> loadError;
  std::optional<std::string> lastSaveError;
  std::optional<std::string> keptCopy;
  std::int64_t saveCalls = 0;
};

StoreState& State() {
  static StoreState state;
  return state;
}

// Rethrows to recover the exception's type. The pointer must not be null; both callers pass the
// exception they have just caught.
std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

std::string SettingsStore::FilePath() {
  return (std::filesystem::path(engine::VelkorDesktop::AppDataDirectory()) / kFileName).string();
}

std::unique_ptr<AppSettings> SettingsStore::Load() {
  StoreState& state = State();
  state.loadError.reset();
  auto settings = std::make_unique<AppSettings>();
  std::string path;
  try {
    path = FilePath();
    const std::optional<std::string> text = support::SmallFile::TryReadText(path, support::SmallFile::kDefaultCap);
    // No text means defaults without a load error, so LoadNotice stays silent.
    if (!text) return settings;
    const std::string key = support::SmallFile::UnloadableKey(path);
    // The path is marked before parsing and unmarked only after success, so the mark stays whether
    // Read returns false or raises.
    support::SmallFile::Unloadable.Add(key);
    // Parsing fills a second object, so a read that stops halfway cannot leak partial values into
    // the defaults returned on failure.
    auto read = std::make_unique<AppSettings>();
    if (!SettingsJson::Read(*text, *read)) {
      state.loadError = "null";
      return settings;
    }
    support::SmallFile::Unloadable.Remove(key);
    return read;
  } catch (...) {
    const std::string message = MessageOf(std::current_exception());
    support::Log::Error("設定の読み込みに失敗（既定の設定で始めます）: " + message);
    state.loadError = support::SmallFile::Reason(message);
    return settings;
  }
}

bool SettingsStore::Save(const AppSettings& settings) {
  StoreState& state = State();
  // Counted before the work starts, so failed saves count too.
  ++state.saveCalls;
  try {
    const std::string path = FilePath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string text = SettingsJson::Write(settings);
    const std::optional<std::string> copy =
        support::SmallFile::WriteJson(path, text, support::SmallFile::kDefaultCap, false);
    // Worked out before the reset below, which would erase the earlier failure. After a failed
    // save, the next good one therefore still signals, and the shell can drop the old message.
    const bool notify = state.lastSaveError.has_value() || copy.has_value();
    state.lastSaveError.reset();
    // A save without a copy leaves keptCopy alone, so a copy not yet reported survives later
    // saves.
    if (copy) {
      state.keptCopy = copy;
      support::Log::Warn("設定ファイルが壊れていたので、元のファイルを残してから保存しました: " + *copy);
    }
    if (notify) emit Notifier().SaveStateChanged();
    return true;
  } catch (...) {
    const std::string message = MessageOf(std::current_exception());
    support::Log::Error("設定の保存に失敗: " + message);
    // Building the reason or a connected slot may raise as well; the inner try keeps the result at
    // false.
    try {
      state.lastSaveError = support::SmallFile::Reason(message);
      emit Notifier().SaveStateChanged();
    } catch (...) {
    }
    return false;
  }
}

std::optional<std::string> SettingsStore::LoadNotice() {
  const StoreState& state = State();
  if (!state.loadError) return std::nullopt;
  // Stays empty when the folder cannot be found; the notice is then built without a path.
  std::string path;
  try {
    path = FilePath();
  } catch (...) {
  }
  return "設定ファイルを読めなかったので、既定の設定で始めました（" + path + ": " + *state.loadError +
         "）。元のファイルは、次に設定を保存するときに " + kFileName + ".corrupt-<日時> として同じフォルダに残します。";
}

std::optional<std::string> SettingsStore::TakeNotice() {
  StoreState& state = State();
  std::string path;
  try {
    path = FilePath();
  } catch (...) {
  }
  // A save failure comes first and is not cleared here, so it is repeated until a save succeeds. A
  // kept copy waits behind it.
  if (state.lastSaveError) {
    return "設定を保存できませんでした（" + path + ": " + *state.lastSaveError + "）。変えた設定はこの起動の間だけ使います。";
  }
  std::optional<std::string> copy = std::exchange(state.keptCopy, std::nullopt);
  if (!copy) return std::nullopt;
  return "設定ファイルが壊れていて読めなかったので、既定の設定で始めました（" + path + "）。元のファイルは " + *copy +
         " に残しました。";
}

SettingsNotifier& SettingsStore::Notifier() {
  static SettingsNotifier notifier;
  return notifier;
}

// Both accessors return references into the shared state, so a later Load, Save or reset changes
// what the caller sees.
const std::optional<std::string>& SettingsStore::LoadError() { return State().loadError; }
const std::optional<std::string>& SettingsStore::LastSaveError() { return State().lastSaveError; }

void SettingsStore::ResetForTesting() { State() = StoreState{}; }
std::int64_t SettingsStore::SaveCallsForTesting() { return State().saveCalls; }

}  // namespace desktop
