// libFuzzer target: outside bytes through the DM reader. Only
// GeoFileException may leave it, the note is always set, and every feature
// has the vertices its kind needs. tests/data/dm seeds it.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>

#include "formats/DmFormat.h"
#include "WholeFeaturesFuzz.h"
#include "geodata/GeoFileException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  formats::DmFormat::LastReadNote.clear();
  geodata::GeoFeatureSet set;
  try {
    set = formats::DmFormat::Read(support::BytesView(data, size));
  } catch (const geodata::GeoFileException&) {
    if (formats::DmFormat::LastReadNote.empty()) __builtin_trap();
    return 0;
  }
  if (set.Features.empty() || formats::DmFormat::LastReadNote.empty()) __builtin_trap();
  fuzz::TrapOnPartialFeatures(set);
  return 0;
}
