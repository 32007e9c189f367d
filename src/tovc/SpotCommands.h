#pragma once
// The JSON records that the point commands (geoid, inspect, quake) and info
// share. The command entries themselves are declared in CalcCommands.h.

#include "engine/NationalMax.h"
#include "tovc/JsonOut.h"

namespace tovc::SpotCommands {

// A data set's version object: "id", "label", "name", "short", for POS2JGD
// data "pos2jgdVersion" and "default", "yearMonth" when known, one member per
// detail in its order (dates as "yyyy-MM-dd", a missing value as null),
// "hash", and "expired" with "expiryWarning" once the data's period ended.
Json VersionJson(const engine::DataVersion& version);

}  // namespace tovc::SpotCommands
