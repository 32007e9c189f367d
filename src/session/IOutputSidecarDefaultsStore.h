#pragma once
// Remembered values of output sidecars per output format: survey date,
// height revision, note and whether a sidecar is written at all. The desktop
// program keeps them in its settings; the command line has no store.

#include <optional>

#include "geodata/AdditionalInfoDraft.h"
#include "geodata/GeoFileFormat.h"

namespace session {

class IOutputSidecarDefaultsStore {
 public:
  virtual ~IOutputSidecarDefaultsStore() = default;
  // A copy of the entry of the format, or none when it has none.
  virtual std::optional<geodata::OutputSidecarDefaults> Load(geodata::GeoFileFormat format) = 0;
  // Stores a copy under the format, replacing an earlier entry.
  virtual void Save(geodata::GeoFileFormat format, const geodata::OutputSidecarDefaults& value) = 0;
};

}  // namespace session
