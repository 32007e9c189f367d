#include "formats/ShapefileFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet ShapefileFormat::Read(support::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Shapefile);
}

support::Bytes ShapefileFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Shapefile);
}

}  // namespace formats
