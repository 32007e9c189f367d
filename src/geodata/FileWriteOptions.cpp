/*
 * Gives the display texts of the output choices and settles which encoding and label a written
 * file gets. Resolve lets the format decide first, then an explicit choice, and only for
 * SameAsInput looks at the input's label. The label matters beyond display, since
 * FileWriteOptions::WritesBom compares it with kUtf8BomLabel.
 */
#include "geodata/FileWriteOptions.h"

#include <stdexcept>
#include <string>

namespace geodata {

std::string_view OutputEncodingChoiceExtensions::DisplayName(OutputEncodingChoice choice) {
  switch (choice) {
    case OutputEncodingChoice::SameAsInput: return "入力と同じ";
    case OutputEncodingChoice::Utf8: return "UTF-8";
    case OutputEncodingChoice::Utf8Bom: return "UTF-8 BOM";
    case OutputEncodingChoice::ShiftJis: return "Shift_JIS";
  }
  // Reached only by a value cast from a number that no enumerator has.
  throw std::invalid_argument("output encoding choice out of range: " +
                              std::to_string(static_cast<std::int32_t>(choice)));
}

std::pair<support::TextEncoding, std::string> OutputEncodingChoiceExtensions::Resolve(
    OutputEncodingChoice choice, const std::optional<std::string>& inputLabel, GeoFileFormat format) {
  const std::pair<support::TextEncoding, std::string> utf8{support::TextEncodings::Utf8(), "UTF-8"};
  const std::pair<support::TextEncoding, std::string> shiftJis{support::TextEncodings::Cp932(), "Shift_JIS"};
  const std::pair<support::TextEncoding, std::string> utf8Bom{support::TextEncodings::Utf8(), std::string(FileWriteOptions::kUtf8BomLabel)};
  // Formats without a choice get UTF-8 whatever the user picked or the input was.
  if (!GeoFileFormatInfo::AllowsEncodingChoice(format)) return utf8;
  switch (choice) {
    case OutputEncodingChoice::Utf8: return utf8;
    // Only CSV gets the label that asks for a byte-order mark; other formats fall back to plain
    // UTF-8.
    case OutputEncodingChoice::Utf8Bom: return format == GeoFileFormat::Csv ? utf8Bom : utf8;
    case OutputEncodingChoice::ShiftJis: return shiftJis;
    case OutputEncodingChoice::SameAsInput: break;
  }
  // A missing label becomes empty text, which matches none of the labels below and ends at the
  // format's default.
  const std::string label = inputLabel.value_or("");
  if (label == "UTF-8 (BOM あり)") {
    if (format == GeoFileFormat::Csv) return utf8Bom;
    if (format == GeoFileFormat::Sima) return shiftJis;
    return utf8;
  }
  if (label == "Shift-JIS") return shiftJis;
  // Same encoding as Shift_JIS above, but the input's own label is carried on to the output.
  if (label == "CP932 (Windows Shift-JIS)") return {support::TextEncodings::Cp932(), label};
  return format == GeoFileFormat::Sima ? shiftJis : utf8;
}

std::string_view CsvWriteModeExtensions::DisplayName(CsvWriteMode mode) {
  switch (mode) {
    case CsvWriteMode::Append: return "列を追加";
    case CsvWriteMode::Direct: return "直接書き換え";
  }
  throw std::invalid_argument("CSV write mode out of range: " + std::to_string(static_cast<std::int32_t>(mode)));
}

}  // namespace geodata
