#include "formats/SimaFormat.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "formats/CsvParser.h"
#include "geodata/Datum.h"
#include "geodata/FieldTable.h"
#include "geodata/GeoFileException.h"
#include "geodata/GeoFileFormat.h"
#include "support/FixedDecimal.h"
#include "support/StrictDouble.h"
#include "support/Text.h"
#include "support/TextEncodings.h"

namespace formats {
namespace {

using geodata::AttributeMap;
using geodata::ConvertedFeature;
using geodata::ConvertedPoint;
using geodata::CoordinateValue;
using geodata::FieldTable;
using geodata::GeoFeatureRecord;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeometryKind;
using geodata::GeoPointRecord;

constexpr std::string_view kPointNumber = "点番号";
constexpr std::string_view kParcelNumber = "区画番号";
constexpr std::string_view kParcelClass = "区画区分";
constexpr std::string_view kCorners = "構成点";

std::int32_t Clamped(std::int64_t n) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(n, std::numeric_limits<std::int32_t>::max()));
}

// ---------------------------------------------------------------------------
// Reading

bool IsNumberCharacter(char32_t cp) {
  const auto type = u_charType(static_cast<UChar32>(cp));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The kind of an upper-case code of three ASCII characters.
SimaRecordKind KindOfAsciiCode(std::string_view code) {
  struct Entry {
    std::string_view Code;
    SimaRecordKind Kind;
  };
  static constexpr Entry kCodes[] = {
      {"A01", SimaRecordKind::Point},     {"B01", SimaRecordKind::Corner},      {"B02", SimaRecordKind::Corner},
      {"D00", SimaRecordKind::ParcelStart}, {"D99", SimaRecordKind::ParcelEnd}, {"G00", SimaRecordKind::Header},
      {"Z00", SimaRecordKind::Ignored},   {"A00", SimaRecordKind::Ignored},     {"A02", SimaRecordKind::Ignored},
      {"A99", SimaRecordKind::Ignored},
  };
  for (const Entry& e : kCodes) {
    if (e.Code == code) return e.Kind;
  }
  return SimaRecordKind::Unknown;
}

// Values found by the text each of them stands for (a field of a row or of
// a record, which textOf gives), the first value of a text kept: open
// addressing over one array of hashes and values, so that a million keys
// cost no allocation and no copy of their text each.
template <class TextOf>
class TextIndex {
 public:
  explicit TextIndex(TextOf textOf) : textOf_(std::move(textOf)) {}

  std::optional<std::uint64_t> Find(std::string_view text) const {
    if (count_ == 0) return std::nullopt;
    const std::size_t hash = std::hash<std::string_view>{}(text);
    for (std::size_t s = hash & Mask();; s = (s + 1) & Mask()) {
      const Slot& slot = slots_[s];
      if (slot.Stored == 0) return std::nullopt;
      if (slot.Hash == hash && textOf_(slot.Stored - 1) == text) return slot.Stored - 1;
    }
  }

  // Adds the value under its text unless the text has a value already.
  void TryAdd(std::string_view text, std::uint64_t value) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const std::size_t hash = std::hash<std::string_view>{}(text);
    std::size_t s = hash & Mask();
    for (; slots_[s].Stored != 0; s = (s + 1) & Mask()) {
      if (slots_[s].Hash == hash && textOf_(slots_[s].Stored - 1) == text) return;
    }
    slots_[s] = Slot{hash, value + 1};
    ++count_;
  }

 private:
  struct Slot {
    std::size_t Hash = 0;
    std::uint64_t Stored = 0;  // value + 1; 0 for a free slot
  };

  std::size_t Mask() const { return slots_.size() - 1; }

  void Grow() {
    std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.Stored == 0) continue;
      std::size_t s = slot.Hash & Mask();
      while (slots_[s].Stored != 0) s = (s + 1) & Mask();
      slots_[s] = slot;
    }
  }

  TextOf textOf_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// The points of a file, in file order: number and name fields as read in a
// field table, coordinates in flat arrays.
struct PointColumns {
  std::shared_ptr<const FieldTable> Texts;  // per point: number, name
  std::vector<double> X;
  std::vector<double> Y;
  std::vector<double> Z;
  std::vector<bool> HasZ;

  std::size_t Count() const { return X.size(); }
  std::string_view Number(std::size_t i) const { return Texts->Field(i, 0); }
  std::string_view NameField(std::size_t i) const { return Texts->Field(i, 1); }
};

// The parcels that yielded a shape: name and attribute texts in a field
// table, corner points as positions in the point columns.
struct ParcelColumns {
  std::shared_ptr<const FieldTable> Texts;  // per parcel: name, number, class, corner list
  std::vector<std::size_t> Corners;
  std::vector<std::size_t> Starts{0};  // parcel i's corners: [Starts[i], Starts[i + 1])

  std::size_t Count() const { return Starts.size() - 1; }
};

// Every feature of a read, made on demand: the points, then the parcels.
class SimaFeatures final : public geodata::RecordTable<GeoFeatureRecord> {
 public:
  SimaFeatures(PointColumns points, ParcelColumns parcels)
      : points_(std::move(points)), parcels_(std::move(parcels)) {
    pointAttributes_.Set(std::string(kPointNumber), "");
  }

  std::size_t Count() const override { return points_.Count() + parcels_.Count(); }

  void Make(std::size_t i, GeoFeatureRecord& out) const override {
    out.Layer.reset();
    out.SourceFields = {};
    auto& g = out.Geometry;
    g.Lines.clear();
    g.Polygons.clear();
    if (i < points_.Count()) {
      g.Kind = GeometryKind::Point;
      g.Coordinates.resize(1);
      MakePoint(i, g.Coordinates.front());
      const GeoPointRecord& p = g.Coordinates.front();
      out.Name = p.Name;
      out.Attributes = *p.Attributes;
      out.VerticesArePoints = false;
      return;
    }
    const std::size_t k = i - points_.Count();
    const std::size_t first = parcels_.Starts[k], end = parcels_.Starts[k + 1];
    const std::size_t n = end - first;
    // Three or more corners make an area, its ring stored closed; two a line.
    g.Kind = n >= 3 ? GeometryKind::Polygon : GeometryKind::Line;
    std::vector<GeoPointRecord> vertices(n + (n >= 3 ? 1 : 0));
    for (std::size_t c = 0; c < n; ++c) MakePoint(parcels_.Corners[first + c], vertices[c]);
    if (n >= 3) vertices.back() = vertices.front();
    g.Coordinates.clear();
    if (n >= 3) {
      g.Polygons.push_back(geodata::PolygonRings<GeoPointRecord>{std::move(vertices), {}});
    } else {
      g.Coordinates = std::move(vertices);
    }
    const FieldTable& t = *parcels_.Texts;
    out.Name = std::string(t.Field(k, 0));
    AttributeMap attributes;
    if (!t.Field(k, 1).empty()) attributes.Set(std::string(kParcelNumber), std::string(t.Field(k, 1)));
    if (!t.Field(k, 2).empty()) attributes.Set(std::string(kParcelClass), std::string(t.Field(k, 2)));
    attributes.Set(std::string(kCorners), std::string(t.Field(k, 3)));
    out.Attributes = std::move(attributes);
    out.VerticesArePoints = true;
  }

  bool HasNonFinite() const {
    const auto finite = [](double v) { return std::isfinite(v); };
    if (!std::all_of(points_.X.begin(), points_.X.end(), finite)) return true;
    if (!std::all_of(points_.Y.begin(), points_.Y.end(), finite)) return true;
    for (std::size_t i = 0; i < points_.Count(); ++i) {
      if (points_.HasZ[i] && !std::isfinite(points_.Z[i])) return true;
    }
    return false;
  }

 private:
  // The point's name: its name field, else its number, else "P" and its
  // position.
  void MakePoint(std::size_t i, GeoPointRecord& p) const {
    const std::string_view number = points_.Number(i);
    const std::string_view name = points_.NameField(i);
    if (!name.empty()) {
      p.Name.assign(name);
    } else if (!number.empty()) {
      p.Name.assign(number);
    } else {
      p.Name = "P" + std::to_string(i + 1);
    }
    p.Lat.reset();
    p.Lon.reset();
    p.X = points_.X[i];
    p.Y = points_.Y[i];
    p.Height = points_.HasZ[i] ? std::optional<double>(points_.Z[i]) : std::nullopt;
    p.SourceFields = {};
    if (number.empty()) {
      p.Attributes = {};
    } else {
      AttributeMap attributes = pointAttributes_;  // shares the key
      attributes.Set(std::string(kPointNumber), std::string(number));
      p.Attributes = std::move(attributes);
    }
  }

  PointColumns points_;
  ParcelColumns parcels_;
  AttributeMap pointAttributes_;
};

struct Block {
  std::string_view Number, Name, Class;
  std::size_t FirstCorner = 0, EndCorner = 0;
};

// The state of one read.
class SimaReader {
 public:
  void Line(std::string_view line) {
    line = CsvParser::TrimWhitespaces(line);
    if (line.empty()) return;
    SimaFormat::SplitFields(line, fields_);
    switch (SimaFormat::KindOf(fields_[0])) {
      case SimaRecordKind::Header:
        if (fields_.size() >= 3) title_ = fields_[2];
        break;
      case SimaRecordKind::Point:
        Point();
        break;
      case SimaRecordKind::ParcelStart:
        CloseBlock();
        open_ = Block{Field(1), Field(2), Field(3), corners_.size(), corners_.size()};
        break;
      case SimaRecordKind::Corner:
        if (!open_) {
          ++skippedLines_;
          break;
        }
        corners_.emplace_back(Field(1), Field(2));
        open_->EndCorner = corners_.size();
        break;
      case SimaRecordKind::ParcelEnd:
        CloseBlock();
        break;
      case SimaRecordKind::Ignored:
        break;
      case SimaRecordKind::Unknown:
        ++skippedLines_;
        break;
    }
  }

  geodata::GeoFeatureSet Finish(std::string encodingLabel) {
    CloseBlock();
    if (points_.Count() == 0) throw GeoFileException(GeoFileErrorKind::NoPoints, "");
    points_.Texts = pointTexts_.Finish();
    ParcelColumns parcels = MakeParcels();

    geodata::GeoFeatureSet set;
    set.EncodingLabel = std::move(encodingLabel);
    set.Summary = Summary();
    set.SkippedCount = Clamped(skippedLines_ + shortParcels_ + missingCorners_);
    auto table = std::make_shared<SimaFeatures>(std::move(points_), std::move(parcels));
    if (table->HasNonFinite()) {
      // Records, so that reading drops the numbers that are not finite as
      // it does for every other format.
      std::vector<GeoFeatureRecord> records(table->Count());
      for (std::size_t i = 0; i < records.size(); ++i) table->Make(i, records[i]);
      set.Features = std::move(records);
    } else {
      set.Features = geodata::FeatureList(std::shared_ptr<const geodata::RecordTable<GeoFeatureRecord>>(table));
    }
    return set;
  }

 private:
  std::string_view Field(std::size_t i) const { return i < fields_.size() ? fields_[i] : std::string_view(); }

  void Point() {
    if (fields_.size() < 5) {
      ++skippedLines_;
      return;
    }
    const auto x = support::StrictDouble::Parse(fields_[3]);
    const auto y = support::StrictDouble::Parse(fields_[4]);
    if (!x || !y) {
      ++skippedLines_;
      return;
    }
    // An unreadable height only leaves the point without one.
    const auto z = fields_.size() >= 6 ? support::StrictDouble::Parse(fields_[5]) : std::nullopt;
    pointTexts_.Write(fields_[1]);
    pointTexts_.EndField();
    pointTexts_.Write(fields_[2]);
    pointTexts_.EndField();
    pointTexts_.EndRow();
    points_.X.push_back(*x);
    points_.Y.push_back(*y);
    points_.Z.push_back(z.value_or(0.0));
    points_.HasZ.push_back(z.has_value());
  }

  void CloseBlock() {
    if (open_) blocks_.push_back(*open_);
    open_.reset();
  }

  // Point positions by their number or name field, the first point of a
  // text winning.
  struct FieldOfPoint {
    const FieldTable* Texts;
    std::size_t Field;
    std::string_view operator()(std::uint64_t i) const { return Texts->Field(static_cast<std::size_t>(i), Field); }
  };
  using PointIndex = TextIndex<FieldOfPoint>;
  PointIndex IndexOf(std::size_t field) const {
    PointIndex index(FieldOfPoint{points_.Texts.get(), field});
    for (std::size_t i = 0; i < points_.Count(); ++i) {
      if (const std::string_view text = points_.Texts->Field(i, field); !text.empty()) index.TryAdd(text, i);
    }
    return index;
  }

  ParcelColumns MakeParcels() {
    ParcelColumns parcels;
    if (blocks_.empty()) {
      parcels.Texts = FieldTable::Builder().Finish();
      return parcels;
    }
    // Made at the first corner that needs one: corners found by their
    // number alone (the usual case) need no index of names.
    std::optional<PointIndex> numbers, names;
    FieldTable::Builder texts;
    std::vector<std::size_t> resolved;
    std::string cornerList;
    for (std::size_t k = 0; k < blocks_.size(); ++k) {
      const Block& block = blocks_[k];
      resolved.clear();
      cornerList.clear();
      for (std::size_t c = block.FirstCorner; c < block.EndCorner; ++c) {
        const auto& [number, name] = corners_[c];
        if (c > block.FirstCorner) cornerList += ' ';
        cornerList += number.empty() ? name : number;
        std::optional<std::uint64_t> at;
        if (!number.empty()) {
          if (!numbers) numbers = IndexOf(0);
          at = numbers->Find(number);
        }
        if (!at && !name.empty()) {
          if (!names) names = IndexOf(1);
          at = names->Find(name);
        }
        if (!at) {
          ++missingCorners_;
          continue;
        }
        resolved.push_back(*at);
      }
      // A block that repeats its first corner at the end lists its corners
      // open.
      if (resolved.size() >= 2 && resolved.front() == resolved.back()) resolved.pop_back();
      if (resolved.size() < 2) {
        ++shortParcels_;
        continue;
      }
      (resolved.size() >= 3 ? polygons_ : lines_) += 1;
      if (!block.Name.empty()) {
        texts.Write(block.Name);
      } else if (!block.Number.empty()) {
        texts.Write("区画");
        texts.Write(block.Number);
      } else {
        texts.Write("区画" + std::to_string(k + 1));
      }
      texts.EndField();
      texts.Write(block.Number);
      texts.EndField();
      texts.Write(block.Class);
      texts.EndField();
      texts.Write(cornerList);
      texts.EndField();
      texts.EndRow();
      parcels.Corners.insert(parcels.Corners.end(), resolved.begin(), resolved.end());
      parcels.Starts.push_back(parcels.Corners.size());
    }
    parcels.Texts = texts.Finish();
    return parcels;
  }

  // "T / 12点・区画 3（面 2・線 1）・構成点不足の区画 1・点が見つからない構成点 2".
  std::string Summary() const {
    std::string s;
    if (!title_.empty()) {
      s.append(title_);
      s += " / ";
    }
    s += std::to_string(points_.Count()) + "点";
    if (polygons_ + lines_ > 0) {
      s += "・区画 " + std::to_string(polygons_ + lines_) + "（面 " + std::to_string(polygons_) + "・線 " +
           std::to_string(lines_) + "）";
    }
    if (shortParcels_ > 0) s += "・構成点不足の区画 " + std::to_string(shortParcels_);
    if (missingCorners_ > 0) s += "・点が見つからない構成点 " + std::to_string(missingCorners_);
    return s;
  }

  std::vector<std::string_view> fields_;
  std::string_view title_;
  PointColumns points_;
  FieldTable::Builder pointTexts_;
  std::vector<Block> blocks_;
  std::optional<Block> open_;
  std::vector<std::pair<std::string_view, std::string_view>> corners_;  // (number, name)
  std::int64_t skippedLines_ = 0;
  std::int64_t shortParcels_ = 0;
  std::int64_t missingCorners_ = 0;
  std::int64_t polygons_ = 0;
  std::int64_t lines_ = 0;
};


// ---------------------------------------------------------------------------
// Writing

// Appends the text with "," as "_" and each CR or LF as a blank, so that it
// stays one field of one record.
void AppendCleaned(std::string& out, std::string_view text) {
  for (const char ch : text) {
    out += ch == ',' ? '_' : (ch == '\n' || ch == '\r') ? ' ' : ch;
  }
}

// An optional sign and ASCII digits within the signed 64-bit range.
std::optional<std::int64_t> ReadInt64(std::string_view text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  if (i == text.size()) return std::nullopt;
  const __int128 limit = negative ? -static_cast<__int128>(std::numeric_limits<std::int64_t>::min())
                                  : static_cast<__int128>(std::numeric_limits<std::int64_t>::max());
  __int128 value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::int64_t>(negative ? -value : value);
}

std::string DecimalText(__int128 value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  std::string digits;
  while (value != 0) {
    const int d = static_cast<int>(value % 10);
    digits += static_cast<char>('0' + (d < 0 ? -d : d));
    value /= 10;
  }
  if (negative) digits += '-';
  return std::string(digits.rbegin(), digits.rend());
}

// The text of the zone in the second record: the reference's name, or for
// an automatic zone the zones the vertices fell in.
std::string ZoneLabel(const geodata::ConversionResultSet& results, std::size_t target) {
  const geodata::CoordRef& ref = results.OutputRefs[target];
  if (!ref.Zone.IsAuto()) return ref.DisplayName();
  std::set<std::int32_t> zones;
  results.Features.ForEach([&](const ConvertedFeature& f) {
    f.Geometry.ForEachVertex([&](const ConvertedPoint& p) {
      if (target < p.Values.size() && p.Values[target] && p.Values[target]->ZoneNumber > 0) {
        zones.insert(p.Values[target]->ZoneNumber);
      }
    });
  });
  if (zones.empty()) return ref.DisplayName();
  if (zones.size() == 1) return ref.DisplayName(*zones.begin());
  std::string label(geodata::DatumExtensions::DisplayName(ref.Datum));
  label += " / ";
  for (auto z = zones.begin(); z != zones.end(); ++z) {
    if (z != zones.begin()) label += "・";
    label += std::to_string(*z);
  }
  return label + "系(auto・点ごと)";
}

bool IsPointKind(GeometryKind kind) { return kind == GeometryKind::Point || kind == GeometryKind::MultiPoint; }

// The state of one write. The point records are written into one buffer;
// parcels find the records they refer to through two indexes whose values
// are the offsets of records in that buffer: the first record of each
// number, and the first record at each position (X and Y as written).
class SimaWriter {
 public:
  // Starts the text with the header; features gives the expected number of
  // records.
  SimaWriter(std::size_t target, std::string_view title, std::string_view zoneLabel, std::size_t features)
      : target_(target) {
    pointText_.reserve(features * 48 + 256);
    pointText_ += "G00,03,";
    AppendCleaned(pointText_, title);
    pointText_ += ",\r\nZ00,";
    AppendCleaned(pointText_, zoneLabel);
    pointText_ += " Tovrel,\r\nA00,\r\n";
    firstRecord_ = pointText_.size();
  }

  // The first pass, over every feature: the vertices of the point features,
  // numbered by their "点番号" or their position among them.
  void WritePoints(const geodata::ConversionResultSet& results) {
    std::size_t j = 0;
    std::string number, name;
    results.Features.ForEach([&](const ConvertedFeature& f) {
      if (!IsPointKind(f.Geometry.Kind)) {
        parcelsFollow_ = parcelsFollow_ || f.FailedVertexCount == 0;
        return;
      }
      f.Geometry.ForEachVertex([&](const ConvertedPoint& p) {
        ++j;
        const CoordinateValue* value = Target(p);
        if (value == nullptr) return;
        name.clear();
        if (p.Source.Name.empty()) {
          AppendCleaned(name, "P" + std::to_string(j));
        } else {
          AppendCleaned(name, p.Source.Name);
        }
        number.clear();
        const std::string* given = p.Source.Attributes->Find(kPointNumber);
        AppendCleaned(number, given != nullptr && !given->empty() ? *given : std::to_string(j));
        WritePoint(number, name, *value);
        ++points_;
      });
    });
  }

  // The second pass: the complete features' lines, outer rings and holes.
  void WriteParcels(const geodata::ConversionResultSet& results) {
    if (!parcelsFollow_) return;
    IndexPoints();
    std::size_t k = 0;
    results.Features.ForEach([&](const ConvertedFeature& f) {
      if (f.FailedVertexCount != 0) return;
      ++k;
      const std::string name = f.Source.Name.empty() ? "F" + std::to_string(k) : f.Source.Name;
      const auto& g = f.Geometry;
      switch (g.Kind) {
        case GeometryKind::Point:
        case GeometryKind::MultiPoint:
          break;
        case GeometryKind::Line:
          if (WriteParcel(g.Coordinates, name, false)) ++summary_.Lines;
          break;
        case GeometryKind::MultiLine:
          for (std::size_t n = 0; n < g.Lines.size(); ++n) {
            const std::string part = g.Lines.size() > 1 ? name + "(" + std::to_string(n + 1) + ")" : name;
            if (WriteParcel(g.Lines[n], part, false)) ++summary_.Lines;
          }
          break;
        case GeometryKind::Polygon:
        case GeometryKind::MultiPolygon:
          for (std::size_t n = 0; n < g.Polygons.size(); ++n) {
            const bool several = g.Kind == GeometryKind::MultiPolygon && g.Polygons.size() > 1;
            WritePolygon(g.Polygons[n], several ? name + "(" + std::to_string(n + 1) + ")" : name);
          }
          break;
      }
    });
  }

  // The whole text, after the passes.
  std::string& Text() {
    pointText_ += "A99,\r\n";
    if (parcels_ > 0) {
      pointText_ += "Z00,画地データ,\r\n";
      pointText_ += parcelText_;
    }
    std::string().swap(parcelText_);
    return pointText_;
  }

  bool WroteAnything() const { return points_ > 0 || parcels_ > 0; }
  const SimaWriteSummary& Summary() const { return summary_; }
  std::int32_t BlankedHeights() const { return Clamped(blanked_); }

 private:
  // The target value when it has both coordinates.
  const CoordinateValue* Target(const ConvertedPoint& p) const {
    if (target_ >= p.Values.size() || !p.Values[target_]) return nullptr;
    const CoordinateValue& v = *p.Values[target_];
    return v.X && v.Y ? &v : nullptr;
  }

  // Fills key_ with the position as a record writes it: the X and Y texts
  // joined by ",". Two vertices with the same key are one point.
  void MakeKey(const CoordinateValue& v) {
    key_.clear();
    support::AppendCoordinate(key_, *v.X, 3);
    key_ += ',';
    support::AppendCoordinate(key_, *v.Y, 3);
  }

  // An "A01" record; key_ holds its position afterwards.
  void WritePoint(std::string_view number, std::string_view name, const CoordinateValue& v) {
    MakeKey(v);
    pointText_ += "A01,";
    pointText_ += number;
    pointText_ += ',';
    pointText_ += name;
    pointText_ += ',';
    pointText_ += key_;
    pointText_ += ',';
    if (const auto h = v.OrthometricHeight()) {
      support::AppendCoordinate(pointText_, *h, 3);
    } else if (v.EllipsoidalHeight) {
      ++blanked_;
    }
    pointText_ += ",\r\n";
  }

  // Field k (1 = number, 2 = name, 3 = X, 4 = Y) of the record at the
  // offset, and its position (fields 3 and 4 with the comma between); the
  // fields hold no comma.
  std::string_view FieldAt(std::size_t offset, int k) const {
    std::string_view line(pointText_);
    line.remove_prefix(offset);
    for (int i = 0; i < k; ++i) line.remove_prefix(line.find(',') + 1);
    return line.substr(0, line.find(','));
  }
  std::string_view PositionAt(std::size_t offset) const {
    const std::string_view x = FieldAt(offset, 3);
    return std::string_view(x.data(), x.size() + 1 + FieldAt(offset, 4).size());
  }

  // Registers the record at the offset: its number (the first record of a
  // number keeps it), the largest numeric number, and its position (the
  // first record there keeps it).
  void Register(std::size_t offset) {
    const std::string_view number = FieldAt(offset, 1);
    numbers_.TryAdd(number, offset);
    if (const auto n = ReadInt64(number); n && *n > largest_) largest_ = *n;
    positions_.TryAdd(PositionAt(offset), offset);
  }

  // Registers the records of the first pass, in order.
  void IndexPoints() {
    for (std::size_t offset = firstRecord_; offset < pointText_.size(); offset = pointText_.find('\n', offset) + 1) {
      Register(offset);
    }
  }

  // The next number after the largest numeric one that no record took.
  std::string NewNumber() {
    std::string text;
    do {
      ++largest_;
      text = DecimalText(largest_);
    } while (numbers_.Find(text));
    return text;
  }

  void WritePolygon(const geodata::PolygonRings<ConvertedPoint>& rings, const std::string& name) {
    if (!WriteParcel(rings.Outer, name, true)) return;
    ++summary_.Polygons;
    for (std::size_t n = 0; n < rings.Holes.size(); ++n) {
      if (WriteParcel(rings.Holes[n], name + "(穴" + std::to_string(n + 1) + ")", true)) ++summary_.Holes;
    }
  }

  // One parcel over the vertices; false when too few corners remain.
  bool WriteParcel(const std::vector<ConvertedPoint>& vertices, const std::string& name, bool closed) {
    std::size_t count = vertices.size();
    if (closed && count >= 2) {
      const CoordinateValue* first = Target(vertices.front());
      const CoordinateValue* last = Target(vertices.back());
      if (first != nullptr && last != nullptr) {
        MakeKey(*first);
        const std::string firstKey = key_;
        MakeKey(*last);
        if (key_ == firstKey) --count;
      }
    }
    // Each corner as the offset of the record whose number it takes.
    corners_.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const CoordinateValue* value = Target(vertices[i]);
      if (value == nullptr) continue;
      MakeKey(*value);
      std::size_t record;
      if (const auto found = positions_.Find(key_)) {
        record = static_cast<std::size_t>(*found);
      } else {
        const std::string number = NewNumber();
        std::string vertexName;
        const std::string& source = vertices[i].Source.Name;
        AppendCleaned(vertexName, source.empty() ? name + "#" + std::to_string(i + 1) : source);
        record = pointText_.size();
        WritePoint(number, vertexName, *value);
        Register(record);
        ++summary_.AddedVertices;
      }
      if (!corners_.empty() && FieldAt(corners_.back(), 1) == FieldAt(record, 1)) continue;
      corners_.push_back(record);
    }
    if (corners_.size() < (closed ? 3u : 2u)) {
      ++summary_.Skipped;
      return false;
    }
    ++parcels_;
    parcelText_ += "D00,";
    parcelText_ += std::to_string(parcels_);
    parcelText_ += ',';
    AppendCleaned(parcelText_, name);
    parcelText_ += ",1,\r\n";
    for (const std::size_t record : corners_) {
      // The name of the first record of the corner's number.
      const std::string_view number = FieldAt(record, 1);
      parcelText_ += "B01,";
      parcelText_ += number;
      parcelText_ += ',';
      parcelText_ += FieldAt(static_cast<std::size_t>(*numbers_.Find(number)), 2);
      parcelText_ += ",\r\n";
    }
    parcelText_ += "D99,\r\n";
    return true;
  }

  std::size_t target_;
  bool parcelsFollow_ = false;
  std::string pointText_;  // the header and the point records
  std::size_t firstRecord_ = 0;
  std::string parcelText_;   // the parcel blocks
  std::string key_;
  std::vector<std::size_t> corners_;
  struct NumberOfRecord {
    const SimaWriter* Writer;
    std::string_view operator()(std::uint64_t offset) const { return Writer->FieldAt(offset, 1); }
  };
  struct PositionOfRecord {
    const SimaWriter* Writer;
    std::string_view operator()(std::uint64_t offset) const { return Writer->PositionAt(offset); }
  };
  // Offsets of records in pointText_, which only grows: the first record of
  // each number, and of each position.
  TextIndex<NumberOfRecord> numbers_{NumberOfRecord{this}};
  TextIndex<PositionOfRecord> positions_{PositionOfRecord{this}};
  __int128 largest_ = 0;
  std::int64_t points_ = 0;
  std::int64_t parcels_ = 0;
  std::int64_t blanked_ = 0;
  SimaWriteSummary summary_;
};

}  // namespace

SimaRecordKind SimaFormat::KindOf(std::string_view code) {
  if (code.size() == 3 && static_cast<unsigned char>(code[0] | code[1] | code[2]) < 0x80) {
    const auto upper = [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; };
    const char c[3] = {upper(code[0]), upper(code[1]), upper(code[2])};
    if (c[0] == 'C' && c[1] >= '0' && c[1] <= '9' && c[2] >= '0' && c[2] <= '9') return SimaRecordKind::Ignored;
    return KindOfAsciiCode(std::string_view(c, 3));
  }
  // Otherwise three UTF-16 code units, so three characters of the Basic
  // Multilingual Plane, each upper-cased on its own.
  char32_t c[3];
  std::size_t count = 0, pos = 0;
  while (pos < code.size()) {
    const char32_t cp = support::NextCodePoint(code, pos);
    if (count == 3 || cp > 0xFFFF) return SimaRecordKind::Unknown;
    c[count++] = support::ToUpperInvariant(cp);
  }
  if (count != 3) return SimaRecordKind::Unknown;
  if (c[0] == U'C' && IsNumberCharacter(c[1]) && IsNumberCharacter(c[2])) return SimaRecordKind::Ignored;
  if (c[0] > 0x7F || c[1] > 0x7F || c[2] > 0x7F) return SimaRecordKind::Unknown;
  const char ascii[3] = {static_cast<char>(c[0]), static_cast<char>(c[1]), static_cast<char>(c[2])};
  return KindOfAsciiCode(std::string_view(ascii, 3));
}

void SimaFormat::SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(CsvParser::TrimWhitespaces(line.substr(start, comma - start)));
    if (comma == std::string_view::npos) return;
    start = comma + 1;
  }
}

geodata::GeoFeatureSet SimaFormat::Read(support::BytesView bytes) {
  support::DecodedText decoded = support::TextEncodings::DecodeData(bytes);
  if (!decoded.Text) throw GeoFileException(GeoFileErrorKind::EncodingUndetectable, "");
  const std::string_view text = *decoded.Text;
  SimaReader reader;
  // Lines end at CR LF, LF or a lone CR.
  for (std::size_t pos = 0; pos < text.size();) {
    const support::TextLine line = support::LineAt(text, pos);
    reader.Line(text.substr(pos, line.End - pos));
    pos = line.Next;
  }
  return reader.Finish(std::move(decoded.Label));
}

support::Bytes SimaFormat::Write(const geodata::ConversionResultSet& results,
                                 const geodata::FileWriteOptions& options) {
  if (results.OutputRefs.empty()) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed, "出力座標系が指定されていません");
  }
  const std::size_t target = static_cast<std::size_t>(
      std::clamp<std::int64_t>(options.TargetRefIndex, 0, static_cast<std::int64_t>(results.OutputRefs.size()) - 1));
  const geodata::CoordRef& ref = results.OutputRefs[target];
  if (!geodata::GeoFileFormatInfo::CanWrite(geodata::GeoFileFormat::Sima, ref)) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed,
                           "SIMA出力には平面直角座標系（○系）の出力座標系が必要です。現在の選択: " + ref.DisplayName());
  }
  SimaWriter writer(target, options.SourceStem.empty() ? std::string_view("Tovrel") : options.SourceStem,
                    ZoneLabel(results, target), results.Features.size());
  writer.WritePoints(results);
  writer.WriteParcels(results);
  if (!writer.WroteAnything()) throw GeoFileException(GeoFileErrorKind::NothingWritable, "");
  const std::string& text = writer.Text();
  LastWriteSummary = writer.Summary();
  LastBlankedHeights = writer.BlankedHeights();

  auto bytes = support::TextEncodings::EncodeLossy(text, options.Encoding);
  if (!bytes) throw GeoFileException(GeoFileErrorKind::EncodingConversionFailed, options.EncodingLabel);
  return std::move(*bytes);
}

}  // namespace formats
