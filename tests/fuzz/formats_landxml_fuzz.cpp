// libFuzzer target: outside bytes through the J-LandXML reader; what it
// reads is written again (its own coordinates and heights as the values in
// the reference it declared, plane zone 9 without one) and the written
// document must read back. tests/data/landxml makes a useful seed.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>

#include "formats/LandXmlFormat.h"
#include "PlaneEchoFuzz.h"
#include "geodata/GeoFileException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  geodata::GeoFeatureSet set;
  try {
    set = formats::LandXmlFormat::Read(support::BytesView(data, size));
  } catch (const geodata::GeoFileException&) {
    return 0;
  }
  const geodata::CoordRef ref =
      set.DeclaredRef.value_or(geodata::CoordRef(geodata::Datum::Jgd2011, geodata::Zone::Jp(9)));
  geodata::ConversionResultSet results;
  results.OutputRefs = {ref};
  results.InputRef = ref;
  set.Features.ForEach([&](const geodata::GeoFeatureRecord& feature) {
    results.Features.push_back(geodata::ConvertedFeature(
        feature, feature.Geometry.Map([&ref](const geodata::GeoPointRecord& p) { return fuzz::EchoConverted(p, ref); })));
  });
  support::Bytes written;
  try {
    written = formats::LandXmlFormat::Write(results, {});
  } catch (const geodata::GeoFileException&) {
    __builtin_trap();  // every feature that was read can be written
  }
  try {
    (void)formats::LandXmlFormat::Read(written);
  } catch (const geodata::GeoFileException&) {
    __builtin_trap();  // a document of our own that our reader refuses
  }
  return 0;
}
