#pragma once
// The read settings a conversion leaves on its thread, put back when an
// in-process run ends however it ends, so that the next run of a long-lived
// server starts from the defaults.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geodata/FormatSettings.h"

namespace tovc {

class ThreadSettingsScope {
 public:
  ThreadSettingsScope()
      : dxfXAxisNorth_(geodata::FormatSettings::DxfXAxisNorth),
        fgdTypes_(geodata::FormatSettings::FgdTypes) {}
  ~ThreadSettingsScope() {
    geodata::FormatSettings::DxfXAxisNorth = dxfXAxisNorth_;
    geodata::FormatSettings::FgdTypes = std::move(fgdTypes_);
  }
  ThreadSettingsScope(const ThreadSettingsScope&) = delete;
  ThreadSettingsScope& operator=(const ThreadSettingsScope&) = delete;

 private:
  bool dxfXAxisNorth_;
  std::optional<std::vector<std::string>> fgdTypes_;
};

}  // namespace tovc
