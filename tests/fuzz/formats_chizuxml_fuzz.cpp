// libFuzzer target: outside bytes through the map XML reader, one document
// or a ZIP of them. Only GeoFileException may leave it; every feature it
// gives must have the vertices its kind needs. tests/data/chizuxml seeds it.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>

#include "formats/ChizuXmlFormat.h"
#include "WholeFeaturesFuzz.h"
#include "geodata/GeoFileException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  geodata::GeoFeatureSet set;
  try {
    set = formats::ChizuXmlFormat::Read(support::BytesView(data, size));
  } catch (const geodata::GeoFileException&) {
    return 0;
  }
  if (set.Features.empty()) __builtin_trap();  // an empty set is refused
  fuzz::TrapOnPartialFeatures(set);
  return 0;
}
