// libFuzzer target: outside bytes through the DXF reader (the first byte
// chooses the axis setting); what it reads is written again with its own
// coordinates as zone 9 plane values. Only GeoFileException may leave either.
// Seeds: the drawings of tests/data/dxf (scripts/fuzz writes them out).
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>

#include "formats/DxfFormat.h"
#include "geodata/FormatSettings.h"
#include "PlaneEchoFuzz.h"
#include "geodata/GeoFileException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  geodata::FormatSettings::DxfXAxisNorth = (data[0] & 1) != 0;
  geodata::GeoFeatureSet set;
  try {
    set = formats::DxfFormat::Read(support::BytesView(data + 1, size - 1));
  } catch (const geodata::GeoFileException&) {
    return 0;
  }
  geodata::ConversionResultSet results;
  results.OutputRefs = {fuzz::kPlane9};
  for (const auto& feature : set.Features) {
    results.Features.push_back(geodata::ConvertedFeature(feature, feature.Geometry.Map(fuzz::EchoPlane9)));
  }
  try {
    (void)formats::DxfFormat::Write(results, {});
  } catch (const geodata::GeoFileException&) {
  }
  return 0;
}
