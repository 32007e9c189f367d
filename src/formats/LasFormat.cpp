#include "formats/LasFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet LasFormat::Read(geodata::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Las);
}

geodata::Bytes LasFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Las);
}

}  // namespace formats
