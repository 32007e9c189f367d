#pragma once
// Zipped Shapefiles (or a bare ".shp"), one shape set per geometry family.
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

// What the last ShapefileFormat::Write on a thread did.
struct ShapefileWriteSummary {
  std::vector<std::string> Files;  // names of the entries written into the ZIP
  std::vector<std::string> TruncatedFieldNames;  // column names cut to 10 bytes
  std::int32_t NoHeightVertices = 0;  // vertices written with Z = 0 for want of a height
  std::int32_t Skipped = 0;  // features without a writable geometry
  bool operator==(const ShapefileWriteSummary&) const = default;
};

struct ShapefileFormat {
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // The warning of the last Read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;

  // The summary of the last Write on this thread; none before any write.
  static inline thread_local std::optional<ShapefileWriteSummary> LastWriteSummary;
};

}  // namespace formats
