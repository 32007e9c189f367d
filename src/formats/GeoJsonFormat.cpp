#include "formats/GeoJsonFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet GeoJsonFormat::Read(geodata::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Geojson);
}

geodata::Bytes GeoJsonFormat::Write(const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Geojson);
}

}  // namespace formats
