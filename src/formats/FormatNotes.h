#pragma once
// The one start-up call of the formats library: registers GeoPackage with
// GeoFileIO and installs the note hooks of FormatSettings, through which the
// conversion session takes GeoPackage's read warning and write summary for
// its log. Both programs call it once before any file is read.

#include <optional>
#include <string>
#include <vector>

#include "geodata/GeoFileFormat.h"

namespace formats {

struct FormatNotes {
  static void Register();

  // The hooks' answers on the calling thread: for GeoPackage its last read
  // warning, or the lines of its last write summary; for LAS the heights its
  // last write made up; nothing otherwise.
  static std::vector<std::string> ReadNotes(geodata::GeoFileFormat format);
  static std::vector<std::string> WriteNotes(geodata::GeoFileFormat format);
};

}  // namespace formats
