#pragma once
// GPX 1.1: waypoints, routes and tracks in WGS84.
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

struct GpxFormat {
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // Polygons the last Write on this thread wrote as tracks of their outer ring.
  static inline thread_local std::int32_t LastPolygonsAsTracks = 0;
};

}  // namespace formats
