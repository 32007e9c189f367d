#pragma once
// KML 2.2 documents: placemarks in WGS84 latitude and longitude.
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

struct KmlFormat {
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);
};

}  // namespace formats
