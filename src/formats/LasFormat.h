#pragma once
// LAS point clouds (LAS 1.4 written; compressed LAZ refused).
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

struct LasFormat {
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // The warning of the last Read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;
};

}  // namespace formats
