#pragma once
// What a writer receives beside the conversion results: the output text
// encoding and its label, names, the one reference a single-reference writer
// writes, and the CSV, mesh-code and DXF options. Also the user's choice of
// output encoding and how it resolves for a format.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "geodata/GeoFileFormat.h"
#include "support/TextEncodings.h"

namespace geodata {

enum class OutputEncodingChoice : std::int32_t { SameAsInput = 0, Utf8 = 1, Utf8Bom = 2, ShiftJis = 3 };

enum class CsvWriteMode : std::int32_t {
  Append = 0,  // every input column stays and columns are appended
  Direct = 1,  // the coordinate columns are overwritten
};

struct OutputEncodingChoiceExtensions {
  // "入力と同じ", "UTF-8", "UTF-8 BOM", "Shift_JIS"; std::invalid_argument
  // for another value.
  static std::string_view DisplayName(OutputEncodingChoice choice);
  // The encoding and label of an output of the format, from the choice and
  // the input's encoding label. Only "UTF-8 (BOM 付き)" makes a writer put a
  // byte-order mark.
  static std::pair<support::TextEncoding, std::string> Resolve(OutputEncodingChoice choice,
                                                      const std::optional<std::string>& inputLabel,
                                                      GeoFileFormat format);
};

struct CsvWriteModeExtensions {
  // "列を追加", "直接書き換え"; std::invalid_argument for another value.
  static std::string_view DisplayName(CsvWriteMode mode);
};

struct FileWriteOptions {
  support::TextEncoding Encoding = support::TextEncodings::Utf8();
  std::string EncodingLabel = "UTF-8";
  std::string SourceStem;
  std::string OutputFileName;
  std::int32_t TargetRefIndex = 0;
  geodata::CsvWriteMode CsvWriteMode = CsvWriteMode::Append;
  std::int32_t MeshLevel = 0;
  bool DxfXAxisNorth = true;
  std::optional<std::int32_t> NorthIndex;
  std::optional<std::int32_t> EastIndex;
  std::optional<std::int32_t> HeightIndex;

  // The label that asks for a UTF-8 byte-order mark.
  static constexpr std::string_view kUtf8BomLabel = "UTF-8 (BOM 付き)";
  bool WritesBom() const { return EncodingLabel == kUtf8BomLabel; }
};

}  // namespace geodata
