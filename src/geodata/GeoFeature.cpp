/*
 * Compares and cleans vertex records, turns point records into features and back, and answers
 * questions about a whole feature set. Features reach a set either as records or as a compact
 * table behind the same list. The vertex count, height test and geometry summary first look for
 * packed vertex numbers and read those directly, falling back to walking records. A caller that
 * needs points gets them back through the feature's own point record, which fills a missing name
 * and missing source fields from the feature.
 */
#include "geodata/GeoFeature.h"
#include "geodata/GeoMath.h"

#include <cmath>

namespace geodata {
namespace {

std::optional<double> Finite(const std::optional<double>& v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

}  // namespace

// SameNumber lets NaN match NaN, so a record holding one still equals its own copy, which plain
// double comparison would deny.
bool GeoPointRecord::operator==(const GeoPointRecord& o) const {
  return Name == o.Name && GeoMath::SameNumber(Lat, o.Lat) && GeoMath::SameNumber(Lon, o.Lon) && GeoMath::SameNumber(X, o.X) &&
         GeoMath::SameNumber(Y, o.Y) && GeoMath::SameNumber(Height, o.Height) && Attributes == o.Attributes &&
         SourceFields == o.SourceFields;
}

// Each number is judged alone, so an infinite X disappears while Y stays; InputPair then treats
// that pair as missing.
GeoPointRecord GeoPointRecord::WithoutNonFinite() const {
  GeoPointRecord p = *this;
  p.Lat = Finite(Lat);
  p.Lon = Finite(Lon);
  p.X = Finite(X);
  p.Y = Finite(Y);
  p.Height = Finite(Height);
  return p;
}

// A pair counts only when both halves are present: with a projected reference, X set, Y absent and
// both Lat and Lon set, the result is (Lat, Lon). The result does not tell which pair was chosen.
std::optional<std::pair<double, double>> GeoPointRecord::InputPair(const CoordRef& inputRef) const {
  std::optional<std::pair<double, double>> plane, geographic;
  if (X && Y) plane = std::pair{*X, *Y};
  if (Lat && Lon) geographic = std::pair{*Lat, *Lon};
  if (inputRef.IsProjected()) return plane ? plane : geographic;
  return geographic ? geographic : plane;
}

GeoFeatureRecord::GeoFeatureRecord(geodata::Geometry<GeoPointRecord> geometry, std::string name,
                                   AttributeMap attributes, std::optional<std::string> layer,
                                   FieldRow sourceFields)
    : Name(std::move(name)),
      Geometry(std::move(geometry)),
      Attributes(std::move(attributes)),
      Layer(std::move(layer)),
      SourceFields(std::move(sourceFields)) {}

GeoFeatureRecord::GeoFeatureRecord(const GeoPointRecord& point)
    : Name(point.Name),
      Geometry(geodata::Geometry<GeoPointRecord>::Point(point)),
      Attributes(point.Attributes),
      SourceFields(point.SourceFields) {}

// Only the name and source fields are filled in from the feature; the vertex keeps its own
// attributes.
std::optional<GeoPointRecord> GeoFeatureRecord::PointRecord() const {
  if (Geometry.Kind != GeometryKind::Point || Geometry.Coordinates.empty()) return std::nullopt;
  GeoPointRecord p = Geometry.Coordinates.front();
  if (p.Name.empty()) p.Name = Name;
  if (p.SourceFields->empty()) p.SourceFields = SourceFields;
  return p;
}

// A record reused from row to row already has the one-vertex shape, so only its field row is
// replaced and no new geometry is built.
void FieldRowPoints::Make(std::size_t i, GeoFeatureRecord& out) const {
  if (out.Geometry.Kind != GeometryKind::Point || out.Geometry.Coordinates.size() != 1) {
    out = GeoFeatureRecord(Geometry<GeoPointRecord>::Point(GeoPointRecord{}), {});
  }
  out.Geometry.Coordinates.front().SourceFields = FieldRow(rows_, i);
}

GeoFeatureSet::GeoFeatureSet(const std::vector<GeoPointRecord>& points) {
  std::vector<GeoFeatureRecord> features;
  features.reserve(points.size());
  for (const GeoPointRecord& p : points) features.emplace_back(p);
  Features = std::move(features);
}

// Features that are not of kind Point, MultiPoint included, are left out, so the result can be
// shorter than the feature list.
std::vector<GeoPointRecord> GeoFeatureSet::Points() const {
  std::vector<GeoPointRecord> points;
  points.reserve(Features.size());
  Features.ForEach([&points](const GeoFeatureRecord& f) {
    if (auto p = f.PointRecord()) points.push_back(std::move(*p));
  });
  return points;
}

namespace {

// Null both for plain records and for a table of another type, such as FieldRowPoints; callers
// then walk the records.
const PackedFeatures* PackedOf(const FeatureList& features) {
  return dynamic_cast<const PackedFeatures*>(features.Table());
}

// Each feature's kind, from the packed table when there is one, so that no
// record is made.
template <class F>
void ForEachKind(const FeatureList& features, F&& f) {
  // The callback returns false to stop the walk early, on both paths.
  if (const PackedFeatures* packed = PackedOf(features)) {
    for (std::size_t i = 0; i < packed->Count(); ++i) {
      if (!f(packed->KindOf(i))) return;
    }
    return;
  }
  features.ForEach([&f](const GeoFeatureRecord& feature) { return f(feature.Geometry.Kind); });
}

}  // namespace

std::size_t GeoFeatureSet::VertexCount() const {
  std::size_t n = 0;
  if (const PackedFeatures* packed = PackedOf(Features)) {
    for (std::size_t i = 0; i < packed->Count(); ++i) {
      packed->ForEachRun(i, [&n](const PackedFeatures::Run& run) { n += run.Count(); });
    }
    return n;
  }
  Features.ForEach([&n](const GeoFeatureRecord& f) { n += f.Geometry.VertexCount(); });
  return n;
}

bool GeoFeatureSet::AnyHeight() const {
  bool any = false;
  if (const PackedFeatures* packed = PackedOf(Features)) {
    for (std::size_t i = 0; i < packed->Count() && !any; ++i) {
      packed->ForEachRun(i, [&any](const PackedFeatures::Run& run) {
        // Heights sit at indexes 2, 5, 8 and so on. ForEachRun cannot be stopped, so the test of
        // any keeps a later vertex or run from overwriting a height already found.
        for (std::size_t k = 2; run.Stride == 3 && !any && k < run.Values.size(); k += 3) {
          any = std::isfinite(run.Values[k]);
        }
      });
    }
    return any;
  }
  Features.ForEach([&any](const GeoFeatureRecord& feature) {
    feature.Geometry.ForEachVertex([&any](const GeoPointRecord& p) {
      if (p.Height) any = true;
    });
    return !any;
  });
  return any;
}

std::string GeoFeatureSet::GeometrySummary() const {
  if (Features.empty()) return "0件";
  long long points = 0, lines = 0, polygons = 0;
  // Counts features, not parts: a MultiLine of five lines adds one to the lines.
  ForEachKind(Features, [&](GeometryKind kind) {
    switch (kind) {
      case GeometryKind::Point:
      case GeometryKind::MultiPoint: ++points; break;
      case GeometryKind::Line:
      case GeometryKind::MultiLine: ++lines; break;
      case GeometryKind::Polygon:
      case GeometryKind::MultiPolygon: ++polygons; break;
    }
    return true;
  });
  std::string s;
  auto part = [&s](const char* label, long long n) {
    if (n <= 0) return;
    if (!s.empty()) s += "・";
    s += label;
    s += std::to_string(n);
  };
  part("点 ", points);
  part("線 ", lines);
  part("面 ", polygons);
  return s;
}

bool GeoFeatureSet::HasNonPointFeatures() const {
  bool found = false;
  ForEachKind(Features, [&found](GeometryKind kind) {
    // MultiPoint counts as non-point here. The walk stops at the first hit, so found keeps that
    // answer; an empty set gives false.
    found = kind != GeometryKind::Point;
    return !found;
  });
  return found;
}

}  // namespace geodata
