#pragma once
// The one exception type for problems with a data file. Its message is fixed
// when it is made, from the kind and the detail, and is what the user sees.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace geodata {

enum class GeoFileFormat : std::int32_t;

enum class GeoFileErrorKind : int {
  UnsupportedFormat = 0,
  EncodingUndetectable = 1,
  ParseFailed = 2,
  NoPoints = 3,
  NothingWritable = 4,
  FormatNotWritable = 5,
  DatabaseUnreadable = 6,
  EncodingConversionFailed = 7,
  ZipFailed = 8,
};

class GeoFileException : public std::runtime_error {
 public:
  GeoFileException(GeoFileErrorKind kind, std::string detail);

  GeoFileErrorKind Kind() const noexcept { return kind_; }
  const std::string& Detail() const noexcept { return detail_; }

  // Kind FormatNotWritable with the format's display name: "DM（暫定） は出力に対応していません".
  static GeoFileException WriteUnsupported(GeoFileFormat format);

  // The message an error of this kind and detail carries. A kind outside the
  // known ones carries the detail alone; UnsupportedFormat carries the guide
  // for the detail (an extension without its dot).
  static std::string MessageFor(GeoFileErrorKind kind, std::string_view detail);

 private:
  GeoFileErrorKind kind_;
  std::string detail_;
};

}  // namespace geodata
