// libFuzzer target: the readers of outside text in the reference vocabulary:
// WKT recognition, parameters and authorities, mesh codes and sidecar notes.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
// The WKT files under tests/data/wkt make useful seeds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "geodata/CrsSidecar.h"
#include "geodata/CrsWkt.h"
#include "geodata/MeshCode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto ref = geodata::CrsWkt::CoordRefFromWkt(text)) {
    // Whatever is recognised must be writable again.
    (void)geodata::CrsWkt::Wkt(*ref);
  }
  (void)geodata::CrsWkt::EpsgInWkt(text);
  (void)geodata::CrsWkt::Parameter("central_meridian", text);
  (void)geodata::MeshCode::LatLon(text, true);
  const std::string note(text);
  (void)geodata::CrsSidecar::VariantFromNote(note);
  (void)geodata::CrsSidecar::WithVariantNote(note, geodata::Datum::Jgd2024BD);
  geodata::CrsSidecar s;
  s.Crs = geodata::CrsSidecar::CRS{note, note, 9, std::nullopt};
  s.Note = note;
  (void)s.ResolvedCoordRef();
  return 0;
}
