#pragma once
// Loads and saves the desktop program's settings as "settings.json" in the
// application data folder, through SmallFile: a load never raises or blocks
// and reads at most 16 MiB; a file that does not load is kept in place and
// copied aside by the next save; a save is atomic and never raises. Load and
// save failures become notices for the shell. Used on the UI thread only.

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace desktop {

class AppSettings;

// The process-wide object whose signal tells the shell to ask for a notice.
class SettingsNotifier : public QObject {
  Q_OBJECT
 signals:
  // After a failed save, and after a successful save that copied a damaged
  // file aside or followed a failed save.
  void SaveStateChanged();
};

class SettingsStore {
 public:
  static constexpr const char* kFileName = "settings.json";

  // "settings.json" in the application data folder (worked out on each call;
  // raises when there is no such folder).
  static std::string FilePath();

  // The saved settings, or defaults; never raises.
  static std::unique_ptr<AppSettings> Load();
  // True when the file was written; false with LastSaveError set. Never raises.
  static bool Save(const AppSettings& settings);

  // The notice of the last failed load, or none.
  static std::optional<std::string> LoadNotice();
  // The notice that saving has due now, or none; a kept copy is reported once.
  static std::optional<std::string> TakeNotice();

  static SettingsNotifier& Notifier();

  static const std::optional<std::string>& LoadError();
  static const std::optional<std::string>& LastSaveError();

  // Forgets every state of the store (tests).
  static void ResetForTesting();
  // Calls of Save since the last reset (tests).
  static std::int64_t SaveCallsForTesting();
};

}  // namespace desktop
