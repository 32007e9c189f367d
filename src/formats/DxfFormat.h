#pragma once
// ASCII DXF drawings; the reader follows FormatSettings::DxfXAxisNorth of its thread.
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

// What the last DxfFormat::Write on a thread did.
struct DxfWriteSummary {
  std::int32_t Points = 0;  // point entities written
  std::int32_t Lines = 0;  // line entities written
  std::int32_t Polygons = 0;  // polygon entities written
  bool Geodata = false;  // a GEODATA object was written
  std::int32_t NoHeightVertices = 0;  // vertices written with Z = 0
  bool operator==(const DxfWriteSummary&) const = default;
};

struct DxfFormat {
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // The warning of the last Read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;

  // The summary of the last Write on this thread; none before any write.
  static inline thread_local std::optional<DxfWriteSummary> LastWriteSummary;
};

}  // namespace formats
