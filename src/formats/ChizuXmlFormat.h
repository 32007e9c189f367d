#pragma once
// Ministry of Justice map XML (or a ZIP of it), read only.
// Not ported yet: every operation raises GeoFileIO::NotPorted; the per-thread
// notes and summaries already exist so callers can be written against them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geodata/GeoFeature.h"
#include "support/Bytes.h"

namespace formats {

struct ChizuXmlFormat {
  static geodata::GeoFeatureSet Read(support::BytesView bytes);

  // The warning of the last Read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;
};

}  // namespace formats
