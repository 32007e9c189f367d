/*
 * Builds the user's message for a data-file error from its kind and detail, once, at construction.
 * Some kinds use a fixed text without the detail, which stays readable through Detail().
 */
#include "geodata/GeoFileException.h"

#include <utility>

#include "geodata/GeoFileFormat.h"
#include "geodata/UnsupportedFormatGuide.h"

namespace geodata {

std::string GeoFileException::MessageFor(GeoFileErrorKind kind, std::string_view detail) {
  const std::string d(detail);
  switch (kind) {
    case GeoFileErrorKind::UnsupportedFormat:
      return UnsupportedFormatGuide::Message(d);
    case GeoFileErrorKind::EncodingUndetectable:
      return "ファイルの文字コードを判別できませんでした（UTF-8 / Shift-JIS 以外）";
    case GeoFileErrorKind::ParseFailed:
      return "ファイルの解析に失敗しました: " + d;
    case GeoFileErrorKind::NoPoints:
      return "点データが1件も見つかりませんでした";
    case GeoFileErrorKind::NothingWritable:
      return "書き出せる地物（点・線・面）が1件もありませんでした（全頂点の変換に失敗した地物は書き出しません）";
    case GeoFileErrorKind::FormatNotWritable:
      return d + " は出力に対応していません";
    case GeoFileErrorKind::DatabaseUnreadable:
      return "変換の途中でデータベースを読めなくなったので、出力を中止しました。アプリを終了して開き直してください。（" +
             d + "）";
    case GeoFileErrorKind::EncodingConversionFailed:
      return "文字コード変換に失敗しました: " + d;
    case GeoFileErrorKind::ZipFailed:
      return "ZIP処理に失敗しました: " + d;
  }
  // Reached only by a value outside the enumeration, since each named kind returns above.
  return d;
}

// The base class is initialised first, so MessageFor reads the detail before it is moved into
// detail_. Moving it any earlier would leave the message without its text.
GeoFileException::GeoFileException(GeoFileErrorKind kind, std::string detail)
    : std::runtime_error(MessageFor(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

GeoFileException GeoFileException::WriteUnsupported(GeoFileFormat format) {
  return GeoFileException(GeoFileErrorKind::FormatNotWritable, std::string(GeoFileFormatInfo::DisplayName(format)));
}

}  // namespace geodata
