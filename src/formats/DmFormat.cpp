#include "formats/DmFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet DmFormat::Read(geodata::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Dm);
}

}  // namespace formats
