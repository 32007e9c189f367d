// libFuzzer target: every built-in file reader on arbitrary bytes, chosen by
// the first byte, then format recognition of the same bytes under that
// format's file name. GeoPackage is left out: SQLite reads it from a file.
// Any sample of the chosen format, behind its byte, makes a useful seed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/GeoFileIO.h"
#include "geodata/GeoFileException.h"
#include "geodata/GeoFileFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using geodata::GeoFileFormat;
  using geodata::GeoFileFormatInfo;
  if (size < 1) return 0;
  const auto& all = GeoFileFormatInfo::All;
  const GeoFileFormat format = all[data[0] % all.size()];
  if (format == GeoFileFormat::Gpkg) return 0;
  const support::BytesView bytes(data + 1, size - 1);
  try {
    (void)formats::GeoFileIO::Read(bytes, format);
  } catch (const geodata::GeoFileException&) {
  }
  const std::string name = "input." + std::string(GeoFileFormatInfo::FileExtension(format));
  (void)GeoFileFormatInfo::Detect(name, bytes);
  (void)GeoFileFormatInfo::DetectXmlContent(bytes);
  return 0;
}
