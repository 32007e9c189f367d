#pragma once
// J-LandXML (LandXML 1.2) survey files.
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

// What the last LandXmlFormat::Write on a thread did.
struct LandXmlWriteSummary {
  std::int32_t Points = 0;  // coordinate points
  std::int32_t Lines = 0;  // line plan features
  std::int32_t Polygons = 0;  // polygon plan features
  std::int32_t Holes = 0;  // polygon holes written as separate plan features
  std::int32_t NoHeightVertices = 0;  // vertices written without an elevation
  bool operator==(const LandXmlWriteSummary&) const = default;
};

struct LandXmlFormat {
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // The warning of the last Read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;

  // The summary of the last Write on this thread; none before any write.
  static inline thread_local std::optional<LandXmlWriteSummary> LastWriteSummary;
};

}  // namespace formats
