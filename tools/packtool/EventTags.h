#pragma once

#include <string>
#include <string_view>

#include "PackWriter.h"

namespace packtool {

// Checks the text of an "event_holes" or "event_max" tag against its table
// and returns it as compact JSON. Throws ToolError naming `source` when the
// text does not fit. Other keys are returned unchanged.
std::string CheckTagValue(std::string_view key, std::string_view text, const std::string& source);

// South-west corner of a third-level mesh code, in degrees.
void MeshCodeSouthWest(std::int32_t code, double& lat, double& lon);

// The "event_max" table of an event data set: per non-empty layer, the code
// whose shift (column 0 latitude seconds, column 1 longitude seconds, each
// stored ÷ scale) is largest on GRS80; the first on ties.
std::string ComputeEventMax(const std::vector<MeshLayerData>& layers, std::int32_t scale);

}  // namespace packtool
