#pragma once
// For the fuzz targets of readers that never give a partial shape: a point
// has its one vertex, a line two or more, a polygon one outer ring of three or
// more. Traps on any other feature.
#include "geodata/GeoFeature.h"

namespace fuzz {

inline void TrapOnPartialFeatures(const geodata::GeoFeatureSet& set) {
  set.Features.ForEach([](const geodata::GeoFeatureRecord& f) {
    const auto& g = f.Geometry;
    bool whole = false;
    switch (g.Kind) {
      case geodata::GeometryKind::Point: whole = g.Coordinates.size() == 1; break;
      case geodata::GeometryKind::Line: whole = g.Coordinates.size() >= 2; break;
      case geodata::GeometryKind::Polygon:
        whole = g.Polygons.size() == 1 && g.Polygons[0].Outer.size() >= 3;
        break;
      default: break;
    }
    if (!whole) __builtin_trap();
  });
}

}  // namespace fuzz
