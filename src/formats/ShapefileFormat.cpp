#include "formats/ShapefileFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet ShapefileFormat::Read(geodata::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Shapefile);
}

geodata::Bytes ShapefileFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Shapefile);
}

}  // namespace formats
