#pragma once
// The map tab's view model in its first form: it keeps the point, the file
// data, the message and the command result it is given, publishes the
// command result's overlay, and calls its callbacks. Drawing, modes and the
// file overlay grow here later.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/core/Screens.h"

namespace desktop {

class AppSettings;

class MapViewModel : public QObject, public IMapScreen {
  Q_OBJECT
  Q_PROPERTY(QString Message READ MessageText NOTIFY MessageChanged)
  Q_PROPERTY(bool MessageIsError READ MessageIsError NOTIFY MessageChanged)
  Q_PROPERTY(int MessageMilliseconds READ MessageMilliseconds NOTIFY MessageChanged)

 public:
  explicit MapViewModel(AppSettings& settings);

  QObject* ViewModel() override { return this; }
  AppSettings& Settings() { return settings_; }

  void ShowConversionLocation(const MapDisplayRequest& request) override;
  const std::optional<MapDisplayRequest>& CurrentRequest() const { return request_; }
  void ShowFileConversion(std::shared_ptr<const ConversionMapData> data) override;
  const std::shared_ptr<const ConversionMapData>& FileData() const { return fileData_; }

  void ShowMessage(const std::string& text, bool error) override;
  const std::string& Message() const { return message_; }
  bool MessageIsError() const { return messageIsError_; }
  // How long the message stays: 5,000 ms for an error, else 3,000 ms.
  int MessageMilliseconds() const { return messageIsError_ ? 5000 : 3000; }

  // Hides the file display, keeps the command result and publishes the
  // builder's overlay for the arrow scale 1, with the extra pin kept.
  void ShowTovc(TovcDisplay display, OverlayBuilder builder) override;
  const std::optional<TovcDisplay>& Tovc() const { return tovc_; }
  const std::optional<MapOverlay>& Overlay() const { return overlay_; }

  // The feature cap of the map overlays: the settings' value when it is one
  // of 512, 1024, 2048, 4096 and 8192, else 512.
  std::int32_t MaxItems() const override;

  void SetOpenFileConversion(std::function<void()> callback) override { openFileConversion_ = std::move(callback); }
  void SetInspectAt(std::function<void(double, double)> callback) override { inspectAt_ = std::move(callback); }
  // The map's own commands, for its view.
  Q_INVOKABLE void OpenFileConversion();
  Q_INVOKABLE void InspectAt(double lat, double lon);

 signals:
  void MessageChanged();
  void OverlayChanged();

 private:
  QString MessageText() const { return QString::fromStdString(message_); }

  AppSettings& settings_;
  std::optional<MapDisplayRequest> request_;
  std::shared_ptr<const ConversionMapData> fileData_;
  std::string message_;
  bool messageIsError_ = false;
  std::optional<TovcDisplay> tovc_;
  OverlayBuilder builder_;
  std::optional<MapOverlay> overlay_;
  std::function<void()> openFileConversion_;
  std::function<void(double, double)> inspectAt_;
};

}  // namespace desktop
