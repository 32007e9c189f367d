/*
 * Files converted vertices one after another in a single point store and notes, per feature, where
 * its stretch begins. EndFeature closes a feature once its vertices are added; features have to be
 * closed in input order with none left out, because entry i is later paired with input feature i.
 * Make rebuilds the source record and fills a geometry of the same shape from the stretch, while
 * the closing queries look only at the compact data.
 */
#include "session/PackedConvertedFeatures.h"

#include <cmath>
#include <utility>

namespace session {

using geodata::GeoPointRecord;

// A point without both X and Y skips the fit. Swapping exchanges absent values as well: Lat 35
// without a Lon becomes Lon 35 without a Lat.
GeoPointRecord SourcePreparation::Apply(const GeoPointRecord& p) const {
  GeoPointRecord s = p;
  if (Helmert && p.X && p.Y) {
    const auto [x, y] = Helmert->Apply(*p.X, *p.Y);
    s.X = x;
    s.Y = y;
  }
  if (SwapAxes) {
    std::swap(s.Lat, s.Lon);
    std::swap(s.X, s.Y);
  }
  if (DropHeights) s.Height.reset();
  return s;
}

void SourcePreparation::Apply(geodata::GeoFeatureRecord& feature) const {
  if (!Changes()) return;
  feature.Geometry = feature.Geometry.Map([this](const GeoPointRecord& p) { return Apply(p); });
}

// input_ must stay declared before table_ and packed_, which are initialized from it.
PackedConvertedFeatures::PackedConvertedFeatures(geodata::FeatureList input, SourcePreparation preparation,
                                                 std::size_t referenceCount)
    : input_(std::move(input)),
      table_(input_.Table()),
      packed_(dynamic_cast<const geodata::PackedFeatures*>(table_)),
      preparation_(std::move(preparation)),
      points_(referenceCount) {
  features_.reserve(input_.size());
  if (packed_ != nullptr) {
    std::size_t vertices = 0;
    for (std::size_t i = 0; i < packed_->Count(); ++i) {
      packed_->ForEachRun(i, [&vertices](const geodata::PackedFeatures::Run& run) { vertices += run.Count(); });
    }
    points_.Reserve(vertices);
  }
}

void PackedConvertedFeatures::Source(std::size_t i, geodata::GeoFeatureRecord& out) const {
  if (table_ != nullptr) {
    table_->Make(i, out);
  } else {
    out = input_[i];
  }
  // The input stays unprepared, so this works on a fresh copy each time; a second pass over one
  // record would move and swap it again.
  preparation_.Apply(out);
}

void PackedConvertedFeatures::ForEachSourceVertex(std::size_t i,
                                                  const std::function<void(const GeoPointRecord&)>& f) const {
  if (packed_ == nullptr) {
    geodata::GeoFeatureRecord feature;
    Source(i, feature);
    feature.Geometry.ForEachVertex([&f](const GeoPointRecord& v) { f(v); });
    return;
  }
  // Only finite numbers, as the packed table's records have them.
  GeoPointRecord v;
  // A run holds Stride numbers per vertex: longitude, latitude and, with a stride of 3, height.
  // All three fields are set each round, so no height lingers from the vertex before.
  packed_->ForEachRun(i, [&](const geodata::PackedFeatures::Run& run) {
    for (std::size_t k = 0; k < run.Values.size(); k += run.Stride) {
      v.Lon = std::isfinite(run.Values[k]) ? std::optional<double>(run.Values[k]) : std::nullopt;
      v.Lat = std::isfinite(run.Values[k + 1]) ? std::optional<double>(run.Values[k + 1]) : std::nullopt;
      v.Height = run.Stride == 3 && std::isfinite(run.Values[k + 2]) ? std::optional<double>(run.Values[k + 2])
                                                                    : std::nullopt;
      if (preparation_.Changes()) {
        f(preparation_.Apply(v));
      } else {
        f(v);
      }
    }
  });
}

void PackedConvertedFeatures::EndFeature(std::int32_t failedVertices, const geodata::Ccq& worst) {
  // next_ was the store's end when this feature began. With features of 4 and 3 vertices the
  // starts are 0 and 4, and next_ ends at 7.
  features_.push_back(Feature{next_, worst, failedVertices});
  next_ = points_.At(points_.Count());
}

std::size_t PackedConvertedFeatures::CompleteCount() const {
  std::size_t n = 0;
  for (const Feature& feature : features_) n += feature.Failed == 0 ? 1 : 0;
  return n;
}

bool PackedConvertedFeatures::AnyCompleteHeight(std::optional<std::size_t> orthometricRef) const {
  for (std::size_t f = 0; f < features_.size(); ++f) {
    if (features_[f].Failed != 0) continue;
    // A feature ends where the next one starts, the last at the store's end. One without vertices
    // gives an empty range.
    const std::size_t end = f + 1 < features_.size() ? features_[f + 1].First.Point : points_.Count();
    for (std::size_t i = features_[f].First.Point; i < end; ++i) {
      if (points_.HasEllipsoidalHeight(i)) return true;
      if (orthometricRef && points_.HasPassedOrthometricHeight(i, *orthometricRef)) return true;
    }
  }
  return false;
}

namespace {

// to takes from's shape, every converted point carrying its source vertex,
// as Geometry::Map makes it; points already in to keep their memory.
void Pair(const std::vector<GeoPointRecord>& from, std::vector<geodata::ConvertedPoint>& to) {
  // Only Source is set: a reused point still holds its former result until Make reads the store
  // into it.
  to.resize(from.size());
  for (std::size_t k = 0; k < from.size(); ++k) to[k].Source = from[k];
}

void Reshape(const geodata::Geometry<GeoPointRecord>& from, geodata::Geometry<geodata::ConvertedPoint>& to) {
  to.Kind = from.Kind;
  Pair(from.Coordinates, to.Coordinates);
  // Lines and polygons are resized whatever the kind, so those left from an earlier feature vanish
  // when a point follows.
  to.Lines.resize(from.Lines.size());
  for (std::size_t k = 0; k < from.Lines.size(); ++k) Pair(from.Lines[k], to.Lines[k]);
  to.Polygons.resize(from.Polygons.size());
  for (std::size_t k = 0; k < from.Polygons.size(); ++k) {
    Pair(from.Polygons[k].Outer, to.Polygons[k].Outer);
    to.Polygons[k].Holes.resize(from.Polygons[k].Holes.size());
    for (std::size_t h = 0; h < from.Polygons[k].Holes.size(); ++h) {
      Pair(from.Polygons[k].Holes[h], to.Polygons[k].Holes[h]);
    }
  }
}

}  // namespace

void PackedConvertedFeatures::Make(std::size_t i, geodata::ConvertedFeature& out) const {
  const Feature& feature = features_[i];
  Source(i, out.Source);
  // The converted geometry reuses the memory of the record out held before:
  // writers walk the features through one record.
  Reshape(out.Source.Geometry, out.Geometry);
  // A copy, as reading moves the cursor on. The walk has to meet the vertices in the order they
  // were added, or results land on the wrong sources.
  ConvertedPointStore::Cursor at = feature.First;
  out.Geometry.ForEachVertex([this, &at](geodata::ConvertedPoint& v) { points_.Read(at, v); });
  out.FailedVertexCount = feature.Failed;
  out.Ccq = feature.Worst;
}

}  // namespace session
