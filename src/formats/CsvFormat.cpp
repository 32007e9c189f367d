/*
 * Turns CSV bytes into point features, and conversion results back into CSV bytes. Read stores
 * just the text fields of each row; ResolveCoordinates later copies those records and fills in
 * names and numbers, once the columns and the input reference are known. The appending and the
 * rewriting writer take their rows from ForEachPoint, while the report walks the features itself.
 * All three collect their lines in a CsvText and end with its Encode, which applies the encoding
 * and then the byte order mark. The row fields are shared read-only between records, so a writer
 * that changes a row works on a copy.
 */
#include "formats/CsvFormat.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "formats/CsvParser.h"
#include "formats/DmsFormatter.h"
#include "geodata/GeoFileException.h"
#include "geodata/GeoMath.h"
#include "geodata/MeshCode.h"
#include "support/FixedDecimal.h"
#include "support/StrictDouble.h"
#include "support/Text.h"

namespace formats {
namespace {

using support::Bytes;
using geodata::CoordRef;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeoPointRecord;
using geodata::ZoneKind;

// Builds the CSV text line by line: fields escaped and joined with ",",
// lines joined with a single line feed, none after the last line.
class CsvText {
 public:
  // The line feed goes before every line but the first, which is why none follows the last. Call
  // this before the first Field of a line: it also resets the field count that decides on the
  // comma.
  void BeginLine() {
    if (lines_ > 0) text_.push_back('\n');
    ++lines_;
    fieldsInLine_ = 0;
  }
  void Field(std::string_view field) {
    // The count decides, not the text so far, so empty fields keep their commas: "", "", "a" gives
    // ",,a".
    if (fieldsInLine_++ > 0) text_.push_back(',');
    // These are the characters EscapeField tests for too. Testing here lets a plain field be
    // appended without a temporary string.
    if (field.find_first_of(",\"\n") == std::string_view::npos) {
      text_.append(field);
    } else {
      text_ += CsvParser::EscapeField(field);
    }
  }
  void Fields(const std::vector<std::string>& fields) {
    for (const std::string& f : fields) Field(f);
  }
  void Empty(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Field({});
  }
  void Line(const std::vector<std::string>& fields) {
    BeginLine();
    Fields(fields);
  }

  Bytes Encode(const geodata::FileWriteOptions& options) const {
    auto bytes = support::TextEncodings::Encode(text_, options.Encoding);
    // The encoder gives no bytes when it cannot encode the text, and the label tells the user
    // which encoding failed.
    if (!bytes) throw GeoFileException(GeoFileErrorKind::EncodingConversionFailed, options.EncodingLabel);
    return CsvFormat::WithBom(std::move(*bytes), options);
  }

 private:
  std::string text_;
  std::size_t lines_ = 0;
  std::size_t fieldsInLine_ = 0;
};

// An absent value becomes an empty field, so it cannot be mistaken for a real 0.
std::string Fixed(const std::optional<double>& value, int decimals) {
  return value ? support::FormatCoordinate(*value, decimals) : std::string();
}

// The input pair of a record in the input reference's number format:
// "F3" for projected, "F9" for geographic; both empty without a pair.
std::pair<std::string, std::string> InputPairTexts(const GeoPointRecord& record, const CoordRef& inputRef) {
  const auto pair = record.InputPair(inputRef);
  if (!pair) return {};
  const int decimals = inputRef.IsProjected() ? 3 : 9;
  return {support::FormatCoordinate(pair->first, decimals), support::FormatCoordinate(pair->second, decimals)};
}

// The field at a position of the row, or the empty text.
std::string_view FieldAt(const std::vector<std::string>& row, const std::optional<std::size_t>& index) {
  // Both a column that was not chosen and a row too short to reach it read as empty text. The
  // returned view points into the row and must not outlive it.
  if (!index || *index >= row.size()) return {};
  return row[*index];
}

// Values is indexed like OutputRefs. Null means that the slot is missing or holds no value;
// otherwise the pointer refers into the point itself.
const geodata::CoordinateValue* ValueAt(const geodata::ConvertedPoint& point, std::size_t index) {
  if (index >= point.Values.size() || !point.Values[index]) return nullptr;
  return &*point.Values[index];
}

// A writer position that is given, not negative and inside the row.
std::optional<std::size_t> Position(const std::optional<std::int32_t>& index, std::size_t rowSize) {
  // A negative index is refused before the cast to an unsigned type, so -1 never reaches the
  // comparison as a huge number.
  if (!index || *index < 0 || static_cast<std::size_t>(*index) >= rowSize) return std::nullopt;
  return static_cast<std::size_t>(*index);
}

// Visits the points that ConversionResultSet::Points lists, in its order and
// with its names, without copying every converted point first.
template <class F>
void ForEachPoint(const geodata::ConversionResultSet& results, F&& f) {
  for (const geodata::ConvertedFeature& feature : results.Features) {
    // Features with this flag yield no rows here, though WriteCcqReport still lists them.
    if (feature.Source.VerticesArePoints) continue;
    const bool nameAfterFeature = feature.Geometry.Kind != geodata::GeometryKind::Point;
    std::size_t position = 0;
    feature.Geometry.ForEachVertex([&](const geodata::ConvertedPoint& p) {
      // Counts every vertex, named or not: if just the third vertex of a line "A" lacks a name, it
      // is called "A#3".
      ++position;
      if (nameAfterFeature && p.Source.Name.empty()) {
        // The joined name is a temporary that lives until f returns, so f may use its view during
        // the call but must not keep it.
        f(p, feature.Source.Name + "#" + std::to_string(position));
      } else {
        f(p, std::string_view(p.Source.Name));
      }
    });
  }
}

}  // namespace

geodata::GeoFeatureSet CsvFormat::Read(support::BytesView bytes) {
  support::DecodedText decoded = support::TextEncodings::DecodeData(bytes);
  if (!decoded.Text) throw GeoFileException(GeoFileErrorKind::EncodingUndetectable, "");
  CsvTable table = CsvParser::Parse(*decoded.Text);
  decoded.Text.reset();  // the rows now hold the text
  // ParseLine yields at least one field, so an empty header list can only mean that no non-blank
  // line was found.
  if (table.Headers.empty()) throw GeoFileException(GeoFileErrorKind::ParseFailed, "CSVファイルが空です");

  geodata::GeoFeatureSet set;
  // Built before the moves below, since a moved-from header list no longer has a dependable size.
  set.Summary = std::to_string(table.Headers.size()) + "列, " + std::to_string(table.Rows.size()) + "行";
  set.Headers = std::move(table.Headers);
  set.EncodingLabel = std::move(decoded.Label);
  set.Features.reserve(table.Rows.size());
  for (std::vector<std::string>& row : table.Rows) {
    // The row's fields are stored once and shared read-only by the record,
    // its feature and every record resolved from it.
    GeoPointRecord point;
    point.SourceFields =
        geodata::Shared<std::vector<std::string>>(std::make_shared<const std::vector<std::string>>(std::move(row)));
    geodata::GeoFeatureRecord feature;
    feature.Geometry = geodata::Geometry<GeoPointRecord>::Point(std::move(point));
    set.Features.push_back(std::move(feature));
  }
  return set;
}

std::string CsvFormat::AutoDetectNameColumn(const std::vector<std::string>& headers) {
  static constexpr std::string_view kKeywords[] = {"点名", "点番", "名称", "測点", "name",
                                                   "point", "pt", "id", "no"};
  // The headers form the outer loop, so the leftmost matching header wins whatever the order of
  // the keywords: "No", "点名" returns "No". Keywords match anywhere inside the lower-cased header,
  // but the header is returned as written, so Index can find it again.
  for (const std::string& header : headers) {
    const std::string lower = support::ToLowerInvariant(header);
    for (std::string_view k : kKeywords) {
      if (lower.find(k) != std::string::npos) return header;
    }
  }
  return {};
}

std::optional<std::size_t> CsvFormat::Index(const std::vector<std::string>& headers, std::string_view name) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (headers[i] == name) return i;
  }
  return std::nullopt;
}

// Gives one output record per input record, in the same order, and leaves the input records
// untouched.
CsvResolved CsvFormat::ResolveCoordinates(const std::vector<std::string>& headers,
                                          const std::vector<GeoPointRecord>& records, const CsvColumns& columns,
                                          const CoordRef& inputRef) {
  const auto north = Index(headers, columns.North);
  const auto east = Index(headers, columns.East);
  // The optional columns are looked up only when they are named, because Index would match an
  // empty name to a column with an empty header.
  const auto height = columns.Height.empty() ? std::nullopt : Index(headers, columns.Height);
  const auto name = columns.Name.empty() ? std::nullopt : Index(headers, columns.Name);
  const auto mesh = columns.MeshCode.empty() ? std::nullopt : Index(headers, columns.MeshCode);
  const bool geographic = inputRef.Zone.Kind == ZoneKind::Geographic;
  const bool angleTexts = columns.AngleFormat == "DMS" && geographic;

  CsvResolved out;
  // The first non-blank north field alone decides the reported format. It is information for the
  // caller: the parse below does not use it, and without such a field the default stays.
  if (angleTexts && north) {
    for (const GeoPointRecord& r : records) {
      const std::string_view field = CsvParser::TrimWhitespaces(FieldAt(*r.SourceFields, north));
      if (field.empty()) continue;
      out.DetectedFormat = DmsFormatter::DetectFormat(field);
      break;
    }
  }

  // Serves north and east alike. Heights go through StrictDouble directly, as they are never angle
  // texts.
  auto parse = [angleTexts](std::string_view field) {
    return angleTexts ? DmsFormatter::Parse(field) : support::StrictDouble::Parse(field);
  };

  out.Records.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const GeoPointRecord& input = records[i];
    const std::vector<std::string>& row = *input.SourceFields;
    std::optional<double> n = parse(FieldAt(row, north));
    std::optional<double> e = parse(FieldAt(row, east));
    if (mesh) {
      // A mesh code that can be read takes precedence over the coordinate columns; otherwise the
      // pair parsed above stays.
      if (const auto ll = geodata::MeshCode::LatLon(FieldAt(row, mesh), columns.MeshCentre)) {
        n = ll->first;
        e = ll->second;
      }
    }
    GeoPointRecord r = input;  // shares the input's fields and attributes
    // Mesh codes yield latitude and longitude, so with a mesh column the pair goes to Lat and Lon
    // even when the input reference is projected.
    if (geographic || mesh) {
      r.Lat = n;
      r.Lon = e;
    } else {
      r.X = n;
      r.Y = e;
    }
    r.Height = height ? support::StrictDouble::Parse(FieldAt(row, height)) : std::nullopt;
    // The two values are dropped together, so a failed check never leaves half a pair. A latitude
    // or longitude that stands alone is not checked here.
    if (r.Lat && r.Lon && !geodata::GeoMath::IsValidGeographic(*r.Lat, *r.Lon)) {
      r.Lat.reset();
      r.Lon.reset();
    }
    r = r.WithoutNonFinite();
    const std::string_view nameText = CsvParser::TrimWhitespaces(FieldAt(row, name));
    // The substitute name counts records from 1, not lines of the file: the first record without a
    // name text becomes "P1" if it is also the first record.
    r.Name = nameText.empty() ? "P" + std::to_string(i + 1) : std::string(nameText);
    out.Records.push_back(std::move(r));
  }
  return out;
}

// The first text is X or latitude, the second Y or longitude. The angle format matters for
// geographic references only; projected values get three decimals regardless.
std::pair<std::string, std::string> CsvFormat::FormattedPair(const geodata::CoordinateValue& value,
                                                             const CoordRef& reference,
                                                             const geodata::ConversionResultSet& results) {
  if (reference.IsProjected()) return {Fixed(value.X, 3), Fixed(value.Y, 3)};
  if (results.AngleFormat == "DMS") {
    auto dms = [&results](const std::optional<double>& v) {
      return v ? DmsFormatter::Format(results.DmsSubFormat, *v) : std::string();
    };
    return {dms(value.Latitude), dms(value.Longitude)};
  }
  return {Fixed(value.Latitude, 9), Fixed(value.Longitude, 9)};
}

std::string CsvFormat::ColumnPrefix(const CoordRef& reference) {
  const std::string name(geodata::DatumExtensions::ShortName(reference.Datum));
  switch (reference.Zone.Kind) {
    case ZoneKind::Geographic: return name + "_";
    case ZoneKind::JpAuto: return name + "(Auto系)_";
    case ZoneKind::Jp: return name + "(" + std::to_string(reference.Zone.Number) + "系)_";
    case ZoneKind::UtmAuto: return name + "(UTMAuto)_";
    case ZoneKind::Utm: return name + "(UTM" + std::to_string(reference.Zone.Number) + ")_";
  }
  // Reached only when Kind holds a value that no case lists. Without the throw the function would
  // end without returning a value, which is undefined behaviour.
  throw std::invalid_argument("reference: zone kind out of range: " +
                              std::to_string(static_cast<int>(reference.Zone.Kind)));
}

// A denominator below 1 means that no correction grid was used.
std::string CsvFormat::CcqText(const geodata::Ccq& ccq) {
  if (!ccq.HasData()) return "-/-";
  return std::to_string(ccq.Numerator) + "/" + std::to_string(ccq.Denominator);
}

std::string CsvFormat::JudgeText(const geodata::Ccq& ccq) {
  // Has to come before the comparison: 0/0 would otherwise count as equal and read as "正常". With
  // data, 8/8 gives "正常" and 6/8 gives "注意".
  if (!ccq.HasData()) return "補正なし";
  return ccq.Numerator == ccq.Denominator ? "正常" : "注意";
}

Bytes CsvFormat::WithBom(Bytes bytes, const geodata::FileWriteOptions& options) {
  // These bytes are U+FEFF in UTF-8. They go in front of text that is already encoded, so they are
  // not converted themselves.
  if (options.WritesBom()) bytes.insert(bytes.begin(), {0xEF, 0xBB, 0xBF});
  return bytes;
}

Bytes CsvFormat::WriteAppend(const geodata::ConversionResultSet& results, const geodata::FileWriteOptions& options) {
  CsvText csv;
  csv.BeginLine();
  const bool hasHeaders = !results.Headers.empty();
  if (hasHeaders) {
    csv.Fields(results.Headers);
  } else if (results.InputRef.IsProjected()) {
    csv.Fields({"点名", "X", "Y", "高さ"});
  } else {
    csv.Fields({"点名", "緯度", "経度", "高さ"});
  }
  // Counts the value columns while their headers are written, so that rows without a conversion
  // can be padded to the same width. The row loop below must write the same number of fields per
  // reference.
  std::size_t valueColumns = 0;
  for (const CoordRef& ref : results.OutputRefs) {
    const std::string p = ColumnPrefix(ref);
    if (ref.IsProjected()) {
      csv.Field(p + "X");
      csv.Field(p + "Y");
    } else {
      csv.Field(p + "lat");
      csv.Field(p + "lon");
    }
    csv.Field(p + "ellH");
    valueColumns += 3;
    // With an automatic zone each value carries its own zone number, which the header prefix
    // cannot show, hence a fourth column.
    if (ref.Zone.IsAuto()) {
      csv.Field(p + "系番号");
      ++valueColumns;
    }
  }
  csv.Field("CCQ");
  const bool withMesh = options.MeshLevel > 0;
  if (withMesh) csv.Field("メッシュ" + geodata::MeshCode::Label(options.MeshLevel));

  ForEachPoint(results, [&](const geodata::ConvertedPoint& point, std::string_view pointName) {
    csv.BeginLine();
    const GeoPointRecord& source = point.Source;
    if (hasHeaders) {
      // A short row is padded to the header count, so that the appended
      // columns always stand under their own headers.
      const std::vector<std::string>& fields = *source.SourceFields;
      csv.Fields(fields);
      if (fields.size() < results.Headers.size()) csv.Empty(results.Headers.size() - fields.size());
    } else {
      csv.Field(pointName);
      const auto [a, b] = InputPairTexts(source, results.InputRef);
      csv.Field(a);
      csv.Field(b);
      csv.Field(Fixed(source.Height, 3));
    }
    // A point without a WGS84 latitude is treated as not converted. The 1 stands for the CCQ
    // column: an automatic and a geographic reference give 4 + 3 value columns, so 8 empty fields,
    // or 9 with the mesh column.
    if (!point.Wgs84Latitude) {
      csv.Empty(valueColumns + 1 + (withMesh ? 1 : 0));
      return;
    }
    for (std::size_t i = 0; i < results.OutputRefs.size(); ++i) {
      const CoordRef& ref = results.OutputRefs[i];
      const bool isAuto = ref.Zone.IsAuto();
      if (const geodata::CoordinateValue* v = ValueAt(point, i)) {
        const auto [a, b] = FormattedPair(*v, ref, results);
        csv.Field(a);
        csv.Field(b);
        csv.Field(Fixed(v->EllipsoidalHeight, 3));
        if (isAuto) csv.Field(std::to_string(v->ZoneNumber));
      } else {
        // A value missing for one reference is padded on its own, so the following references stay
        // under their headers.
        csv.Empty(isAuto ? 4 : 3);
      }
    }
    csv.Field(CcqText(point.Ccq));
    if (withMesh) {
      std::optional<std::string> code;
      // The latitude is known to be present after the early return above; the longitude still has
      // to be tested. Without a code an empty field keeps the width of the row.
      if (point.Wgs84Longitude) code = geodata::MeshCode::Code(options.MeshLevel, *point.Wgs84Latitude, *point.Wgs84Longitude);
      csv.Field(code ? *code : std::string());
    }
  });
  return csv.Encode(options);
}

Bytes CsvFormat::WriteDirect(const geodata::ConversionResultSet& results, const geodata::FileWriteOptions& options) {
  if (results.OutputRefs.empty()) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed, "出力座標系が指定されていません");
  }
  const auto last = static_cast<std::int64_t>(results.OutputRefs.size()) - 1;
  // An index outside the list falls to the nearest end: with two references, -1 becomes 0 and 5
  // becomes 1. The check above guarantees that last is at least 0, which clamp needs for a valid
  // range.
  const auto index = static_cast<std::size_t>(std::clamp<std::int64_t>(options.TargetRefIndex, 0, last));
  const CoordRef& target = results.OutputRefs[index];

  CsvText csv;
  const bool hasHeaders = !results.Headers.empty();
  if (hasHeaders) {
    csv.Line(results.Headers);
  } else if (target.IsProjected()) {
    csv.Line({"点名", "X", "Y", "高さ"});
  } else {
    csv.Line({"点名", "緯度", "経度", "高さ"});
  }
  ForEachPoint(results, [&](const geodata::ConvertedPoint& point, std::string_view pointName) {
    const geodata::CoordinateValue* v = ValueAt(point, index);
    csv.BeginLine();
    // Without input headers there are no source columns to rewrite, so the row is built anew to
    // match the four default headers.
    if (!hasHeaders) {
      csv.Field(pointName);
      const auto [a, b] = v ? FormattedPair(*v, target, results) : std::pair<std::string, std::string>{};
      csv.Field(a);
      csv.Field(b);
      csv.Field(v ? Fixed(v->EllipsoidalHeight, 3) : std::string());
      return;
    }
    // A copy, because the source fields are shared with other records.
    std::vector<std::string> row = *point.Source.SourceFields;
    // Padding comes before the positions are checked, so a coordinate column that a short row
    // lacks can still be filled.
    if (row.size() < results.Headers.size()) row.resize(results.Headers.size());
    const auto northAt = Position(options.NorthIndex, row.size());
    const auto eastAt = Position(options.EastIndex, row.size());
    if (v) {
      auto [a, b] = FormattedPair(*v, target, results);
      if (northAt) row[*northAt] = std::move(a);
      if (eastAt) row[*eastAt] = std::move(b);
      if (const auto heightAt = Position(options.HeightIndex, row.size())) {
        row[*heightAt] = Fixed(v->EllipsoidalHeight, 3);
      }
    } else {
      // The input coordinates are cleared, since they would otherwise stand among converted ones
      // in another reference. The height field keeps its input text.
      if (northAt) row[*northAt].clear();
      if (eastAt) row[*eastAt].clear();
    }
    csv.Fields(row);
  });
  return csv.Encode(options);
}

Bytes CsvFormat::WriteCcqReport(const geodata::ConversionResultSet& results, const geodata::FileWriteOptions& options) {
  CsvText csv;
  if (results.InputRef.IsProjected()) {
    csv.Line({"点名", "入力X", "入力Y", "CCQ", "判定"});
  } else {
    csv.Line({"点名", "入力緯度", "入力経度", "CCQ", "判定"});
  }
  // A null source leaves both coordinate fields empty, as in the total row and for a feature
  // without vertices.
  auto row = [&csv, &results](std::string_view name, const GeoPointRecord* source, const geodata::Ccq& ccq) {
    csv.BeginLine();
    csv.Field(name);
    const auto [a, b] = source ? InputPairTexts(*source, results.InputRef) : std::pair<std::string, std::string>{};
    csv.Field(a);
    csv.Field(b);
    csv.Field(CcqText(ccq));
    csv.Field(JudgeText(ccq));
  };
  for (const geodata::ConvertedFeature& feature : results.Features) {
    if (feature.Geometry.Kind == geodata::GeometryKind::Point) {
      // Points are reported with their own ratio; the other kinds below get one row with the ratio
      // of the whole feature.
      for (const geodata::ConvertedPoint& vertex : feature.Vertices()) row(vertex.Source.Name, &vertex.Source, vertex.Ccq);
      continue;
    }
    const geodata::ConvertedPoint* first = nullptr;
    std::size_t count = 0;
    // One pass finds both the vertex whose input pair represents the feature and the vertex count
    // shown in its name.
    feature.Geometry.ForEachVertex([&](const geodata::ConvertedPoint& p) {
      if (!first) first = &p;
      ++count;
    });
    const std::string name = feature.Source.Name + "（" + feature.Geometry.KindName() + " " + std::to_string(count) + "頂点）";
    row(name, first ? &first->Source : nullptr, feature.Ccq);
  }
  // The total is taken from the results, not summed from the rows above, and must stay the last
  // row.
  row("合計", nullptr, results.TotalCcq);
  return csv.Encode(options);
}

}  // namespace formats
