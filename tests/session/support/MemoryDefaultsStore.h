#pragma once
// An in-memory store of output-sidecar defaults keyed by the format's stored
// name, as the desktop program's settings keep them; it hands out and keeps
// copies, and counts its calls.

#include <map>
#include <optional>
#include <string>

#include "geodata/GeoFileFormat.h"
#include "session/IOutputSidecarDefaultsStore.h"

namespace session::testing {

class MemoryDefaultsStore final : public IOutputSidecarDefaultsStore {
 public:
  std::optional<geodata::OutputSidecarDefaults> Load(geodata::GeoFileFormat format) override {
    ++LoadCount;
    const auto it = entries_.find(std::string(geodata::GeoFileFormatInfo::RawValue(format)));
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  void Save(geodata::GeoFileFormat format, const geodata::OutputSidecarDefaults& value) override {
    ++SaveCount;
    entries_[std::string(geodata::GeoFileFormatInfo::RawValue(format))] = value;
  }

  // The stored entry under a raw format name, for checks.
  std::optional<geodata::OutputSidecarDefaults> Entry(const std::string& rawValue) const {
    const auto it = entries_.find(rawValue);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

  int LoadCount = 0;
  int SaveCount = 0;

 private:
  std::map<std::string, geodata::OutputSidecarDefaults> entries_;
};

}  // namespace session::testing
