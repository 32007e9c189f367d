#pragma once
// The views of command results that `tovc -open` hands over: what the map
// shows for each (its list, title and summary, and the builder of its
// overlay). The shell puts them on the map; nothing here touches a screen.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "desktop/core/Screens.h"
#include "desktop/map/MapRecords.h"
#include "formats/JsonDocument.h"

namespace desktop::ResultViews {

// A result's list under the map and the overlay drawn for an arrow scale.
struct MapResult {
  TovcDisplay Display;
  OverlayBuilder Builder;
};

// Lines at one point: a list of them only, a red pin with all of them, and
// the map framed around the point.
MapResult SpotLines(const std::string& title, const std::vector<std::string>& lines, double lat, double lon);

// A spot result ("geoid", "inspect", "quake_at"): its lines at its point;
// none when the hand-over has no point.
std::optional<MapResult> Spot(const formats::JsonNode& handover, const std::string& command);

// The point of a request ("open"."args") when it names a reference in
// storage form and exactly two numbers.
std::optional<ExternalPoint> HandedPoint(const formats::JsonNode& request);

// The national or event maximum of "quake max"; none without its point.
std::optional<MapResult> QuakeMax(const formats::JsonNode& handover);

// The two points of "measure" with the line between them; none without
// them.
std::optional<MapResult> Measure(const formats::JsonNode& handover);

// The figures of "geometry", read from the files the result names (relative
// names from the working folder); at most cap of them are drawn.
MapResult Geometry(const formats::JsonNode& handover, const std::string& workingFolder,
                   const formats::JsonNode& request, std::size_t cap);

// The displacements of "diff" as arrows, at most cap rows drawn; none
// without a result object.
std::optional<MapResult> Diff(const formats::JsonNode& handover, const std::string& workingFolder,
                              const formats::JsonNode& request, std::size_t cap);

}  // namespace desktop::ResultViews
