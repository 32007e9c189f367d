#include "formats/SimaPassthrough.h"

#include "formats/GeoFileIO.h"

namespace formats {

SimaPassthrough::Plan SimaPassthrough::MakePlan(geodata::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Sima);
}

SimaPassthrough::ApplyResult SimaPassthrough::Apply(const Plan&, const std::vector<ConvertedPoint>&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Sima);
}

}  // namespace formats
