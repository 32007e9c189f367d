#include "formats/GeoTiffFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet GeoTiffFormat::Read(support::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Geotiff);
}

}  // namespace formats
