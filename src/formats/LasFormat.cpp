#include "formats/LasFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "geodata/CrsWkt.h"
#include "geodata/GeoFileException.h"
#include "support/Text.h"

namespace formats {
namespace {

using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using support::BytesView;

constexpr std::string_view kNotLas = "LAS ではありません（署名 LASF が無い）。LAZ（圧縮）は対象外です";
constexpr std::string_view kNoReferenceNote = "VLR に座標参照系（WKT／GeoKey）がありません。入力座標系を選んでください";
constexpr std::uint16_t kWktRecord = 2112;
constexpr std::uint16_t kGeoKeyRecord = 34735;
constexpr std::uint64_t kVlrHeaderSize = 54;
constexpr std::uint64_t kMinHeaderSize = 227;

// Little-endian fields; the caller has checked that they lie in the data.
template <class T>
T Le(BytesView b, std::uint64_t at) {
  static_assert(std::endian::native == std::endian::little, "LAS fields are read in the machine's order");
  T value;
  std::memcpy(&value, b.data() + at, sizeof(T));
  return value;
}

// Whether length bytes from at lie inside the data (no overflow for any at).
bool Inside(BytesView b, std::uint64_t at, std::uint64_t length) {
  return at <= b.size() && length <= b.size() - at;
}

std::optional<double> Finite(double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; }

// One point record as read: the integers and the attributes the record was
// long enough to hold.
struct LasRecord {
  std::int32_t X = 0, Y = 0, Z = 0;
  std::uint16_t Intensity = 0;
  std::uint8_t Classification = 0;
  std::uint8_t Return = 0;
  std::uint8_t Fields = 0;  // kIntensity | kClassReturn
};
constexpr std::uint8_t kIntensity = 1;
constexpr std::uint8_t kClassReturn = 2;

// The points of one file, 16 bytes each, made into feature records on
// demand. Coordinates that are not finite (a header scale of NaN) are left
// absent here, as GeoFileIO::Read does for records.
class LasPoints final : public geodata::RecordTable<geodata::GeoFeatureRecord> {
 public:
  LasPoints(std::vector<LasRecord> records, std::array<double, 3> scale, std::array<double, 3> offset,
            bool projected)
      : records_(std::move(records)), scale_(scale), offset_(offset), projected_(projected) {
    // One key list per combination of fields, shared by every record made.
    for (std::uint8_t fields = 0; fields < 4; ++fields) {
      if (fields & kIntensity) prototypes_[fields].Set("intensity", "");
      if (fields & kClassReturn) {
        prototypes_[fields].Set("classification", "");
        prototypes_[fields].Set("return", "");
      }
    }
  }

  std::size_t Count() const override { return records_.size(); }

  void Make(std::size_t i, geodata::GeoFeatureRecord& out) const override {
    const LasRecord& r = records_[i];
    geodata::GeoPointRecord p;
    p.Name = std::to_string(i + 1);
    const double x = r.X * scale_[0] + offset_[0];
    const double y = r.Y * scale_[1] + offset_[1];
    if (projected_) {
      p.Y = Finite(x);
      p.X = Finite(y);
    } else {
      p.Lon = Finite(x);
      p.Lat = Finite(y);
    }
    p.Height = Finite(r.Z * scale_[2] + offset_[2]);
    geodata::AttributeMap attributes = prototypes_[r.Fields];
    if (r.Fields & kIntensity) attributes.Set("intensity", std::to_string(r.Intensity));
    if (r.Fields & kClassReturn) {
      attributes.Set("classification", std::to_string(r.Classification));
      attributes.Set("return", std::to_string(r.Return));
    }
    p.Attributes = std::move(attributes);
    out = geodata::GeoFeatureRecord(p);
  }

 private:
  std::vector<LasRecord> records_;
  std::array<double, 3> scale_;
  std::array<double, 3> offset_;
  bool projected_;
  std::array<geodata::AttributeMap, 4> prototypes_;
};

// The payload of a WKT record up to its first NUL, as UTF-8 (invalid bytes
// become U+FFFD).
std::string WktText(BytesView payload) {
  const auto nul = std::find(payload.begin(), payload.end(), std::uint8_t{0});
  const std::string_view raw = support::AsChars(payload.first(static_cast<std::size_t>(nul - payload.begin())));
  if (support::IsValidUtf8(raw)) return std::string(raw);
  std::string text;
  text.reserve(raw.size());
  for (std::size_t pos = 0; pos < raw.size();) support::AppendUtf8(text, support::NextCodePoint(raw, pos));
  return text;
}

// The reference of the last GeoKey 2048 or 3072 (stored in the directory
// itself, a real code) that names one.
std::optional<geodata::CoordRef> GeoKeyReference(const std::vector<std::uint16_t>& keys) {
  std::optional<geodata::CoordRef> found;
  if (keys.size() < 4) return found;
  const std::size_t count = keys[3];
  for (std::size_t k = 0; k < count && 4 * k + 7 < keys.size(); ++k) {
    const std::uint16_t id = keys[4 * k + 4], location = keys[4 * k + 5], value = keys[4 * k + 7];
    if ((id != 2048 && id != 3072) || location != 0 || value == 0 || value == 32767) continue;
    if (auto ref = geodata::CrsWkt::CoordRefFromEpsg(value)) found = ref;
  }
  return found;
}


// ---- Writing ----------------------------------------------------------------------------

constexpr std::uint32_t kWrittenHeaderSize = 375;
constexpr std::uint16_t kWrittenRecordLength = 30;
constexpr double kMaxScaled = 2'000'000'000.0;

template <class T>
void PutLe(support::Bytes& out, T value) {
  std::array<std::uint8_t, sizeof(T)> raw;
  std::memcpy(raw.data(), &value, sizeof(T));
  out.insert(out.end(), raw.begin(), raw.end());
}

// A text in a fixed field, padded with NUL bytes.
void PutPadded(support::Bytes& out, std::string_view text, std::size_t width) {
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), width - text.size(), 0);
}

// One axis of the written points: extent, then offset and scale.
struct Axis {
  double Min = std::numeric_limits<double>::infinity();
  double Max = -std::numeric_limits<double>::infinity();
  double Offset = 0;
  double Scale = 0;

  void Add(double v) {
    Min = std::min(Min, v);
    Max = std::max(Max, v);
  }
  // The offset is the midpoint rounded half away from zero; the scale grows
  // tenfold until every scaled value lies within ±2,000,000,000.
  void Choose(double firstScale) {
    Offset = std::round(Min / 2 + Max / 2);
    Scale = firstScale;
    while (std::max(std::abs(Offset - Min), std::abs(Max - Offset)) / Scale > kMaxScaled) Scale *= 10;
  }
  std::int32_t Scaled(double v) const {
    const double scaled = std::round((v - Offset) / Scale);
    if (!(std::abs(scaled) <= kMaxScaled)) throw std::logic_error("LAS: a scaled coordinate out of range");
    return static_cast<std::int32_t>(scaled);
  }
};

// One written point of a vertex's value in the target: (east or longitude,
// north or latitude, height); none without both coordinates (finite).
struct WrittenPoint {
  double X, Y, Z;
  enum class HeightFrom { Orthometric, Ellipsoidal, None } From;
};
std::optional<WrittenPoint> PointOf(const geodata::CoordinateValue& v, bool projected) {
  const std::optional<double> x = projected ? v.Y : v.Longitude;
  const std::optional<double> y = projected ? v.X : v.Latitude;
  if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return std::nullopt;
  if (const auto h = v.OrthometricHeight(); h && std::isfinite(*h)) {
    return WrittenPoint{*x, *y, *h, WrittenPoint::HeightFrom::Orthometric};
  }
  if (v.EllipsoidalHeight && std::isfinite(*v.EllipsoidalHeight)) {
    return WrittenPoint{*x, *y, *v.EllipsoidalHeight, WrittenPoint::HeightFrom::Ellipsoidal};
  }
  return WrittenPoint{*x, *y, 0.0, WrittenPoint::HeightFrom::None};
}

// Calls f with the target value of every vertex of every complete feature,
// in order. Parcels whose vertices are point features of the set already are
// passed over: their points would be written twice.
template <class F>
void ForEachTargetValue(const geodata::ConversionResultSet& results, std::size_t target, F&& f) {
  results.Features.ForEach([&](const geodata::ConvertedFeature& feature) {
    if (feature.FailedVertexCount != 0 || feature.Source.VerticesArePoints) return;
    feature.Geometry.ForEachVertex([&](const geodata::ConvertedPoint& p) {
      if (target < p.Values.size() && p.Values[target]) f(*p.Values[target]);
    });
  });
}

std::int32_t Saturated(std::uint64_t n) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

geodata::GeoFeatureSet LasFormat::Read(BytesView b) {
  LastReadNote.clear();
  if (b.size() < kMinHeaderSize || support::AsChars(b.first(4)) != "LASF") {
    throw GeoFileException(GeoFileErrorKind::ParseFailed, std::string(kNotLas));
  }
  const std::uint8_t formatByte = Le<std::uint8_t>(b, 104);
  // LAZ marks its compressed records in the two high bits; read as plain
  // records they would give wrong coordinates.
  if ((formatByte & 0xC0) != 0) throw GeoFileException(GeoFileErrorKind::ParseFailed, std::string(kNotLas));
  const int versionMajor = Le<std::uint8_t>(b, 24);
  const int versionMinor = Le<std::uint8_t>(b, 25);
  const std::uint16_t headerSize = Le<std::uint16_t>(b, 94);
  const std::uint64_t pointOffset = Le<std::uint32_t>(b, 96);
  const std::uint32_t vlrCount = Le<std::uint32_t>(b, 100);
  const int pointFormat = formatByte & 0x3F;
  const std::uint64_t recordLength = Le<std::uint16_t>(b, 105);
  std::uint64_t count = Le<std::uint32_t>(b, 107);
  const std::array<double, 3> scale{Le<double>(b, 131), Le<double>(b, 139), Le<double>(b, 147)};
  const std::array<double, 3> offset{Le<double>(b, 155), Le<double>(b, 163), Le<double>(b, 171)};
  if (versionMinor >= 4 && headerSize >= 375 && b.size() >= 255) {
    if (const auto count64 = Le<std::uint64_t>(b, 247); count64 >= 1) count = count64;
  }

  // Variable-length records: each whole 54-byte header inside the file, its
  // payload cut at the end of the file.
  std::string wkt;
  std::vector<std::uint16_t> geoKeys;
  std::uint64_t at = headerSize;
  for (std::uint32_t i = 0; i < vlrCount && Inside(b, at, kVlrHeaderSize); ++i) {
    const std::uint16_t id = Le<std::uint16_t>(b, at + 18);
    const std::uint64_t length = Le<std::uint16_t>(b, at + 20);
    const std::uint64_t start = at + kVlrHeaderSize;
    const BytesView payload = b.subspan(start, std::min<std::uint64_t>(length, b.size() - start));
    if (id == kWktRecord) {
      wkt = WktText(payload);
    } else if (id == kGeoKeyRecord) {
      geoKeys.resize(payload.size() / 2);
      for (std::size_t k = 0; k < geoKeys.size(); ++k) geoKeys[k] = Le<std::uint16_t>(payload, 2 * k);
    }
    at = start + length;
  }

  geodata::GeoFeatureSet set;
  std::optional<geodata::CoordRef> ref;
  if (!wkt.empty()) ref = geodata::CrsWkt::CoordRefFromWkt(wkt);
  if (!ref) ref = GeoKeyReference(geoKeys);
  bool projected;
  if (ref) {
    set.DeclaredRef = ref;
    set.DeclaredRefSource = wkt.empty() ? "GeoKey" : "WKT (VLR 2112)";
    projected = ref->IsProjected();
  } else {
    LastReadNote = kNoReferenceNote;
    projected = !(std::abs(offset[0]) <= 180 && std::abs(offset[1]) <= 90);
  }

  // Points: record i at the point offset + i × the record length, each field
  // taken only when the record is long enough to hold it and it lies in the
  // file; a truncated file ends the reading.
  const std::uint64_t wanted = std::min<std::uint64_t>(count, kPointCap);
  const std::uint64_t classEnd = pointFormat >= 6 ? 17 : 16;
  std::vector<LasRecord> records;
  if (pointOffset < b.size()) {
    const std::uint64_t fit = recordLength == 0 ? wanted : (b.size() - pointOffset) / recordLength + 1;
    records.reserve(static_cast<std::size_t>(std::min(wanted, fit)));
  }
  for (std::uint64_t i = 0; i < wanted; ++i) {
    const std::uint64_t start = pointOffset + i * recordLength;
    if (!Inside(b, start, 12)) break;
    LasRecord r;
    r.X = Le<std::int32_t>(b, start);
    r.Y = Le<std::int32_t>(b, start + 4);
    r.Z = Le<std::int32_t>(b, start + 8);
    if (recordLength >= 14 && Inside(b, start, 14)) {
      r.Intensity = Le<std::uint16_t>(b, start + 12);
      r.Fields |= kIntensity;
    }
    if (recordLength >= classEnd && Inside(b, start, classEnd)) {
      const std::uint8_t returns = Le<std::uint8_t>(b, start + 14);
      if (pointFormat >= 6) {
        r.Return = returns & 0x0F;
        r.Classification = Le<std::uint8_t>(b, start + 16);
      } else {
        r.Return = returns & 0x07;
        r.Classification = Le<std::uint8_t>(b, start + 15) & 0x1F;
      }
      r.Fields |= kClassReturn;
    }
    records.push_back(r);
  }

  if (count > static_cast<std::uint64_t>(kPointCap)) {
    // The set's count is 32-bit: a header may claim far more.
    set.SkippedCount = static_cast<std::int32_t>(
        std::min<std::uint64_t>(count - kPointCap, std::numeric_limits<std::int32_t>::max()));
  }
  if (records.empty()) throw GeoFileException(GeoFileErrorKind::NoPoints, "");

  set.Features = geodata::FeatureList(
      std::make_shared<const LasPoints>(std::move(records), scale, offset, projected));
  set.Headers = {"intensity", "classification", "return"};
  set.Summary = "LAS " + std::to_string(versionMajor) + "." + std::to_string(versionMinor) + " 形式 " +
                std::to_string(pointFormat) + " 点 " + std::to_string(count);
  if (count > static_cast<std::uint64_t>(kPointCap)) set.Summary += "（先頭 " + std::to_string(kPointCap) + " 点だけ読んだ）";
  if (!wkt.empty()) set.Summary += " WKT あり";
  return set;
}

support::Bytes LasFormat::Write(const geodata::ConversionResultSet& results,
                                const geodata::FileWriteOptions& options) {
  LastWriteSummary.reset();
  if (results.OutputRefs.empty()) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed, "出力座標系が指定されていません");
  }
  const std::size_t target = static_cast<std::size_t>(
      std::clamp<std::int64_t>(options.TargetRefIndex, 0, static_cast<std::int64_t>(results.OutputRefs.size()) - 1));
  const geodata::CoordRef ref = results.OutputRefs[target];
  const bool projected = ref.IsProjected();

  // First pass: the zones, the extents and the height fallbacks.
  std::set<std::int32_t> zones;
  std::array<Axis, 3> axes;
  std::uint64_t count = 0, ellipsoidal = 0, zero = 0;
  ForEachTargetValue(results, target, [&](const geodata::CoordinateValue& v) {
    if (v.ZoneNumber > 0) zones.insert(v.ZoneNumber);
    const auto p = PointOf(v, projected);
    if (!p) return;
    ++count;
    axes[0].Add(p->X);
    axes[1].Add(p->Y);
    axes[2].Add(p->Z);
    ellipsoidal += p->From == WrittenPoint::HeightFrom::Ellipsoidal ? 1 : 0;
    zero += p->From == WrittenPoint::HeightFrom::None ? 1 : 0;
  });
  std::optional<std::int32_t> zone;
  if (ref.Zone.IsAuto()) {
    if (zones.size() != 1) {
      throw GeoFileException(GeoFileErrorKind::ParseFailed, "LAS は 1 ファイル 1 座標参照系です。系を固定してください");
    }
    zone = *zones.begin();
  }
  const std::optional<std::string> wkt = geodata::CrsWkt::Wkt(ref, zone);
  if (!wkt) throw GeoFileException(GeoFileErrorKind::ParseFailed, "出力座標系の WKT を作れません");
  if (count == 0) throw GeoFileException(GeoFileErrorKind::NothingWritable, "");
  const std::size_t payload = wkt->size() + 1;
  if (payload > std::numeric_limits<std::uint16_t>::max()) throw std::logic_error("LAS: WKT longer than a record");
  axes[0].Choose(projected ? 0.001 : 0.000000001);
  axes[1].Choose(projected ? 0.001 : 0.000000001);
  axes[2].Choose(0.001);

  support::Bytes out;
  out.reserve(kWrittenHeaderSize + kVlrHeaderSize + payload + kWrittenRecordLength * count);
  out.insert(out.end(), {'L', 'A', 'S', 'F'});
  PutLe<std::uint16_t>(out, 0);   // file source ID
  PutLe<std::uint16_t>(out, 16);  // global encoding: the reference is WKT
  out.insert(out.end(), 16, 0);   // project ID
  out.push_back(1);
  out.push_back(4);
  PutPadded(out, "Tovrel", 32);  // system identifier
  PutPadded(out, "Tovrel", 32);  // generating software
  // A fixed creation date keeps the file the same for the same points.
  PutLe<std::uint16_t>(out, 1);
  PutLe<std::uint16_t>(out, 2026);
  PutLe<std::uint16_t>(out, kWrittenHeaderSize);
  PutLe<std::uint32_t>(out, static_cast<std::uint32_t>(kWrittenHeaderSize + kVlrHeaderSize + payload));
  PutLe<std::uint32_t>(out, 1);  // one variable-length record
  out.push_back(6);
  PutLe<std::uint16_t>(out, kWrittenRecordLength);
  PutLe<std::uint32_t>(out, 0);  // legacy point count
  out.insert(out.end(), 20, 0);  // legacy points by return
  for (const Axis& a : axes) PutLe<double>(out, a.Scale);
  for (const Axis& a : axes) PutLe<double>(out, a.Offset);
  for (const Axis& a : axes) {
    PutLe<double>(out, a.Max);
    PutLe<double>(out, a.Min);
  }
  PutLe<std::uint64_t>(out, 0);  // waveform data
  PutLe<std::uint64_t>(out, 0);  // first extended variable-length record
  PutLe<std::uint32_t>(out, 0);  // extended variable-length records
  PutLe<std::uint64_t>(out, count);
  out.insert(out.end(), 120, 0);  // points by return
  if (out.size() != kWrittenHeaderSize) throw std::logic_error("LAS: header of the wrong size");

  PutLe<std::uint16_t>(out, 0);  // reserved
  PutPadded(out, "LASF_Projection", 16);
  PutLe<std::uint16_t>(out, kWktRecord);
  PutLe<std::uint16_t>(out, static_cast<std::uint16_t>(payload));
  PutPadded(out, "OGC WKT", 32);
  out.insert(out.end(), wkt->begin(), wkt->end());
  out.push_back(0);

  ForEachTargetValue(results, target, [&](const geodata::CoordinateValue& v) {
    const auto p = PointOf(v, projected);
    if (!p) return;
    PutLe<std::int32_t>(out, axes[0].Scaled(p->X));
    PutLe<std::int32_t>(out, axes[1].Scaled(p->Y));
    PutLe<std::int32_t>(out, axes[2].Scaled(p->Z));
    PutLe<std::uint16_t>(out, 0);                                 // intensity
    out.insert(out.end(), {17, 0, 1, 0});                         // return 1 of 1, flags, unclassified, user data
    PutLe<std::int16_t>(out, 0);                                  // scan angle
    PutLe<std::uint16_t>(out, 0);                                 // point source ID
    PutLe<double>(out, 0.0);                                      // GPS time
  });
  LastWriteSummary = LasWriteSummary{Saturated(ellipsoidal), Saturated(zero)};
  return out;
}

}  // namespace formats
