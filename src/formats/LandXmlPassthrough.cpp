#include "formats/LandXmlPassthrough.h"

#include "formats/GeoFileIO.h"

namespace formats {

std::optional<LandXmlPassthrough::Plan> LandXmlPassthrough::MakePlan(geodata::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Landxml);
}

LandXmlPassthrough::ApplyResult LandXmlPassthrough::Apply(const Plan&, const std::vector<ConvertedPoint>&,
                                                          const std::string&, const std::string&,
                                                          std::optional<std::int32_t>) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Landxml);
}

}  // namespace formats
