/*
 * Looks a format up by its raw name, ignoring case; a miss gives none with tryOnly and a usage
 * error otherwise.
 */
#include <string>

#include "support/Text.h"
#include "tovc/UsageException.h"
#include "tovc/files/FileCommands.h"

namespace tovc {

std::optional<geodata::GeoFileFormat> ConvertCommand::ParseFormat(std::string_view name, bool tryOnly) {
  for (const geodata::GeoFileFormat format : geodata::GeoFileFormatInfo::All) {
    if (support::OrdinalIgnoreCaseEquals(geodata::GeoFileFormatInfo::RawValue(format), name)) return format;
  }
  if (tryOnly) return std::nullopt;
  std::string writable;
  // The search above covers All, this list only OutputCases, so a parsed name is no proof that the
  // format can be written.
  for (const geodata::GeoFileFormat format : geodata::GeoFileFormatInfo::OutputCases()) {
    if (!writable.empty()) writable += "・";
    writable += geodata::GeoFileFormatInfo::RawValue(format);
  }
  throw UsageException("形式名が読めません: " + std::string(name) + "（書き出せる形式: " + writable + "）");
}

}  // namespace tovc
