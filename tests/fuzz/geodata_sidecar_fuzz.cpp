// libFuzzer target: decoding of ".acrs" sidecar files (English keys or
// Japanese names at any depth). A sidecar that decodes must encode and decode
// again to the same value.
#include <cstddef>
#include <cstdint>

#include "geodata/CrsSidecarIO.h"
#include "geodata/GeoFileException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  geodata::CrsSidecar sidecar;
  try {
    sidecar = geodata::CrsSidecarIO::Decode(support::BytesView(data, size));
  } catch (const geodata::GeoFileException&) {
    return 0;
  }
  (void)geodata::CrsSidecarIO::LastMixedKeyWarnings();
  (void)sidecar.ResolvedCoordRef();
  const support::Bytes encoded = geodata::CrsSidecarIO::Encode(sidecar);
  if (geodata::CrsSidecarIO::Decode(encoded) != sidecar) __builtin_trap();
  return 0;
}
