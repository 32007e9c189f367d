#include "formats/KmzFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet KmzFormat::Read(geodata::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Kmz);
}

geodata::Bytes KmzFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Kmz);
}

}  // namespace formats
