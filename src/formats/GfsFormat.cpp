#include "formats/GfsFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet GfsFormat::Read(geodata::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Gfs);
}

geodata::Bytes GfsFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Gfs);
}

}  // namespace formats
