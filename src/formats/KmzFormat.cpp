#include "formats/KmzFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet KmzFormat::Read(support::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Kmz);
}

support::Bytes KmzFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Kmz);
}

}  // namespace formats
