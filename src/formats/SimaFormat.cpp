#include "formats/SimaFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet SimaFormat::Read(geodata::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Sima);
}

geodata::Bytes SimaFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Sima);
}

}  // namespace formats
