#pragma once
// KMZ: a ZIP archive holding a KML document ("doc.kml"). Reading picks the
// archive's document (a "doc.kml" first, else the first ".kml", never the
// resource forks of macOS archivers); writing stores the one document.

#include "geodata/ConversionResult.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFeature.h"
#include "support/Bytes.h"

namespace formats {

struct KmzFormat {
  // KmlFormat::Read of the chosen entry, its summary prefixed with the
  // entry's name and " / ". Raises GeoFileException: ZipFailed (a damaged
  // archive), ParseFailed ("KMZ 内に KML が見つかりません", or the document's
  // own failure), NoPoints.
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  // The single stored entry "doc.kml" holding KmlFormat::Write's bytes.
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);
};

}  // namespace formats
