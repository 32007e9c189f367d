#pragma once
// The system's own GeoFeatureSet JSON (".gfs.json").
// Not ported yet: every operation raises GeoFileIO::NotPorted; the per-thread
// notes and summaries already exist so callers can be written against them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geodata/ConversionResult.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFeature.h"
#include "support/Bytes.h"

namespace formats {

// What the last GfsFormat::Write on a thread did.
struct GfsWriteSummary {
  std::string CrsLabel;  // text naming the reference written
  std::int32_t NoHeightVertices = 0;  // vertices written without a height
  std::int32_t Skipped = 0;  // features without a writable geometry
  bool operator==(const GfsWriteSummary&) const = default;
};

struct GfsFormat {
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // The warning of the last Read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;

  // The summary of the last Write on this thread; none before any write.
  static inline thread_local std::optional<GfsWriteSummary> LastWriteSummary;
};

}  // namespace formats
