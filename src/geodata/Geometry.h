#pragma once
// Feature shapes over a vertex type: the readers use GeoPointRecord, the
// conversion ConvertedPoint.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace geodata {

enum class GeometryKind : std::int32_t {
  Point = 0,
  MultiPoint = 1,
  Line = 2,
  MultiLine = 3,
  Polygon = 4,
  MultiPolygon = 5,
};

// "点", "複数点", "線", "複数線", "面", "複数面"; std::invalid_argument for
// a value outside the enumeration.
const std::string& KindName(GeometryKind kind);

template <class V>
struct PolygonRings {
  std::vector<V> Outer;
  std::vector<std::vector<V>> Holes;
  bool operator==(const PolygonRings&) const = default;
};

// Coordinates serve Point (one vertex), MultiPoint and Line; Lines serve
// MultiLine; Polygons serve Polygon (one entry) and MultiPolygon. Rings are
// kept as read: no closing vertex is added or removed.
template <class V>
struct Geometry {
  std::vector<V> Coordinates;
  std::vector<std::vector<V>> Lines;
  std::vector<PolygonRings<V>> Polygons;
  GeometryKind Kind = GeometryKind::Point;

  bool operator==(const Geometry&) const = default;

  static Geometry Point(V vertex) {
    Geometry g(GeometryKind::Point);
    g.Coordinates.push_back(std::move(vertex));
    return g;
  }
  static Geometry MultiPoint(std::vector<V> vertices) {
    Geometry g(GeometryKind::MultiPoint);
    g.Coordinates = std::move(vertices);
    return g;
  }
  static Geometry Line(std::vector<V> vertices) {
    Geometry g(GeometryKind::Line);
    g.Coordinates = std::move(vertices);
    return g;
  }
  static Geometry MultiLine(std::vector<std::vector<V>> lines) {
    Geometry g(GeometryKind::MultiLine);
    g.Lines = std::move(lines);
    return g;
  }
  static Geometry Polygon(std::vector<V> outer, std::vector<std::vector<V>> holes = {}) {
    Geometry g(GeometryKind::Polygon);
    g.Polygons.push_back(PolygonRings<V>{std::move(outer), std::move(holes)});
    return g;
  }
  static Geometry MultiPolygon(std::vector<PolygonRings<V>> polygons) {
    Geometry g(GeometryKind::MultiPolygon);
    g.Polygons = std::move(polygons);
    return g;
  }

  const std::string& KindName() const { return geodata::KindName(Kind); }

  // Visits every vertex in AllVertices order; the mutable form lets the
  // conversion fill its points in place.
  template <class F>
  void ForEachVertex(F&& f) const {
    VisitAll(*this, f);
  }
  template <class F>
  void ForEachVertex(F&& f) {
    VisitAll(*this, f);
  }

  std::size_t VertexCount() const {
    std::size_t n = 0;
    ForEachVertex([&n](const V&) { ++n; });
    return n;
  }

  // Every vertex in order: Coordinates, each line in turn, or each polygon's
  // outer ring followed by its holes.
  std::vector<V> AllVertices() const {
    std::vector<V> all;
    all.reserve(VertexCount());
    ForEachVertex([&all](const V& v) { all.push_back(v); });
    return all;
  }

  // A geometry of the same kind and shape with every vertex mapped.
  template <class F>
  auto Map(F&& f) const -> Geometry<std::decay_t<std::invoke_result_t<F&, const V&>>> {
    using W = std::decay_t<std::invoke_result_t<F&, const V&>>;
    Geometry<W> out;
    out.Kind = Kind;
    auto mapList = [&f](const std::vector<V>& list) {
      std::vector<W> mapped;
      mapped.reserve(list.size());
      for (const V& v : list) mapped.push_back(f(v));
      return mapped;
    };
    out.Coordinates = mapList(Coordinates);
    out.Lines.reserve(Lines.size());
    for (const auto& line : Lines) out.Lines.push_back(mapList(line));
    out.Polygons.reserve(Polygons.size());
    for (const auto& rings : Polygons) {
      PolygonRings<W> r;
      r.Outer = mapList(rings.Outer);
      r.Holes.reserve(rings.Holes.size());
      for (const auto& hole : rings.Holes) r.Holes.push_back(mapList(hole));
      out.Polygons.push_back(std::move(r));
    }
    return out;
  }

  Geometry() = default;

 private:
  explicit Geometry(GeometryKind kind) : Kind(kind) {}

  // Follows the kind, as AllVertices is defined: lists the kind does not
  // use are ignored.
  template <class G, class F>
  static void VisitAll(G& g, F& f) {
    switch (g.Kind) {
      case GeometryKind::Point:
      case GeometryKind::MultiPoint:
      case GeometryKind::Line:
        for (auto& v : g.Coordinates) f(v);
        break;
      case GeometryKind::MultiLine:
        for (auto& line : g.Lines)
          for (auto& v : line) f(v);
        break;
      case GeometryKind::Polygon:
      case GeometryKind::MultiPolygon:
        for (auto& rings : g.Polygons) {
          for (auto& v : rings.Outer) f(v);
          for (auto& hole : rings.Holes)
            for (auto& v : hole) f(v);
        }
        break;
    }
  }
};

}  // namespace geodata
