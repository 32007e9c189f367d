// The shell's side of the command results that `tovc -open` hands over: each
// result's view is made in results/ and shown here, on the map or in the
// information tab.

#include <algorithm>
#include <exception>
#include <utility>

#include "desktop/core/HeatmapGroup.h"
#include "desktop/results/ResultViews.h"
#include "desktop/shell/MainWindowViewModel.h"
#include "engine/ErrorText.h"
#include "engine/SpotReport.h"
#include "formats/JsonDocument.h"
#include "support/Log.h"

namespace desktop {

using formats::JsonNode;

// Takes the view by value so that its parts can be moved into the map. The tab is switched only
// after the map has received them.
void MainWindowViewModel::ShowOnMap(ResultViews::MapResult view) {
  map_->ShowTovc(std::move(view.Display), std::move(view.Builder));
  SetSelectedTab(kMapTab);
}

// A negative limit becomes 0 before the cast; converted directly, -1 would turn into the largest
// size_t and lift the cap.
std::size_t MainWindowViewModel::MapCap() const { return static_cast<std::size_t>(std::max(map_->MaxItems(), 0)); }

void MainWindowViewModel::ShowSpot(const JsonNode& handover, const std::string& command, const JsonNode& request) {
  std::optional<ResultViews::MapResult> view = ResultViews::Spot(handover, command);
  // Leaves before anything is touched, so an unusable result changes neither the conversion input
  // nor the selected tab.
  if (!view) return;
  if (const std::optional<ExternalPoint> handed = ResultViews::HandedPoint(request);
      handed && conversion_->IsReady()) {
    // Applied before the result is shown, so a map update raised during this call cannot replace
    // the result's view. When the conversion screen is not ready the point is skipped, but the map
    // still shows the result.
    conversion_->ApplyExternalPoint(*handed);
  }
  ShowOnMap(std::move(*view));
}

void MainWindowViewModel::ShowSpotLines(const std::string& title, const std::vector<std::string>& lines, double lat,
                                        double lon) {
  ShowOnMap(ResultViews::SpotLines(title, lines, lat, lon));
}

void MainWindowViewModel::InspectAt(double lat, double lon) {
  // Covers both building the report and showing it. Any exception ends here, with the full text in
  // the log and the short message in the notice, so none reaches the map that made the call.
  try {
    const std::vector<std::string> lines =
        SpotReportLines ? SpotReportLines(lat, lon) : engine::SpotReport::Build(geodata::Datum::Wgs84, lat, lon).Lines;
    ShowSpotLines("この地点を調べる", lines, lat, lon);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    support::Log::Error("この地点を調べる: " + engine::ErrorText::FullText(error));
    Notice("この地点を調べられませんでした: " + engine::ErrorText::MessageOf(error));
  }
}


void MainWindowViewModel::ShowQuakeMax(const JsonNode& handover) {
  if (std::optional<ResultViews::MapResult> view = ResultViews::QuakeMax(handover)) ShowOnMap(std::move(*view));
}

void MainWindowViewModel::ShowHeatmap(const std::optional<std::string>& imageName) {
  SetSelectedTab(2);
  const auto& groups = info_->HeatmapGroups();
  for (const auto& group : groups) {
    // Only groups holding an image with one of these name prefixes are unfolded; the others keep
    // their state, and an open group is never folded.
    const bool unfolds = std::ranges::any_of(group->Items(), [](const HeatmapItem& item) {
      return item.ImageName.starts_with("datum_jgd2011") || item.ImageName.starts_with("datum_jgd2024b");
    });
    if (unfolds && !group->IsExpanded()) group->SetIsExpanded(true);
  }
  // Without an image name, showing the tab with its groups unfolded is the whole result.
  if (!imageName) return;
  for (const auto& group : groups) {
    for (const HeatmapItem& item : group->Items()) {
      // The name must match in full, and the first match ends the search. The return also skips
      // the notice below, even when no window callback is set.
      if (item.ImageName != *imageName) continue;
      if (OpenHeatmapWindow) OpenHeatmapWindow(item);
      return;
    }
  }
  Notice("この地震のヒートマップの画像はありません");
}


void MainWindowViewModel::ShowMeasure(const JsonNode& handover) {
  if (std::optional<ResultViews::MapResult> view = ResultViews::Measure(handover)) ShowOnMap(std::move(*view));
}

void MainWindowViewModel::ShowGeometry(const JsonNode& handover, const std::string& workingFolder,
                                       const JsonNode& request) {
  // Geometry yields a view unconditionally, so this switches to the map every time, whereas the
  // measure, diff and quake results may be empty and then leave the tab alone.
  ShowOnMap(ResultViews::Geometry(handover, workingFolder, request, MapCap()));
}

void MainWindowViewModel::ShowDiff(const JsonNode& handover, const std::string& workingFolder,
                                   const JsonNode& request) {
  // The cap is read from the map for each result, so a changed limit applies from the next one.
  if (std::optional<ResultViews::MapResult> view = ResultViews::Diff(handover, workingFolder, request, MapCap())) {
    ShowOnMap(std::move(*view));
  }
}

}  // namespace desktop
