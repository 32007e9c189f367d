#pragma once
// The file conversion window's view model in its first form: it keeps the
// references, choices and draft it is given and calls its callbacks; loading,
// converting and the map data grow here later.

#include <QObject>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/core/Screens.h"
#include "geodata/GeoFileFormat.h"

namespace engine {
class ICoordinateTransformer;
}

namespace desktop {

class AppSettings;

class FileConversionViewModel : public QObject, public IFileConversionScreen {
  Q_OBJECT
  Q_PROPERTY(bool HasInput READ HasInput NOTIFY HasInputChanged)
  Q_PROPERTY(bool HasDeclaredRef READ HasDeclaredRef NOTIFY HasDeclaredRefChanged)
  Q_PROPERTY(QString Status READ StatusText NOTIFY StatusChanged)
  Q_PROPERTY(bool DxfXAxisNorth READ DxfXAxisNorth WRITE SetDxfXAxisNorth NOTIFY DxfXAxisNorthChanged)

 public:
  FileConversionViewModel(AppSettings& settings, engine::ICoordinateTransformer& transformer);

  QObject* ViewModel() override { return this; }
  AppSettings& Settings() { return settings_; }
  engine::ICoordinateTransformer& Transformer() { return transformer_; }

  bool HasInput() const override { return hasInput_; }
  bool HasDeclaredRef() const override { return hasDeclaredRef_; }
  void ShowInputRefInUi(const geodata::CoordRef& ref) override { inputRef_ = ref; }
  const geodata::CoordRef& InputRef() const { return inputRef_; }
  void SyncOutputRefs(const std::vector<geodata::CoordRef>& refs) override;
  const std::vector<geodata::CoordRef>& OutputRefs() const { return outputRefs_; }
  // The selected output reference; none while the list is empty.
  std::optional<geodata::CoordRef> SelectedOutputRef() const;
  void SelectOutputFormat(geodata::GeoFileFormat format) override { outputFormat_ = format; }
  const std::optional<geodata::GeoFileFormat>& OutputFormat() const { return outputFormat_; }
  void LoadFile(const std::string& path) override { loadedPath_ = path; }
  const std::optional<std::string>& LoadedPath() const { return loadedPath_; }
  // The map data of the input and the output read back, and a message when
  // the output could not be used; none while nothing is loaded.
  std::pair<std::shared_ptr<const ConversionMapData>, std::optional<std::string>> MapDataWithOutput(
      const std::string& outputPath) const override;

  std::string Status() const override { return status_; }
  void SetStatus(const std::string& text) override;

  // The added-information draft.
  std::string DraftDatum;    // "Tokyo", "JGD2000", "JGD2011", "JGD2024", "WGS84"
  std::string DraftVariant;  // "jgd2024" .. "jgd2024bd"
  std::string DraftSystem;   // "geographic", "plane_rectangular", "utm"
  int DraftZone = 0;
  bool DxfXAxisNorth() const { return dxfXAxisNorth_; }
  void SetDxfXAxisNorth(bool value) override;
  void SetDraft(const std::string& datum, const std::string& system, std::optional<int> zone) override {
    DraftDatum = datum;
    DraftSystem = system;
    if (zone) DraftZone = *zone;
  }
  void SetDraftVariant(const std::string& variant) override { DraftVariant = variant; }

  Q_INVOKABLE void ApplyDraft() override {}
  // Completes when the conversion has ended.
  std::shared_future<void> Convert() override;
  // Hands the last conversion's map data to ShowOnMap; nothing without one.
  Q_INVOKABLE void ShowResultOnMap() override;

  void SetShowOnMap(std::function<void(std::shared_ptr<const ConversionMapData>)> callback) override {
    showOnMap_ = std::move(callback);
  }
  // Set by the window's view: opens the missing-information editor.
  std::function<void()> RequestAdditionalInfo;
  void OpenAdditionalInfo() override {
    if (RequestAdditionalInfo) RequestAdditionalInfo();
  }

 signals:
  void propertyChanging(const QString& name);
  void propertyChanged(const QString& name);
  void HasInputChanged();
  void HasDeclaredRefChanged();
  void StatusChanged();
  void DxfXAxisNorthChanged();

 private:
  QString StatusText() const { return QString::fromStdString(status_); }

  AppSettings& settings_;
  engine::ICoordinateTransformer& transformer_;
  bool hasInput_ = false;
  bool hasDeclaredRef_ = false;
  bool dxfXAxisNorth_ = true;
  std::string status_;
  geodata::CoordRef inputRef_;
  std::vector<geodata::CoordRef> outputRefs_;
  std::optional<geodata::GeoFileFormat> outputFormat_;
  std::optional<std::string> loadedPath_;
  std::shared_ptr<const ConversionMapData> lastResult_;
  std::function<void(std::shared_ptr<const ConversionMapData>)> showOnMap_;
};

}  // namespace desktop
