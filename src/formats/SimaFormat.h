#pragma once
// SIMA survey files: comma-separated records of numbered coordinate points
// ("A01") and parcel blocks ("D00" … "D99") whose corners ("B01") refer to
// those points by number or name.
//
// The reader turns every point record into a Point feature and every parcel
// block into a Polygon (three or more corners, ring stored closed) or a Line
// (two corners) over those points. Its features are held compactly: the
// points' texts in one field table and their numbers in flat arrays, each
// record made on demand.
//
// The writer writes one projected reference: the points first, then one
// parcel per line, polygon outer ring and hole; parcel vertices that fall on
// a written point (same coordinates to the millimetre) reuse its number,
// others get new point records numbered after the largest numeric one.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "geodata/ConversionResult.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFeature.h"
#include "support/Bytes.h"

namespace formats {

// What the last SimaFormat::Write on a thread did.
struct SimaWriteSummary {
  std::int32_t Polygons = 0;  // polygons whose outer ring was written
  std::int32_t Lines = 0;  // lines written, each part of a multi-line once
  std::int32_t Holes = 0;  // holes written as separate parcels
  std::int32_t AddedVertices = 0;  // point records added for parcel corners
  std::int32_t Skipped = 0;  // parcels with too few corners, not written
  bool operator==(const SimaWriteSummary&) const = default;
};

// What a record line is, by its code (the first field).
enum class SimaRecordKind {
  Header,       // G00
  Point,        // A01
  ParcelStart,  // D00
  Corner,       // B01, B02
  ParcelEnd,    // D99
  Ignored,      // Z00, A00, A02, A99, "C" and two number characters
  Unknown,      // anything else: counted as skipped
};

struct SimaFormat {
  // Raises GeoFileException: EncodingUndetectable (neither UTF-8 nor code
  // page 932), NoPoints (no point record read). Every other irregularity
  // only raises the skipped count.
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  // The file in the options' encoding, every line ending CR LF. Raises
  // GeoFileException: ParseFailed (no output reference, or a geographic
  // target), NothingWritable, EncodingConversionFailed (the options' label).
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // The kind of a record whose code field (trimmed) is given; lower case
  // counts as upper case.
  static SimaRecordKind KindOf(std::string_view code);
  // The fields of one line, split at every "," and each trimmed; views into
  // the line. At least one field.
  static void SplitFields(std::string_view line, std::vector<std::string_view>& fields);

  // The summary of the last Write on this thread; none before any write.
  static inline thread_local std::optional<SimaWriteSummary> LastWriteSummary;

  // Point records the last Write on this thread wrote with an empty Z
  // although the value had an ellipsoidal height: no orthometric height.
  static inline thread_local std::int32_t LastBlankedHeights = 0;
};

}  // namespace formats
