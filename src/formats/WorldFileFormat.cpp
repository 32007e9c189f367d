#include "formats/WorldFileFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet WorldFileFormat::Read(geodata::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Worldfile);
}

geodata::Bytes WorldFileFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Worldfile);
}

}  // namespace formats
