// libFuzzer target: outside bytes through the CSV reader, coordinate
// resolution (decimal and angle texts, geographic and plane input), the
// angle-text reader and the column check.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
// Any CSV file makes a useful seed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/CsvColumnCheck.h"
#include "formats/CsvFormat.h"
#include "formats/CsvParser.h"
#include "formats/DmsFormatter.h"
#include "geodata/GeoFileException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto v = formats::DmsFormatter::Parse(text)) {
    (void)formats::DmsFormatter::Format(formats::DmsFormatter::DetectFormat(text), *v);
  }
  geodata::GeoFeatureSet set;
  try {
    set = formats::CsvFormat::Read(support::BytesView(data, size));
  } catch (const geodata::GeoFileException&) {
    return 0;
  }
  const auto points = set.Points();
  const auto proposal = formats::CsvParser::AutoDetectColumns(set.Headers, true);
  const std::string name = formats::CsvFormat::AutoDetectNameColumn(set.Headers);
  const std::string mesh = set.Headers.empty() ? std::string() : set.Headers.back();
  const geodata::CoordRef geographic{geodata::Datum::Jgd2011, geodata::Zone::Geographic};
  const geodata::CoordRef plane{geodata::Datum::Jgd2011, geodata::Zone::Jp(9)};
  for (const auto* angle : {"DD", "DMS"}) {
    for (const auto& ref : {geographic, plane}) {
      const formats::CsvColumns columns{.North = proposal.North,
                                        .East = proposal.East,
                                        .Height = proposal.Height,
                                        .Name = name,
                                        .MeshCode = mesh,
                                        .AngleFormat = angle};
      (void)formats::CsvFormat::ResolveCoordinates(set.Headers, points, columns, ref);
    }
  }
  (void)formats::CsvColumnCheck::Check(set.Headers, points, proposal.North, proposal.East, geographic);
  (void)formats::CsvColumnCheck::Check(set.Headers, points, proposal.North, proposal.East, plane);
  return 0;
}
