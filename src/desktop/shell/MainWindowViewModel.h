#pragma once
// The main window's data context: it loads the settings once, makes every
// screen over the same settings, wires the screens to each other, keeps the
// selected tab, saves the settings 500 ms after the last change and shows
// one-line notices. UI thread only.
//
// The debounce waits on a single-shot timer made by an injectable factory,
// so tests advance a fake clock instead of sleeping; the timer fires on the
// UI thread, where the save then runs.

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/core/Screens.h"
#include "desktop/core/Timers.h"

namespace engine {
class VelkorTransformer;
}

namespace formats {
class JsonNode;
}

namespace desktop {

class AppSettings;
class Screens;

class TovcFileListViewModel;

namespace ResultViews {
struct MapResult;
}

class MainWindowViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int SelectedTab READ SelectedTab WRITE SetSelectedTab NOTIFY SelectedTabChanged)
  Q_PROPERTY(QString Title READ TitleText CONSTANT)
  Q_PROPERTY(QString ShortCredit READ ShortCreditText CONSTANT)
  Q_PROPERTY(QString PublicSurveyNotice READ PublicSurveyNoticeText CONSTANT)
  Q_PROPERTY(QObject* Settings READ SettingsObject CONSTANT)
  Q_PROPERTY(QObject* Conversion READ ConversionObject CONSTANT)
  Q_PROPERTY(QObject* FileConversion READ FileConversionObject CONSTANT)
  Q_PROPERTY(QObject* Map READ MapObject CONSTANT)
  Q_PROPERTY(QObject* Info READ InfoObject CONSTANT)
  Q_PROPERTY(QObject* SettingsVm READ SettingsVmObject CONSTANT)

 public:
  static constexpr std::chrono::milliseconds kSaveDelay{500};
  static constexpr int kMapTab = 0;

  // The program's own screens and timers.
  MainWindowViewModel();
  MainWindowViewModel(Screens& screens, SingleShotTimerFactory timers);
  ~MainWindowViewModel() override;

  AppSettings& Settings() { return *settings_; }
  IConversionScreen& Conversion() { return *conversion_; }
  IFileConversionScreen& FileConversion() { return *fileConversion_; }
  IMapScreen& Map() { return *map_; }
  IInfoScreen& Info() { return *info_; }
  ISettingsScreen& SettingsVm() { return *settingsVm_; }

  // 0 map, 1 conversion, 2 information, 3 settings.
  int SelectedTab() const { return selectedTab_; }
  void SetSelectedTab(int value);

  // The conversion screen's status line and a red map message.
  void Notice(const std::string& text);
  // Saves the settings once 500 ms have passed without a further request.
  void ScheduleSaveSettings();
  // Shows the settings store's pending notice after the current event.
  void OnSettingsSaveStateChanged();

  // "Tovrel " and the short version.
  static std::string Title();
  // The one-line data-source credit.
  static std::string ShortCredit();
  static std::string PublicSurveyNotice();

  // Shows a hand-over of "tovc -open" (an object already checked to be
  // applicable) by its "open"."command"; a failure of the view becomes a
  // notice.
  void ApplyTovcOpen(const formats::JsonNode& handoff);

  // ---- Command results handed over by `tovc -open` ----
  // The views that the hand-over chooses among are virtual so that tests
  // can record which one a command reaches.

  // The hand-over object, the command ("geoid", "inspect", "quake_at") and
  // the request ("open"."args"). Unusable members read as absent; a result
  // without its point or result object shows nothing.
  virtual void ShowSpot(const formats::JsonNode& handover, const std::string& command,
                        const formats::JsonNode& request);
  void ShowSpotLines(const std::string& title, const std::vector<std::string>& lines, double lat, double lon);
  // The map's "この地点を調べる" (WGS84 degrees), through SpotReportLines.
  void InspectAt(double lat, double lon);
  virtual void ShowQuakeMax(const formats::JsonNode& handover);
  // The information tab's heat maps, with that image's window when given.
  virtual void ShowHeatmap(const std::optional<std::string>& imageName);
  virtual void ShowMeasure(const formats::JsonNode& handover);
  // Files named by the result are read from the working folder.
  virtual void ShowGeometry(const formats::JsonNode& handover, const std::string& workingFolder,
                            const formats::JsonNode& request);
  virtual void ShowDiff(const formats::JsonNode& handover, const std::string& workingFolder,
                        const formats::JsonNode& request);

  // The files of a "convert" or "check" result: the first into the file
  // conversion window (for "convert" with its output format, output
  // references, input reference and written output on the map), or, for
  // "check" of several files, the list of them. Relative file names are
  // taken from the working folder.
  virtual void OpenFiles(const formats::JsonNode& handover, const std::string& workingFolder,
                         const formats::JsonNode& request, bool convert);
  // The result's "files" in a file list window under the title; without a
  // window, the first file into the file conversion window.
  virtual void OpenList(const formats::JsonNode& handover, const std::string& title,
                        const std::string& workingFolder);
  // Loads the file into the file conversion window and shows it; with the
  // labels of what the command found missing in the status line, the
  // missing-information editor opened afterwards when asked or when labels
  // were given, and the input reference applied as added information. False
  // (after the notice) when there is no file at the path.
  virtual bool LoadIntoFileConversion(const std::string& path, const std::vector<std::string>& labels,
                                      bool openEditor, const std::optional<geodata::CoordRef>& inputRef);
  // The file conversion screen's added-information draft stating the
  // reference, applied.
  virtual void ApplyFromToDraft(const geodata::CoordRef& ref);
  // The point of a "point" request into the conversion tab.
  virtual void OpenPoint(const formats::JsonNode& request);

  // The point report's lines at a WGS84 position; tests replace it.
  std::function<std::vector<std::string>(double lat, double lon)> SpotReportLines;

  // Set by the main window; an unset one is skipped.
  std::function<void()> OpenFileConversionWindow;
  std::function<void()> BringMainToFront;
  // Takes the list over: the window it opens owns it.
  std::function<void(std::unique_ptr<TovcFileListViewModel>)> OpenFileListWindow;
  std::function<void(const HeatmapItem&)> OpenHeatmapWindow;

 signals:
  void propertyChanging(const QString& name);
  void propertyChanged(const QString& name);
  void SelectedTabChanged();

 private:
  void WireScreens();
  void AlignFileConversion(const geodata::CoordRef& inputRef, const std::vector<geodata::CoordRef>& outputRefs);
  void SaveIfNewest(std::uint64_t generation);
  // A command result on the map, whose tab is then selected.
  void ShowOnMap(ResultViews::MapResult view);
  // How many of a result's features the map draws.
  std::size_t MapCap() const;

  QString TitleText() const;
  QString ShortCreditText() const;
  QString PublicSurveyNoticeText() const;
  QObject* SettingsObject() const;
  QObject* ConversionObject() const { return conversion_->ViewModel(); }
  QObject* FileConversionObject() const { return fileConversion_->ViewModel(); }
  QObject* MapObject() const { return map_->ViewModel(); }
  QObject* InfoObject() const { return info_->ViewModel(); }
  QObject* SettingsVmObject() const { return settingsVm_->ViewModel(); }

  SingleShotTimerFactory timers_;
  std::unique_ptr<AppSettings> settings_;
  std::unique_ptr<engine::VelkorTransformer> transformer_;
  std::unique_ptr<IConversionScreen> conversion_;
  std::unique_ptr<IFileConversionScreen> fileConversion_;
  std::unique_ptr<IMapScreen> map_;
  std::unique_ptr<IInfoScreen> info_;
  std::unique_ptr<ISettingsScreen> settingsVm_;
  int selectedTab_ = kMapTab;
  std::uint64_t saveGeneration_ = 0;
};

}  // namespace desktop
