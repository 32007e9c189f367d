#pragma once
// LAS point clouds: every point record of a file (at most the first
// 1,000,000) read as a point feature with its intensity, classification and
// return number, the reference taken from the file's OGC WKT or GeoKey
// record; written as LAS 1.4, point format 6, one WKT record, in exactly one
// reference. Compressed LAZ files are refused, never read as plain records.

#include <cstdint>
#include <optional>
#include <string>

#include "geodata/ConversionResult.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFeature.h"
#include "support/Bytes.h"

namespace formats {

// What the last LasFormat::Write on a thread made of missing heights: the
// file holds one Z per point, so a point without an orthometric height gets
// its ellipsoidal height, and a point with neither gets 0. The counts stop at
// 2147483647.
struct LasWriteSummary {
  std::int32_t EllipsoidalHeights = 0;  // points written with the ellipsoidal height
  std::int32_t ZeroHeights = 0;         // points written with Z = 0
  bool operator==(const LasWriteSummary&) const = default;
};

struct LasFormat {
  // Points read from one file at most; the rest are counted as skipped.
  static constexpr std::int64_t kPointCap = 1'000'000;

  // Raises GeoFileException: not LAS (short, no signature, LAZ), no points.
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  // Raises GeoFileException: no output reference, several zones under an
  // automatic one, no WKT for the target, nothing to write.
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // The warning of the last Read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;

  // The summary of the last successful Write on this thread; none before one
  // and after a failed one.
  static inline thread_local std::optional<LasWriteSummary> LastWriteSummary;
};

}  // namespace formats
