#include "formats/DxfPassthrough.h"

#include "formats/GeoFileIO.h"

namespace formats {

DxfPassthrough::Plan DxfPassthrough::MakePlan(geodata::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Dxf);
}

DxfPassthrough::ApplyResult DxfPassthrough::Apply(const Plan&, const std::vector<std::optional<Position>>&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Dxf);
}

}  // namespace formats
