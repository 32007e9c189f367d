#include "formats/ChizuXmlFormat.h"

#include "formats/GeoFileIO.h"

namespace formats {

geodata::GeoFeatureSet ChizuXmlFormat::Read(geodata::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::ChizuXml);
}

}  // namespace formats
