/*
 * Implements the box arithmetic, the equality operators and the small helpers of the map values.
 * From grows a box vertex by vertex through Include, which shares MinOf and MaxOf with Union. The
 * operators written out here compare their doubles through SameNumber.
 */
#include "desktop/map/MapRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace desktop {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool SameNumber(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Presence is equal by now, so testing a alone is enough: two empty values are equal, and
  // otherwise both can be read.
  return !a || SameNumber(*a, *b);
}

// std::min alone depends on the order of its operands: min(1, NaN) gives 1, but min(NaN, 1) gives
// NaN. The test makes NaN win either way, and it then stays through later steps.
double MinOf(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : std::min(a, b); }
double MaxOf(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : std::max(a, b); }

}  // namespace

std::optional<GeoBox> GeoBox::From(std::span<const LatLon> vertices) {
  if (vertices.empty()) return std::nullopt;
  // Starting from the first vertex rather than from zeros keeps the point 0, 0 out of the box. The
  // vertices (35, 139) and (36, 138) give latitudes 35 to 36 and longitudes 138 to 139.
  GeoBox box{vertices[0].Lat, vertices[0].Lon, vertices[0].Lat, vertices[0].Lon};
  for (const LatLon& v : vertices.subspan(1)) box = box.Include(v.Lat, v.Lon);
  return box;
}

GeoBox GeoBox::Include(double lat, double lon) const {
  // Each axis is handled alone, so a NaN latitude spoils both latitude fields and leaves the
  // longitudes intact.
  return {MinOf(MinLat, lat), MinOf(MinLon, lon), MaxOf(MaxLat, lat), MaxOf(MaxLon, lon)};
}

GeoBox GeoBox::Union(const GeoBox& other) const {
  return {MinOf(MinLat, other.MinLat), MinOf(MinLon, other.MinLon), MaxOf(MaxLat, other.MaxLat),
          MaxOf(MaxLon, other.MaxLon)};
}

bool operator==(const GeoBox& a, const GeoBox& b) {
  return SameNumber(a.MinLat, b.MinLat) && SameNumber(a.MinLon, b.MinLon) && SameNumber(a.MaxLat, b.MaxLat) &&
         SameNumber(a.MaxLon, b.MaxLon);
}

bool MapCoordinate::HasPosition() const {
  return Latitude && Longitude && std::isfinite(*Latitude) && std::isfinite(*Longitude);
}

bool operator==(const MapCoordinate& a, const MapCoordinate& b) {
  return a.Ref == b.Ref && SameNumber(a.Latitude, b.Latitude) && SameNumber(a.Longitude, b.Longitude) &&
         SameNumber(a.X, b.X) && SameNumber(a.Y, b.Y) && SameNumber(a.Height, b.Height) &&
         SameNumber(a.GeoidHeight, b.GeoidHeight) && a.ZoneNumber == b.ZoneNumber;
}

bool operator==(const MapPin& a, const MapPin& b) {
  return SameNumber(a.Lat, b.Lat) && SameNumber(a.Lon, b.Lon) && a.Ink == b.Ink && a.Label == b.Label &&
         a.Hollow == b.Hollow && a.Small == b.Small && a.Mark == b.Mark;
}

// Takes the list by value, so a caller that moves it in avoids copying the vertices.
SharedVertices ShareVertices(std::vector<LatLon> vertices) {
  return std::make_shared<const std::vector<LatLon>>(std::move(vertices));
}

SharedRings ShareRings(std::vector<std::vector<LatLon>> rings) {
  return std::make_shared<const std::vector<std::vector<LatLon>>>(std::move(rings));
}

std::int32_t ConversionMapData::Count(MapFeatureKind kind) const {
  // Walks all records on each call, as no count is stored.
  return static_cast<std::int32_t>(
      std::count_if(Records.begin(), Records.end(), [kind](const ConversionMapRecord& r) { return r.Kind == kind; }));
}

}  // namespace desktop
