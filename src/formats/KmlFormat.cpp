#include "formats/KmlFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet KmlFormat::Read(support::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Kml);
}

support::Bytes KmlFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Kml);
}

}  // namespace formats
