#include "formats/SimaFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet SimaFormat::Read(support::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Sima);
}

support::Bytes SimaFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Sima);
}

}  // namespace formats
