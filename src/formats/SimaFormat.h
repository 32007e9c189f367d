#pragma once
// SIMA survey files: numbered points, lines and parcels.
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

// What the last SimaFormat::Write on a thread did.
struct SimaWriteSummary {
  std::int32_t Polygons = 0;  // parcels written
  std::int32_t Lines = 0;  // lines written
  std::int32_t AddedVertices = 0;  // point records added as parcel corners
  std::int32_t Holes = 0;  // holes written as separate parcels
  std::int32_t Skipped = 0;  // parcels with too few corner points, not written
  bool operator==(const SimaWriteSummary&) const = default;
};

struct SimaFormat {
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // The summary of the last Write on this thread; none before any write.
  static inline thread_local std::optional<SimaWriteSummary> LastWriteSummary;

  // Points the last Write on this thread wrote with an empty Z for want of an orthometric height.
  static inline thread_local std::int32_t LastBlankedHeights = 0;
};

}  // namespace formats
