#pragma once
// The heat-map images the build drew from its data pack (tools/heatmapgen)
// and compiled into the program as a generated source of the build tree.

#include <functional>
#include <map>
#include <string>

#include "support/Bytes.h"

namespace tovc {

// By resource name: "heatmaps/" + QuakeEvent::HeatmapName.
const std::map<std::string, support::BytesView, std::less<>>& EmbeddedHeatmaps();

}  // namespace tovc
