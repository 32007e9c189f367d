#include "formats/WorldFileFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet WorldFileFormat::Read(support::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Worldfile);
}

support::Bytes WorldFileFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Worldfile);
}

}  // namespace formats
