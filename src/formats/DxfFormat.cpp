#include "formats/DxfFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet DxfFormat::Read(geodata::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Dxf);
}

geodata::Bytes DxfFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Dxf);
}

}  // namespace formats
