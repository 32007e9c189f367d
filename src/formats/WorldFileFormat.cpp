/*
 * Turns six numbers into marker points, and three converted markers back into six numbers. Read
 * decodes the text, collects the numbers line by line and hands them to Points, which records each
 * marker's pixel column and row as the attributes px and py. Write finds the origin and the two
 * axis markers by these attributes, not by label or position, and takes the transformation from
 * the differences between them. Read sets LastReadNote before anything can throw, so the note is
 * there after a failed read too.
 */
#include "formats/WorldFileFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "formats/CsvParser.h"
#include "geodata/GeoFileException.h"
#include "support/FixedDecimal.h"
#include "support/JsonOutValue.h"
#include "support/StrictDouble.h"
#include "support/Text.h"
#include "support/TextEncodings.h"

namespace formats {
namespace {

using geodata::GeoFileErrorKind;
using geodata::GeoFileException;

constexpr std::string_view kOrigin = "原点(左上画素中心)";

std::string IntegerText(std::int64_t n) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  return std::string(buffer, end);
}

// The parameters come in the order of the file's lines (a, d, b, e, c, f), not of the alphabet.
// With a = 0.5, b = 0 and c = 100, column 1000 gives x = 0.5 * 1000 + 100 = 600.
geodata::GeoFeatureRecord Marker(std::string_view label, std::int64_t column, std::int64_t row, bool projected,
                                 double a, double d, double b, double e, double c, double f) {
  geodata::GeoPointRecord p;
  p.Name = std::string(label);
  const double x = a * static_cast<double>(column) + b * static_cast<double>(row) + c;
  const double y = d * static_cast<double>(column) + e * static_cast<double>(row) + f;
  if (projected) {
    // X is the northing of a plane point, so the easting goes to Y. Write swaps them back in the
    // same way; the two must change together.
    p.Y = x;
    p.X = y;
  } else {
    p.Lon = x;
    p.Lat = y;
  }
  p.Attributes = geodata::AttributeMap{{"px", IntegerText(column)}, {"py", IntegerText(row)}};
  return geodata::GeoFeatureRecord(p);
}

// The text of the data: UTF-8 after an optional byte-order mark, else code
// page 932 of the whole data.
std::string DecodeText(support::BytesView bytes) {
  const bool bom = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
  // UTF-8 goes first because it is the stricter test: Japanese text in code page 932 is seldom
  // valid UTF-8, while UTF-8 bytes often pass as code page 932.
  if (auto text = support::TextEncodings::Utf8().Decode(bom ? bytes.subspan(3) : bytes)) return std::move(*text);
  if (auto text = support::TextEncodings::Cp932().Decode(bytes)) return std::move(*text);
  throw GeoFileException(GeoFileErrorKind::EncodingUndetectable, "");
}

// The role of a converted point among the markers, by its "px" and "py".
enum class Role { Origin, XMarker, YMarker, None };
// The texts must match exactly what IntegerText writes: "1000.0" has no role. Corners normally
// have none either, but the upper right corner of an image 1001 pixels wide is also at 1000, 0 and
// takes the role of the x marker, being the same pixel.
Role RoleOf(const geodata::AttributeMap& attributes) {
  const std::string* px = attributes.Find("px");
  const std::string* py = attributes.Find("py");
  if (!px || !py) return Role::None;
  if (*px == "0" && *py == "0") return Role::Origin;
  if (*px == "1000" && *py == "0") return Role::XMarker;
  if (*px == "0" && *py == "1000") return Role::YMarker;
  return Role::None;
}

}  // namespace

std::vector<geodata::GeoFeatureRecord> WorldFileFormat::Points(std::optional<std::int32_t> width,
                                                               std::optional<std::int32_t> height, bool projected,
                                                               double a, double d, double b, double e, double c,
                                                               double f) {
  std::vector<geodata::GeoFeatureRecord> markers;
  markers.push_back(Marker(kOrigin, 0, 0, projected, a, d, b, e, c, f));
  markers.push_back(Marker("+1000px x", 1000, 0, projected, a, d, b, e, c, f));
  markers.push_back(Marker("+1000px y", 0, 1000, projected, a, d, b, e, c, f));
  // With a width or height of 1, corners would fall on each other or on the origin.
  if (width && height && *width >= 2 && *height >= 2) {
    // Markers are pixel centres, so the last column of an image 640 pixels wide is 639, not 640.
    const std::int64_t right = *width - 1, bottom = *height - 1;
    markers.push_back(Marker("右上", right, 0, projected, a, d, b, e, c, f));
    markers.push_back(Marker("右下", right, bottom, projected, a, d, b, e, c, f));
    markers.push_back(Marker("左下", 0, bottom, projected, a, d, b, e, c, f));
  }
  return markers;
}

bool WorldFileFormat::IsLineBreak(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string WorldFileFormat::ShortestDescription(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Zero is settled before the integer branch, since the cast to an integer would lose the sign of
  // -0.0.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // Below 2^53 an integral double fits the 64-bit integer exactly; larger values go to the general
  // formatter.
  if (std::trunc(value) == value && std::abs(value) < 9007199254740992.0) {
    return IntegerText(static_cast<std::int64_t>(value)) + ".0";
  }
  return support::JsonOutValue::FormatDouble(value);
}

geodata::GeoFeatureSet WorldFileFormat::Read(support::BytesView bytes) {
  LastReadNote = "ワールドファイルは測地系を持ちません。入力座標系を選んでください";
  const std::string text = DecodeText(bytes);

  std::vector<double> numbers;
  std::size_t lineStart = 0;
  // Blank lines and lines that are no number are passed over, so the parameters are the first six
  // numbers found, whatever lines they stand on. The end given is where the line break starts.
  auto takeLine = [&](std::size_t end) {
    const std::string_view line = CsvParser::TrimWhitespaces(std::string_view(text).substr(lineStart, end - lineStart));
    if (line.empty()) return;
    if (const auto value = support::StrictDouble::Parse(line)) numbers.push_back(*value);
  };
  // NextCodePoint moves pos past the character, so its start is kept in at to leave the break out
  // of the line. CR LF counts as two breaks, and the empty line between them is dropped by
  // takeLine.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (IsLineBreak(support::NextCodePoint(text, pos))) {
      takeLine(at);
      lineStart = pos;
    }
  }
  // The last line may have no break after it; if it had one, this line is empty and adds nothing.
  takeLine(text.size());
  if (numbers.size() < 6) throw GeoFileException(GeoFileErrorKind::ParseFailed, "ワールドファイルは 6 行の数値です");

  const double a = numbers[0], d = numbers[1], b = numbers[2], e = numbers[3], c = numbers[4], f = numbers[5];
  // The file does not say which units it uses, so the origin decides: 139.7, 35.6 is read as
  // degrees, -36000, 12000 as metres. The limits 180 and 90 themselves still count as degrees.
  const bool projected = !(std::abs(c) <= 180 && std::abs(f) <= 90);
  geodata::GeoFeatureSet set;
  set.Features = Points(std::nullopt, std::nullopt, projected, a, d, b, e, c, f);
  set.Headers = {"px", "py"};
  set.EncodingLabel = "UTF-8";
  set.Summary = "ワールドファイル A=" + ShortestDescription(a) + " D=" + ShortestDescription(d) +
                " B=" + ShortestDescription(b) + " E=" + ShortestDescription(e) + " C=" + ShortestDescription(c) +
                " F=" + ShortestDescription(f) + "（画像サイズ不明＝原点と画素ベクトルだけ）";
  return set;
}

support::Bytes WorldFileFormat::Write(const geodata::ConversionResultSet& results,
                                      const geodata::FileWriteOptions& options) {
  if (results.OutputRefs.empty()) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed, "出力座標系が指定されていません");
  }
  // An index out of range takes the nearest reference: with two of them, -1 becomes 0 and 5
  // becomes 1. The clamp needs at least one reference, which the check above ensures.
  const std::size_t target = static_cast<std::size_t>(
      std::clamp<std::int64_t>(options.TargetRefIndex, 0, static_cast<std::int64_t>(results.OutputRefs.size()) - 1));
  const bool projected = results.OutputRefs[target].IsProjected();

  // The last point of each role wins.
  std::optional<std::pair<double, double>> markers[3];
  results.Features.ForEach([&](const geodata::ConvertedFeature& feature) {
    if (feature.FailedVertexCount != 0 || feature.Geometry.Kind != geodata::GeometryKind::Point ||
        feature.Geometry.Coordinates.empty()) {
      return;
    }
    const geodata::ConvertedPoint& point = feature.Geometry.Coordinates.front();
    // Values is indexed by output reference, and a point without a value for the target cannot
    // serve as a marker.
    if (target >= point.Values.size() || !point.Values[target]) return;
    const geodata::CoordinateValue& v = *point.Values[target];
    const std::optional<double> x = projected ? v.Y : v.Longitude;
    const std::optional<double> y = projected ? v.X : v.Latitude;
    if (!x || !y) return;
    // The point's own attributes; a reader that keeps them on the feature
    // alone still names the role.
    const geodata::AttributeMap& own = *point.Source.Attributes;
    const Role role = RoleOf(own.empty() ? feature.Source.Attributes : own);
    // The values of Role are the indexes into markers, so the three real roles must stay 0 to 2
    // and None must stay outside them.
    if (role != Role::None) markers[static_cast<int>(role)] = std::pair{*x, *y};
  });
  if (!markers[0] || !markers[1] || !markers[2]) {
    throw GeoFileException(
        GeoFileErrorKind::ParseFailed,
        "ワールドファイルの出力には「原点」「+1000px x」「+1000px y」の 3 点が要ります（ワールドファイルか GeoTIFF を入力にしてください）");
  }
  const auto [x0, y0] = *markers[0];
  const auto [x1, y1] = *markers[1];
  const auto [x2, y2] = *markers[2];
  // Dividing by 1000 undoes the marker distance: x0 = 100 and x1 = 600 give A = 0.5. The order is
  // the one in which Read takes the numbers.
  const double parameters[6] = {(x1 - x0) / 1000, (y1 - y0) / 1000, (x2 - x0) / 1000, (y2 - y0) / 1000, x0, y0};
  // Rotation terms of a north-up image come back from a datum round trip as
  // rounding noise either side of zero: "0.000000", never "-0.000000".
  std::string text;
  for (const double value : parameters) {
    // Degrees need more decimals because pixel sizes are tiny in them: 0.1 m is about 0.0000009
    // degrees, which 6 decimals would turn into 0.000001.
    support::AppendCoordinate(text, value, projected ? 6 : 12);
    text += '\n';
  }
  return support::Bytes(text.begin(), text.end());
}

}  // namespace formats
