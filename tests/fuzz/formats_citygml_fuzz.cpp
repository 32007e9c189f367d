// libFuzzer target: outside bytes through the PLATEAU CityGML reader (a
// document or a ZIP of them). tests/data/citygml makes a useful seed.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>

#include "formats/CityGmlFormat.h"
#include "geodata/GeoFileException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    (void)formats::CityGmlFormat::Read(support::BytesView(data, size));
  } catch (const geodata::GeoFileException&) {
  }
  return 0;
}
