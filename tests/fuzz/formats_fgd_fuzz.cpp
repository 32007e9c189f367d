// libFuzzer target: outside bytes through the fundamental geospatial data
// GML reader (a document or a ZIP of them). The first byte chooses the type
// selection: odd for every type, even for the default. tests/data/fgd behind
// both choices makes a useful seed.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/FgdFormat.h"
#include "geodata/FormatSettings.h"
#include "geodata/GeoFileException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    geodata::FormatSettings::FgdTypes = std::vector<std::string>{};
  } else {
    geodata::FormatSettings::FgdTypes.reset();
  }
  try {
    (void)formats::FgdFormat::Read(support::BytesView(data + 1, size - 1));
  } catch (const geodata::GeoFileException&) {
  }
  return 0;
}
