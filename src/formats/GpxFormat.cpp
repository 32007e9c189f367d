#include "formats/GpxFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet GpxFormat::Read(support::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Gpx);
}

support::Bytes GpxFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Gpx);
}

}  // namespace formats
