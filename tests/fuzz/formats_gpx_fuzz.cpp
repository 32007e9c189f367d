// libFuzzer target: outside bytes through the GPX reader, written again and
// read back (WgsRoundTripFuzz.h). tests/data/gpx makes a useful seed.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include "WgsRoundTripFuzz.h"
#include "formats/GpxFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::WgsRoundTrip<formats::GpxFormat>(data, size, /*withGeoidHeight=*/true);
}
