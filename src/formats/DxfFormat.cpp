#include "formats/DxfFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet DxfFormat::Read(support::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Dxf);
}

support::Bytes DxfFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Dxf);
}

}  // namespace formats
