#include "formats/FgdFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet FgdFormat::Read(support::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Fgd);
}

}  // namespace formats
