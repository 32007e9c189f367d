#pragma once
// The values through which positions and drawings reach the map tab: the
// converted point of the conversion screen, the pins, lines and areas of an
// overlay, the rows of a command-result list, latitude/longitude boxes, and
// the map form of a converted file. Plain C++, so that the shell, the
// formats side and tests build them without Qt. Nothing here validates its
// input: a box may have min > max, a coordinate may be out of range.
//
// Numbers that take part in equality compare NaN equal to NaN, so a record
// holding a NaN still equals itself (a view model's "set only on change"
// would otherwise re-publish it for ever).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/core/MapTypes.h"
#include "geodata/CoordRef.h"

namespace geodata {
struct GeoFeatureSet;
}

namespace desktop {

// One vertex in decimal degrees.
struct LatLon {
  double Lat = 0;
  double Lon = 0;
  bool operator==(const LatLon&) const = default;
};

// A latitude/longitude box. None is expressed by an optional GeoBox, never
// by a special value.
struct GeoBox {
  double MinLat = 0;
  double MinLon = 0;
  double MaxLat = 0;
  double MaxLon = 0;

  // The box of the vertices; none for an empty list.
  static std::optional<GeoBox> From(std::span<const LatLon> vertices);
  // The smallest box holding this one and the point. A NaN operand makes the
  // field it meets NaN, so a bad vertex shows instead of vanishing.
  GeoBox Include(double lat, double lon) const;
  // The smallest box holding both boxes, NaN propagating as in Include.
  GeoBox Union(const GeoBox& other) const;

  friend bool operator==(const GeoBox& a, const GeoBox& b);
};

// A position in one reference, as the conversion screen describes its points.
struct MapCoordinate {
  geodata::CoordRef Ref;
  std::optional<double> Latitude;
  std::optional<double> Longitude;
  std::optional<double> X;
  std::optional<double> Y;
  std::optional<double> Height;
  std::optional<double> GeoidHeight;
  std::int32_t ZoneNumber = 0;  // 1-19 plane, 51-56 UTM; 0 for none

  // Both latitude and longitude present and finite; their ranges play no part.
  bool HasPosition() const;

  friend bool operator==(const MapCoordinate& a, const MapCoordinate& b);
};

// What the conversion screen asks the map to show.
struct MapDisplayRequest {
  MapCoordinate Wgs84;
  std::optional<MapCoordinate> Target;  // already converted into TargetRef
  geodata::CoordRef TargetRef;
  std::optional<MapCoordinate> Input;   // as typed, in the input reference

  bool operator==(const MapDisplayRequest&) const = default;
};

// The four overlay colours; the builder decides what each one means.
enum class MapInk : std::int32_t { Blue = 0, Red = 1, Green = 2, Gray = 3 };

struct MapPin {
  double Lat = 0;
  double Lon = 0;
  MapInk Ink = MapInk::Blue;
  std::optional<std::string> Label;  // callout lines separated by "\n"
  bool Hollow = false;               // an outline ring
  bool Small = false;                // a small dot
  bool Mark = false;                 // a marker with a halo

  friend bool operator==(const MapPin& a, const MapPin& b);
};

// Vertex lists of paths and areas are shared and immutable: an overlay is
// copied when it is published and its lines may hold thousands of vertices.
// Two paths or areas are equal when they share the same lists, not when
// separately built lists happen to hold the same vertices.
using SharedVertices = std::shared_ptr<const std::vector<LatLon>>;
using SharedRings = std::shared_ptr<const std::vector<std::vector<LatLon>>>;

SharedVertices ShareVertices(std::vector<LatLon> vertices);
SharedRings ShareRings(std::vector<std::vector<LatLon>> rings);

struct MapPath {
  SharedVertices Points;
  MapInk Ink = MapInk::Blue;
  std::optional<std::string> Label;
  bool Hollow = false;  // drawn with the wider pen

  bool operator==(const MapPath&) const = default;
};

// An open outer ring and its holes; closing the rings is the renderer's job.
struct MapArea {
  SharedVertices Outer;
  SharedRings Holes;
  MapInk Ink = MapInk::Blue;
  std::optional<std::string> Label;
  bool Hollow = false;  // outline only

  bool operator==(const MapArea&) const = default;
};

// Everything drawn over the base map at one time. A builder fills it, then
// it is published once and read only.
struct MapOverlay {
  std::vector<MapPin> Pins;
  std::vector<MapPath> Paths;
  std::vector<MapArea> Areas;
  double CenterZoom = 16;
  bool ShowLabels = true;
  std::optional<GeoBox> FitBox;   // framed when no Center is set
  std::optional<LatLon> Center;   // centred on at CenterZoom
};

// One row of a command result listed under the map.
struct TovcListItem {
  std::string Text;
  std::optional<GeoBox> Box;  // framed when the row is chosen

  bool operator==(const TovcListItem&) const = default;
};

// A command result shown on the map with its list.
struct TovcDisplay {
  std::string Title;
  std::string Summary;
  std::vector<TovcListItem> Items;
  bool Arrows = false;    // offers the arrow-scale choice
  bool ListOnly = false;  // the list without its header panel
  std::optional<MapPin> ExtraPin;
};

enum class MapFeatureKind : std::int32_t { Point = 0, Line = 1, Polygon = 2 };

struct MapPolygon {
  std::vector<LatLon> Outer;
  std::vector<std::vector<LatLon>> Holes;
};

// The latitude/longitude geometry of one feature for the map.
struct MapShape {
  std::vector<LatLon> Points;
  std::vector<std::vector<LatLon>> Lines;
  std::vector<MapPolygon> Polygons;
  std::vector<LatLon> Vertices;      // every vertex that converted
  std::vector<std::string> Labels;   // one per vertex
  std::optional<GeoBox> Box;         // none without a vertex
};

// Long rings and lines drawn with fewer vertices.
struct MapThinning {
  // The whole list when count is below 2 or not below its length; else
  // count - 1 vertices evenly picked from the start, then the last one.
  static std::vector<LatLon> ThinVertices(std::span<const LatLon> vertices, std::size_t count);
  // Which of n vertices stands k-th of the count kept (2 <= count < n).
  static std::size_t KeptIndex(std::size_t k, std::size_t n, std::size_t count) {
    return k + 1 < count ? k * (n - 1) / (count - 1) : n - 1;
  }
};

struct ConversionMapRecord {
  std::string Name;
  MapShape Input;
  std::vector<MapShape> Outputs;  // one per output reference
  std::int32_t Index = 0;         // 1-based position in the file
  MapFeatureKind Kind = MapFeatureKind::Point;
};

// The map form of one input file or one file conversion; read only once
// built, except for the output side to draw.
struct ConversionMapData {
  std::vector<ConversionMapRecord> Records;
  std::vector<geodata::CoordRef> OutputRefs;
  std::int32_t OutputIndex = 0;
  geodata::CoordRef InputRef;

  std::int32_t Count(MapFeatureKind kind) const;

  // One record per feature in file order with its input shape: positions in
  // the input reference turned into latitude and longitude on the datum's
  // own ellipsoid, with no datum conversion; positions that are not finite,
  // out of range or not invertible are left out.
  // With maxVertices of 2 or more, each ring and line is thinned to that
  // many as soon as it is made (MapThinning), so that a large file is never
  // held whole in this form; boxes still cover every vertex.
  static ConversionMapData FromFeatures(const geodata::GeoFeatureSet& features, const geodata::CoordRef& inputRef,
                                        std::size_t maxVertices = 0);
};

}  // namespace desktop
