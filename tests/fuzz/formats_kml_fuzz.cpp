// libFuzzer target: outside bytes through the KML reader, written again and
// read back (WgsRoundTripFuzz.h). The KML fixtures (tests/data/kml) make
// useful seeds. Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include "WgsRoundTripFuzz.h"
#include "formats/KmlFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::WgsRoundTrip<formats::KmlFormat>(data, size, /*withGeoidHeight=*/false);
}
