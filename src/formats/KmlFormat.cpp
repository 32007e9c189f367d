#include "formats/KmlFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet KmlFormat::Read(geodata::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Kml);
}

geodata::Bytes KmlFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Kml);
}

}  // namespace formats
