/*
 * Holds the state of the conversion window and passes changes of the status and the axis choice to
 * ChangeProperty together with their signals.
 */
#include "desktop/fileconv/FileConversionViewModel.h"

#include "desktop/core/AppSettings.h"
#include "desktop/core/PropertyChange.h"

namespace desktop {

// Settings and transformer are kept as references and must outlive this object. The axis choice is
// copied once, so later changes in the settings do not reach it.
FileConversionViewModel::FileConversionViewModel(AppSettings& settings, engine::ICoordinateTransformer& transformer)
    : settings_(settings), transformer_(transformer), dxfXAxisNorth_(settings.DxfXAxisNorth()) {}

void FileConversionViewModel::SyncOutputRefs(const std::vector<geodata::CoordRef>& refs) { outputRefs_ = refs; }

std::optional<geodata::CoordRef> FileConversionViewModel::SelectedOutputRef() const {
  // The first reference counts as the selected one, so a new list from SyncOutputRefs can change
  // the selection. Calling front() on an empty list would be undefined.
  if (outputRefs_.empty()) return std::nullopt;
  return outputRefs_.front();
}

std::pair<std::shared_ptr<const ConversionMapData>, std::optional<std::string>>
FileConversionViewModel::MapDataWithOutput(const std::string&) const {
  return {nullptr, std::nullopt};
}

void FileConversionViewModel::SetStatus(const std::string& text) {
  ChangeProperty(*this, status_, text, "Status", &FileConversionViewModel::StatusChanged);
}

void FileConversionViewModel::SetDxfXAxisNorth(bool value) {
  ChangeProperty(*this, dxfXAxisNorth_, value, "DxfXAxisNorth", &FileConversionViewModel::DxfXAxisNorthChanged);
}

std::shared_future<void> FileConversionViewModel::Convert() {
  std::promise<void> done;
  done.set_value();
  return done.get_future().share();
}

void FileConversionViewModel::ShowResultOnMap() {
  // Calling an empty std::function would raise, so the callback is tested too.
  if (lastResult_ && showOnMap_) showOnMap_(lastResult_);
}

}  // namespace desktop
