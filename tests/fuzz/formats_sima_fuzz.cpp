// libFuzzer target: outside bytes through the SIMA reader; what it reads is
// written again (its own X, Y and heights as the values in plane zone 9) and
// the written file must read back. tests/data/sima makes a useful seed.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>

#include "formats/SimaFormat.h"
#include "PlaneEchoFuzz.h"
#include "geodata/GeoFileException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  geodata::GeoFeatureSet set;
  try {
    set = formats::SimaFormat::Read(support::BytesView(data, size));
  } catch (const geodata::GeoFileException&) {
    return 0;
  }
  geodata::ConversionResultSet results;
  results.OutputRefs = {fuzz::kPlane9};
  results.InputRef = fuzz::kPlane9;
  set.Features.ForEach([&results](const geodata::GeoFeatureRecord& feature) {
    results.Features.push_back(geodata::ConvertedFeature(feature, feature.Geometry.Map(fuzz::EchoPlane9)));
  });
  support::Bytes written;
  try {
    written = formats::SimaFormat::Write(results, {});
  } catch (const geodata::GeoFileException&) {
    __builtin_trap();  // every point that was read can be written
  }
  try {
    (void)formats::SimaFormat::Read(written);
  } catch (const geodata::GeoFileException&) {
    __builtin_trap();  // a file of our own that our reader refuses
  }
  return 0;
}
