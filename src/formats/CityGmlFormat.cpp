#include "formats/CityGmlFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet CityGmlFormat::Read(support::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Citygml);
}

}  // namespace formats
