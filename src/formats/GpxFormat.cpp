#include "formats/GpxFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet GpxFormat::Read(geodata::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Gpx);
}

geodata::Bytes GpxFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Gpx);
}

}  // namespace formats
