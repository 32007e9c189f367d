#include "formats/DmFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet DmFormat::Read(support::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Dm);
}

}  // namespace formats
