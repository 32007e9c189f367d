#pragma once
// The conversion tab's view model in its first form: it keeps the rows'
// references and the values it is given, raises its events and runs the
// engine's start-up. The conversion itself grows here later.

#include <QObject>
#include <QString>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "desktop/core/Screens.h"

namespace desktop {

class AppSettings;

class ConversionViewModel : public QObject, public IConversionScreen {
  Q_OBJECT
  Q_PROPERTY(bool IsReady READ IsReady NOTIFY IsReadyChanged)
  Q_PROPERTY(QString Status READ StatusText NOTIFY StatusChanged)
  Q_PROPERTY(bool canOpenFileConversion READ CanOpenFileConversion CONSTANT)

 public:
  explicit ConversionViewModel(AppSettings& settings);
  // Waits for a running engine start-up: its worker must not outlive the
  // screen it reports to.
  ~ConversionViewModel() override;

  QObject* ViewModel() override { return this; }
  AppSettings& Settings() { return settings_; }

  void InitializeEngineAsync() override;
  bool IsReady() const override { return isReady_; }
  std::string Status() const override { return status_; }
  void SetStatus(const std::string& text) override;

  geodata::CoordRef InputRef() const override { return inputRef_; }
  std::vector<geodata::CoordRef> CurrentOutputRefs() const override;
  // Writes its log line and, with a subscriber, raises FileConversionRequested
  // with row 1's reference and the output references. Never raises.
  Q_INVOKABLE void OpenFileConversion() override;
  bool CanOpenFileConversion() const { return true; }

  // Switches to manual input of the point; the conversion comes with the
  // conversion road.
  void ApplyExternalPoint(const ExternalPoint& point) override;
  const std::optional<ExternalPoint>& LastExternalPoint() const { return externalPoint_; }

  Event<const MapDisplayRequest&>& MapUpdated() override { return mapUpdated_; }
  Event<const MapDisplayRequest&>& MapRequested() override { return mapRequested_; }
  Event<const geodata::CoordRef&, const std::vector<geodata::CoordRef>&>& FileConversionRequested() override {
    return fileConversionRequested_;
  }

  // The status line after the engine's start-up: the failed data sets'
  // names, or readiness.
  static std::string ReadyStatus(const std::vector<std::string>& failedDataSets);

 signals:
  void propertyChanging(const QString& name);
  void propertyChanged(const QString& name);
  void IsReadyChanged();
  void StatusChanged();

 private:
  QString StatusText() const { return QString::fromStdString(status_); }
  void SetIsReady(bool value);
  void FinishEngineStart(const std::vector<std::string>& failed, const std::optional<std::string>& error);

  AppSettings& settings_;
  bool isReady_ = false;
  std::string status_;
  geodata::CoordRef inputRef_{geodata::Datum::Wgs84};
  geodata::CoordRef targetRef_{geodata::Datum::Jgd2024BD};
  std::vector<geodata::CoordRef> additionalRefs_;
  std::optional<ExternalPoint> externalPoint_;
  Event<const MapDisplayRequest&> mapUpdated_;
  Event<const MapDisplayRequest&> mapRequested_;
  Event<const geodata::CoordRef&, const std::vector<geodata::CoordRef>&> fileConversionRequested_;
  std::future<void> engineStart_;
};

}  // namespace desktop
