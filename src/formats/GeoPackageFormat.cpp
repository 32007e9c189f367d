#include "formats/GeoPackageFormat.h"

namespace formats {

void GeoPackageFormat::Register() {}

}  // namespace formats
