#include "formats/LasFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet LasFormat::Read(support::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Las);
}

support::Bytes LasFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Las);
}

}  // namespace formats
