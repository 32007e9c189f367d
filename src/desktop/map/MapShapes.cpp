// The map form of a feature set: shapes in latitude and longitude, and the
// thinning that keeps drawn rings and lines short.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "desktop/map/MapRecords.h"
#include "geodata/GaussKrugerProjection.h"
#include "geodata/GeoFeature.h"
#include "geodata/UtmProjection.h"
#include "support/SideBySide.h"

namespace desktop {
namespace {

bool DrawablePosition(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90 && std::abs(lon) <= 180;
}

// Latitude and longitude of one vertex in the input reference; none when it
// has no usable position there.
std::optional<LatLon> VertexLatLon(const geodata::GeoPointRecord& point, const geodata::CoordRef& ref) {
  std::optional<geodata::GeodeticPoint> geodetic;
  const std::optional<std::int32_t> zone = ref.Zone.FixedNumber();
  if (zone && point.X && point.Y && std::isfinite(*point.X) && std::isfinite(*point.Y)) {
    geodetic = ref.Zone.IsUtm() ? geodata::UtmProjection::ToGeodetic(*zone, ref.Ellipsoid(), *point.X, *point.Y)
                                : geodata::GaussKrugerProjection::ToGeodetic(*zone, ref.Ellipsoid(), *point.X, *point.Y);
  } else if (point.Lat && point.Lon) {
    geodetic = geodata::GeodeticPoint{*point.Lat, *point.Lon};
  }
  if (!geodetic || !DrawablePosition(geodetic->Latitude, geodetic->Longitude)) return std::nullopt;
  return LatLon{geodetic->Latitude, geodetic->Longitude};
}

class MapShapeBuilder {
 public:
  MapShapeBuilder(const geodata::CoordRef& ref, std::size_t maxVertices) : ref_(ref), maxVertices_(maxVertices) {}

  std::vector<LatLon> Convert(const std::vector<geodata::GeoPointRecord>& points) {
    std::vector<LatLon> out;
    out.reserve(points.size());
    for (const geodata::GeoPointRecord& point : points) {
      if (const std::optional<LatLon> v = VertexLatLon(point, ref_)) Keep(*v, out);
    }
    return Thinned(std::move(out));
  }

  // A packed run holds longitude and latitude only. When every vertex is
  // drawable, as nearly always, one pass gives the run's box and the
  // thinned vertices are picked straight from the run instead of from a
  // converted copy of all of it.
  std::vector<LatLon> Convert(const geodata::PackedFeatures::Run& run) {
    const std::size_t n = run.Count();
    if (n == 0) return {};
    auto at = [&run](std::size_t i) { return LatLon{run.Values[i * run.Stride + 1], run.Values[i * run.Stride]}; };
    bool drawable = true;
    GeoBox box{at(0).Lat, at(0).Lon, at(0).Lat, at(0).Lon};
    for (std::size_t i = 0; i < n; ++i) {
      const LatLon v = at(i);
      drawable = drawable && DrawablePosition(v.Lat, v.Lon);
      box.MinLat = std::min(box.MinLat, v.Lat);
      box.MaxLat = std::max(box.MaxLat, v.Lat);
      box.MinLon = std::min(box.MinLon, v.Lon);
      box.MaxLon = std::max(box.MaxLon, v.Lon);
    }
    std::vector<LatLon> out;
    if (!drawable) {
      out.reserve(n);
      for (std::size_t i = 0; i < n; ++i) {
        if (const LatLon v = at(i); DrawablePosition(v.Lat, v.Lon)) Keep(v, out);
      }
      return Thinned(std::move(out));
    }
    box_ = box_ ? box_->Union(box) : box;
    const bool thin = maxVertices_ >= 2 && n > maxVertices_;
    const std::size_t kept = thin ? maxVertices_ : n;
    out.reserve(kept);
    for (std::size_t k = 0; k < kept; ++k) out.push_back(at(thin ? MapThinning::KeptIndex(k, n, maxVertices_) : k));
    return out;
  }

  const std::optional<GeoBox>& Box() const { return box_; }

 private:
  void Keep(const LatLon& v, std::vector<LatLon>& out) {
    out.push_back(v);
    box_ = box_ ? box_->Include(v.Lat, v.Lon) : GeoBox{v.Lat, v.Lon, v.Lat, v.Lon};
  }

  std::vector<LatLon> Thinned(std::vector<LatLon> vertices) const {
    if (maxVertices_ < 2 || vertices.size() <= maxVertices_) return vertices;
    return MapThinning::ThinVertices(vertices, maxVertices_);
  }

  const geodata::CoordRef& ref_;
  std::size_t maxVertices_;
  std::optional<GeoBox> box_;
};

MapFeatureKind MapKindOf(geodata::GeometryKind kind) {
  switch (kind) {
    case geodata::GeometryKind::Line:
    case geodata::GeometryKind::MultiLine: return MapFeatureKind::Line;
    case geodata::GeometryKind::Polygon:
    case geodata::GeometryKind::MultiPolygon: return MapFeatureKind::Polygon;
    default: return MapFeatureKind::Point;
  }
}

MapShape ShapeOfGeometry(const geodata::Geometry<geodata::GeoPointRecord>& geometry, const geodata::CoordRef& ref,
                         std::size_t maxVertices) {
  MapShape shape;
  MapShapeBuilder builder(ref, maxVertices);
  switch (MapKindOf(geometry.Kind)) {
    case MapFeatureKind::Point: shape.Points = builder.Convert(geometry.Coordinates); break;
    case MapFeatureKind::Line:
      if (geometry.Kind == geodata::GeometryKind::Line) {
        if (auto line = builder.Convert(geometry.Coordinates); !line.empty()) shape.Lines.push_back(std::move(line));
      }
      for (const auto& part : geometry.Lines) {
        if (auto line = builder.Convert(part); !line.empty()) shape.Lines.push_back(std::move(line));
      }
      break;
    case MapFeatureKind::Polygon:
      for (const auto& rings : geometry.Polygons) {
        MapPolygon polygon;
        polygon.Outer = builder.Convert(rings.Outer);
        if (polygon.Outer.empty()) continue;
        for (const auto& hole : rings.Holes) {
          if (auto converted = builder.Convert(hole); !converted.empty()) polygon.Holes.push_back(std::move(converted));
        }
        shape.Polygons.push_back(std::move(polygon));
      }
      break;
  }
  shape.Box = builder.Box();
  return shape;
}

// The same shape from packed runs, without a record per vertex. A hole
// follows the outer ring it belongs to; one whose outer ring was dropped is
// dropped with it, as above.
MapShape ShapeOfPacked(const geodata::PackedFeatures& packed, std::size_t i, const geodata::CoordRef& ref,
                       std::size_t maxVertices) {
  MapShape shape;
  MapShapeBuilder builder(ref, maxVertices);
  const MapFeatureKind kind = MapKindOf(packed.KindOf(i));
  bool outerKept = false;
  packed.ForEachRun(i, [&](const geodata::PackedFeatures::Run& run) {
    using Part = geodata::PackedFeatures::Part;
    if (kind == MapFeatureKind::Polygon && run.Role == Part::Hole && !outerKept) return;
    std::vector<LatLon> converted = builder.Convert(run);
    if (kind == MapFeatureKind::Point) {
      shape.Points = std::move(converted);
    } else if (kind == MapFeatureKind::Line) {
      if (!converted.empty()) shape.Lines.push_back(std::move(converted));
    } else if (run.Role == Part::Outer) {
      outerKept = !converted.empty();
      if (outerKept) shape.Polygons.push_back(MapPolygon{std::move(converted), {}});
    } else if (!converted.empty()) {
      shape.Polygons.back().Holes.push_back(std::move(converted));
    }
  });
  shape.Box = builder.Box();
  return shape;
}

// Shapes records 0 to count - 1 with a few threads, each taking the next
// block of records, so that a set of millions of vertices is drawn soon;
// every record is shaped by one thread only. A small set, or one where no
// thread can be started, is shaped on the calling thread alone.
void ShapeInParallel(std::size_t count, const std::function<void(std::size_t)>& shape) {
  constexpr std::size_t kBlock = 64;
  constexpr std::size_t kMostThreads = 8;
  std::atomic<std::size_t> next{0};
  const std::size_t threads = std::max<std::size_t>(1, std::min(support::CoresFor(kMostThreads), count / (4 * kBlock)));
  support::RunSideBySide(threads, [&](std::size_t) {
    try {
      for (std::size_t first = next.fetch_add(kBlock); first < count; first = next.fetch_add(kBlock)) {
        for (std::size_t i = first; i < std::min(count, first + kBlock); ++i) shape(i);
      }
    } catch (...) {
      next = count;  // the others run out of blocks at once
      throw;
    }
  });
}

}  // namespace

std::vector<LatLon> MapThinning::ThinVertices(std::span<const LatLon> vertices, std::size_t count) {
  const std::size_t n = vertices.size();
  if (count < 2 || count >= n) return {vertices.begin(), vertices.end()};
  std::vector<LatLon> thinned;
  thinned.reserve(count);
  for (std::size_t k = 0; k < count; ++k) thinned.push_back(vertices[KeptIndex(k, n, count)]);
  return thinned;
}

ConversionMapData ConversionMapData::FromFeatures(const geodata::GeoFeatureSet& features,
                                                  const geodata::CoordRef& inputRef, std::size_t maxVertices) {
  ConversionMapData data;
  data.InputRef = inputRef;
  data.Records.reserve(features.Features.size());
  if (const auto* packed = dynamic_cast<const geodata::PackedFeatures*>(features.Features.Table())) {
    data.Records.resize(packed->Count());
    ShapeInParallel(packed->Count(), [&](std::size_t i) {
      ConversionMapRecord& record = data.Records[i];
      record.Index = static_cast<std::int32_t>(i + 1);
      record.Name = packed->NameOf(i);
      record.Kind = MapKindOf(packed->KindOf(i));
      record.Input = ShapeOfPacked(*packed, i, inputRef, maxVertices);
    });
    return data;
  }
  std::int32_t index = 0;
  features.Features.ForEach([&](const geodata::GeoFeatureRecord& feature) {
    ConversionMapRecord record;
    record.Index = ++index;
    record.Name = feature.Name;
    record.Kind = MapKindOf(feature.Geometry.Kind);
    record.Input = ShapeOfGeometry(feature.Geometry, inputRef, maxVertices);
    data.Records.push_back(std::move(record));
  });
  return data;
}

}  // namespace desktop
