#include "formats/ChizuXmlFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet ChizuXmlFormat::Read(support::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::ChizuXml);
}

}  // namespace formats
