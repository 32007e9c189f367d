#pragma once
// The names of the map's records (map/MapRecords.h), for the screens'
// interfaces, which pass them along without looking inside.

#include <functional>

namespace desktop {

struct ConversionMapData;
struct MapDisplayRequest;
struct MapOverlay;
struct TovcDisplay;

// The overlay of a command result for an arrow scale; kept by the map and
// called again when the scale changes or a row is chosen.
using OverlayBuilder = std::function<MapOverlay(double arrowScale)>;

}  // namespace desktop
