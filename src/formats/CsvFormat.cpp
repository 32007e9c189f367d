#include "formats/CsvFormat.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "formats/CsvParser.h"
#include "formats/DmsFormatter.h"
#include "geodata/GeoFileException.h"
#include "geodata/GeoMath.h"
#include "geodata/MeshCode.h"
#include "support/FixedDecimal.h"
#include "support/HugePages.h"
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

// Writes the CSV bytes line by line in the output encoding: fields escaped
// and joined with ",", lines joined with a single line feed, none after the
// last line, the byte-order mark first when the options ask for one. Each
// line is encoded as it is finished, so the text is never held whole beside
// its bytes; the encodings are without state, so line by line gives the
// bytes the whole text would.
class CsvText {
 public:
  // expectedLines: the number of lines the text will have; once a sample of
  // lines is written, the buffer is sized for all of them at that rate, so
  // that it does not grow by doubling (twice the memory at each step).
  CsvText(const geodata::FileWriteOptions& options, std::size_t expectedLines)
      : options_(options), expectedLines_(expectedLines) {
    if (options.WritesBom()) bytes_.insert(bytes_.end(), {0xEF, 0xBB, 0xBF});
  }

  void BeginLine() {
    if (lines_ > 0) {
      line_.push_back('\n');
      Flush();
    }
    ++lines_;
    fieldsInLine_ = 0;
  }
  void Field(std::string_view field) {
    if (fieldsInLine_++ > 0) line_.push_back(',');
    if (field.find_first_of(",\"\n") == std::string_view::npos) {
      line_.append(field);
    } else {
      line_ += CsvParser::EscapeField(field);
    }
  }
  template <class List>
  void Fields(const List& fields) {
    for (const auto& f : fields) Field(f);
  }
  void Fields(std::initializer_list<std::string_view> fields) {
    for (std::string_view f : fields) Field(f);
  }
  void Empty(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Field({});
  }
  void Line(const std::vector<std::string>& fields) {
    BeginLine();
    Fields(fields);
  }

  Bytes Finish() {
    Flush();
    return std::move(bytes_);
  }

 private:
  static constexpr std::size_t kSampleLines = 256;

  void Flush() {
    if (options_.Encoding == support::TextEncodings::Utf8()) {
      if (!support::IsValidUtf8(line_)) Fail();
      bytes_.insert(bytes_.end(), line_.begin(), line_.end());
    } else {
      auto encoded = support::TextEncodings::Encode(line_, options_.Encoding);
      if (!encoded) Fail();
      bytes_.insert(bytes_.end(), encoded->begin(), encoded->end());
    }
    line_.clear();
    if (lines_ == kSampleLines && expectedLines_ > kSampleLines) {
      const double perLine = static_cast<double>(bytes_.size()) / static_cast<double>(lines_);
      support::ReserveLarge(bytes_,
                            static_cast<std::size_t>(perLine * 1.0625 * static_cast<double>(expectedLines_)) + 64);
    }
  }
  [[noreturn]] void Fail() const {
    throw GeoFileException(GeoFileErrorKind::EncodingConversionFailed, options_.EncodingLabel);
  }

  const geodata::FileWriteOptions& options_;
  std::size_t expectedLines_;
  Bytes bytes_;
  std::string line_;
  std::size_t lines_ = 0;
  std::size_t fieldsInLine_ = 0;
};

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
std::string_view FieldAt(const geodata::FieldRow& row, const std::optional<std::size_t>& index) {
  if (!index || *index >= row.size()) return {};
  return row[*index];
}

const geodata::CoordinateValue* ValueAt(const geodata::ConvertedPoint& point, std::size_t index) {
  if (index >= point.Values.size() || !point.Values[index]) return nullptr;
  return &*point.Values[index];
}

// A writer position that is given, not negative and inside the row.
std::optional<std::size_t> Position(const std::optional<std::int32_t>& index, std::size_t rowSize) {
  if (!index || *index < 0 || static_cast<std::size_t>(*index) >= rowSize) return std::nullopt;
  return static_cast<std::size_t>(*index);
}

// The number of points ConversionResultSet::Points lists, without making them.
std::size_t PointCount(const geodata::ConversionResultSet& results) {
  std::size_t n = 0;
  results.Features.ForEach([&n](const geodata::ConvertedFeature& f) {
    if (!f.Source.VerticesArePoints) n += f.Geometry.VertexCount();
  });
  return n;
}

}  // namespace

geodata::GeoFeatureSet CsvFormat::Read(support::BytesView bytes) {
  support::DecodedText decoded = support::TextEncodings::DecodeData(bytes);
  if (!decoded.Text) throw GeoFileException(GeoFileErrorKind::EncodingUndetectable, "");
  // The decoded text becomes the table's storage: the fields are unescaped
  // in it, and each row's point refers to its row instead of holding copies.
  CsvRows table = CsvParser::ParseRows(std::move(*decoded.Text));
  if (table.Headers.empty()) throw GeoFileException(GeoFileErrorKind::ParseFailed, "CSVファイルが空です");

  geodata::GeoFeatureSet set;
  const std::size_t rows = table.Rows->RowCount();
  set.Summary = std::to_string(table.Headers.size()) + "列, " + std::to_string(rows) + "行";
  set.Headers = std::move(table.Headers);
  set.EncodingLabel = std::move(decoded.Label);
  set.Features = geodata::FeatureList(std::make_shared<geodata::FieldRowPoints>(std::move(table.Rows)));
  return set;
}

std::string CsvFormat::AutoDetectNameColumn(const std::vector<std::string>& headers) {
  static constexpr std::string_view kKeywords[] = {"点名", "点番", "名称", "測点", "name",
                                                   "point", "pt", "id", "no"};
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

CsvCoordinateResolver::CsvCoordinateResolver(const std::vector<std::string>& headers, const CsvColumns& columns,
                                             const CoordRef& inputRef)
    : north_(CsvFormat::Index(headers, columns.North)),
      east_(CsvFormat::Index(headers, columns.East)),
      height_(columns.Height.empty() ? std::nullopt : CsvFormat::Index(headers, columns.Height)),
      name_(columns.Name.empty() ? std::nullopt : CsvFormat::Index(headers, columns.Name)),
      mesh_(columns.MeshCode.empty() ? std::nullopt : CsvFormat::Index(headers, columns.MeshCode)),
      geographic_(inputRef.Zone.Kind == ZoneKind::Geographic),
      angleTexts_(columns.AngleFormat == "DMS" && geographic_),
      meshCentre_(columns.MeshCentre),
      detecting_(angleTexts_ && north_.has_value()) {}

bool CsvCoordinateResolver::Detect(const GeoPointRecord& record) {
  if (!detecting_) return false;
  const std::string_view field = CsvParser::TrimWhitespaces(FieldAt(record.SourceFields, north_));
  if (field.empty()) return true;
  detected_ = DmsFormatter::DetectFormat(field);
  detecting_ = false;
  return false;
}

GeoPointRecord CsvCoordinateResolver::Resolve(const GeoPointRecord& input, std::size_t i) const {
  const geodata::FieldRow& row = input.SourceFields;
  auto parse = [this](std::string_view field) {
    return angleTexts_ ? DmsFormatter::Parse(field) : support::StrictDouble::Parse(field);
  };
  std::optional<double> n = parse(FieldAt(row, north_));
  std::optional<double> e = parse(FieldAt(row, east_));
  if (mesh_) {
    if (const auto ll = geodata::MeshCode::LatLon(FieldAt(row, mesh_), meshCentre_)) {
      n = ll->first;
      e = ll->second;
    }
  }
  GeoPointRecord r = input;  // shares the input's fields and attributes
  if (geographic_ || mesh_) {
    r.Lat = n;
    r.Lon = e;
  } else {
    r.X = n;
    r.Y = e;
  }
  r.Height = height_ ? support::StrictDouble::Parse(FieldAt(row, height_)) : std::nullopt;
  if (r.Lat && r.Lon && !geodata::GeoMath::IsValidGeographic(*r.Lat, *r.Lon)) {
    r.Lat.reset();
    r.Lon.reset();
  }
  // WithoutNonFinite, in place: this runs for every row of a file.
  for (std::optional<double>* v : {&r.Lat, &r.Lon, &r.X, &r.Y, &r.Height}) {
    if (*v && !std::isfinite(**v)) v->reset();
  }
  const std::string_view nameText = CsvParser::TrimWhitespaces(FieldAt(row, name_));
  r.Name = nameText.empty() ? "P" + std::to_string(i + 1) : std::string(nameText);
  return r;
}

CsvResolved CsvFormat::ResolveCoordinates(const std::vector<std::string>& headers,
                                          const std::vector<GeoPointRecord>& records, const CsvColumns& columns,
                                          const CoordRef& inputRef) {
  CsvCoordinateResolver resolver(headers, columns, inputRef);
  for (const GeoPointRecord& r : records) {
    if (!resolver.Detect(r)) break;
  }
  CsvResolved out;
  out.DetectedFormat = resolver.DetectedFormat();
  out.Records.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) out.Records.push_back(resolver.Resolve(records[i], i));
  return out;
}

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
  throw std::invalid_argument("reference: zone kind out of range: " +
                              std::to_string(static_cast<int>(reference.Zone.Kind)));
}

// A denominator below 1 means that no correction grid was used.
std::string CsvFormat::CcqText(const geodata::Ccq& ccq) {
  if (!ccq.HasData()) return "-/-";
  return std::to_string(ccq.Numerator) + "/" + std::to_string(ccq.Denominator);
}

std::string CsvFormat::JudgeText(const geodata::Ccq& ccq) {
  if (!ccq.HasData()) return "補正なし";
  return ccq.Numerator == ccq.Denominator ? "正常" : "注意";
}

Bytes CsvFormat::WithBom(Bytes bytes, const geodata::FileWriteOptions& options) {
  if (options.WritesBom()) bytes.insert(bytes.begin(), {0xEF, 0xBB, 0xBF});
  return bytes;
}

Bytes CsvFormat::WriteAppend(const geodata::ConversionResultSet& results, const geodata::FileWriteOptions& options) {
  CsvText csv(options, PointCount(results) + 1);
  csv.BeginLine();
  const bool hasHeaders = !results.Headers.empty();
  if (hasHeaders) {
    csv.Fields(results.Headers);
  } else if (results.InputRef.IsProjected()) {
    csv.Fields({"点名", "X", "Y", "高さ"});
  } else {
    csv.Fields({"点名", "緯度", "経度", "高さ"});
  }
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
    if (ref.Zone.IsAuto()) {
      csv.Field(p + "系番号");
      ++valueColumns;
    }
  }
  csv.Field("CCQ");
  const bool withMesh = options.MeshLevel > 0;
  if (withMesh) csv.Field("メッシュ" + geodata::MeshCode::Label(options.MeshLevel));

  results.ForEachPoint([&](const geodata::ConvertedPoint& point) {
    csv.BeginLine();
    const GeoPointRecord& source = point.Source;
    if (hasHeaders) {
      // A short row is padded to the header count, so that the appended
      // columns always stand under their own headers.
      const geodata::FieldRow& fields = source.SourceFields;
      csv.Fields(fields);
      if (fields.size() < results.Headers.size()) csv.Empty(results.Headers.size() - fields.size());
    } else {
      csv.Field(source.Name);
      const auto [a, b] = InputPairTexts(source, results.InputRef);
      csv.Field(a);
      csv.Field(b);
      csv.Field(Fixed(source.Height, 3));
    }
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
        csv.Empty(isAuto ? 4 : 3);
      }
    }
    csv.Field(CcqText(point.Ccq));
    if (withMesh) {
      std::optional<std::string> code;
      if (point.Wgs84Longitude) code = geodata::MeshCode::Code(options.MeshLevel, *point.Wgs84Latitude, *point.Wgs84Longitude);
      csv.Field(code ? *code : std::string());
    }
  });
  return csv.Finish();
}

Bytes CsvFormat::WriteDirect(const geodata::ConversionResultSet& results, const geodata::FileWriteOptions& options) {
  if (results.OutputRefs.empty()) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed, "出力座標系が指定されていません");
  }
  const auto last = static_cast<std::int64_t>(results.OutputRefs.size()) - 1;
  const auto index = static_cast<std::size_t>(std::clamp<std::int64_t>(options.TargetRefIndex, 0, last));
  const CoordRef& target = results.OutputRefs[index];

  CsvText csv(options, PointCount(results) + 1);
  const bool hasHeaders = !results.Headers.empty();
  if (hasHeaders) {
    csv.Line(results.Headers);
  } else if (target.IsProjected()) {
    csv.Line({"点名", "X", "Y", "高さ"});
  } else {
    csv.Line({"点名", "緯度", "経度", "高さ"});
  }
  results.ForEachPoint([&](const geodata::ConvertedPoint& point) {
    const geodata::CoordinateValue* v = ValueAt(point, index);
    csv.BeginLine();
    if (!hasHeaders) {
      csv.Field(point.Source.Name);
      const auto [a, b] = v ? FormattedPair(*v, target, results) : std::pair<std::string, std::string>{};
      csv.Field(a);
      csv.Field(b);
      csv.Field(v ? Fixed(v->EllipsoidalHeight, 3) : std::string());
      return;
    }
    // The row padded to the header count, with the chosen columns rewritten.
    const geodata::FieldRow& row = point.Source.SourceFields;
    const std::size_t size = std::max(row.size(), results.Headers.size());
    const auto northAt = Position(options.NorthIndex, size);
    const auto eastAt = Position(options.EastIndex, size);
    const auto heightAt = v ? Position(options.HeightIndex, size) : std::nullopt;
    std::pair<std::string, std::string> pair;
    if (v) pair = FormattedPair(*v, target, results);
    for (std::size_t k = 0; k < size; ++k) {
      // One column chosen for two roles takes the last one written: height,
      // then east, then north.
      if (heightAt == k) {
        csv.Field(Fixed(v->EllipsoidalHeight, 3));
      } else if (eastAt == k) {
        csv.Field(pair.second);
      } else if (northAt == k) {
        csv.Field(pair.first);
      } else {
        csv.Field(k < row.size() ? row[k] : std::string_view());
      }
    }
  });
  return csv.Finish();
}

Bytes CsvFormat::WriteCcqReport(const geodata::ConversionResultSet& results, const geodata::FileWriteOptions& options) {
  CsvText csv(options, results.Features.size() + 2);
  if (results.InputRef.IsProjected()) {
    csv.Line({"点名", "入力X", "入力Y", "CCQ", "判定"});
  } else {
    csv.Line({"点名", "入力緯度", "入力経度", "CCQ", "判定"});
  }
  auto row = [&csv, &results](std::string_view name, const GeoPointRecord* source, const geodata::Ccq& ccq) {
    csv.BeginLine();
    csv.Field(name);
    const auto [a, b] = source ? InputPairTexts(*source, results.InputRef) : std::pair<std::string, std::string>{};
    csv.Field(a);
    csv.Field(b);
    csv.Field(CcqText(ccq));
    csv.Field(JudgeText(ccq));
  };
  results.Features.ForEach([&](const geodata::ConvertedFeature& feature) {
    if (feature.Geometry.Kind == geodata::GeometryKind::Point) {
      // A point feature's vertices keep their own names.
      feature.Geometry.ForEachVertex(
          [&](const geodata::ConvertedPoint& vertex) { row(vertex.Source.Name, &vertex.Source, vertex.Ccq); });
      return;
    }
    const geodata::ConvertedPoint* first = nullptr;
    std::size_t count = 0;
    feature.Geometry.ForEachVertex([&](const geodata::ConvertedPoint& p) {
      if (!first) first = &p;
      ++count;
    });
    const std::string name = feature.Source.Name + "（" + feature.Geometry.KindName() + " " + std::to_string(count) + "頂点）";
    row(name, first ? &first->Source : nullptr, feature.Ccq);
  });
  row("合計", nullptr, results.TotalCcq);
  return csv.Finish();
}

}  // namespace formats
