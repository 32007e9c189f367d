/*
 * Keeps what is handed to the map and signals changes of the message and the overlay. A command
 * result displaces the file data, and its overlay is made by the builder that came with it, which
 * stays stored beside the result.
 */
#include "desktop/map/MapViewModel.h"

#include <algorithm>

#include "desktop/core/AppSettings.h"

namespace desktop {

MapViewModel::MapViewModel(AppSettings& settings) : settings_(settings) {}

void MapViewModel::ShowConversionLocation(const MapDisplayRequest& request) {
  if (!request.Wgs84.HasPosition()) return;
  request_ = request;
}

void MapViewModel::ShowFileConversion(std::shared_ptr<const ConversionMapData> data) {
  if (!data || data->Records.empty()) return;
  fileData_ = std::move(data);
}

void MapViewModel::ShowMessage(const std::string& text, bool error) {
  message_ = text;
  messageIsError_ = error;
  emit MessageChanged();
}

void MapViewModel::ShowTovc(TovcDisplay display, OverlayBuilder builder) {
  fileData_.reset();
  tovc_ = std::move(display);
  builder_ = std::move(builder);
  // Calling an empty std::function throws, so a result without a builder gets an empty overlay.
  MapOverlay overlay = builder_ ? builder_(1.0) : MapOverlay{};
  // An extra pin equal to one the builder made is not added twice.
  if (tovc_->ExtraPin && std::find(overlay.Pins.begin(), overlay.Pins.end(), *tovc_->ExtraPin) == overlay.Pins.end()) {
    overlay.Pins.push_back(*tovc_->ExtraPin);
  }
  overlay_ = std::move(overlay);
  emit OverlayChanged();
}

std::int32_t MapViewModel::MaxItems() const {
  const std::int32_t value = settings_.MapMaxItems();
  for (const std::int32_t allowed : {512, 1024, 2048, 4096, 8192}) {
    if (value == allowed) return value;
  }
  // There is no rounding to a neighbour: 3000 gives 512, not 2048.
  return 512;
}

void MapViewModel::OpenFileConversion() {
  if (openFileConversion_) openFileConversion_();
}

void MapViewModel::InspectAt(double lat, double lon) {
  if (inspectAt_) inspectAt_(lat, lon);
}

}  // namespace desktop
