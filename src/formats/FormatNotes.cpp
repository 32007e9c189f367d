#include "formats/FormatNotes.h"

#include "formats/GeoPackageFormat.h"

namespace formats {

void FormatNotes::Register() { GeoPackageFormat::Register(); }

}  // namespace formats
