#pragma once
// The files that a handed-over command result names, read again for the
// map: a result carries values, not shapes or positions. Each file is read
// in its own reference and drawn without datum conversion. Plain C++.

#include <map>
#include <optional>
#include <string>

#include "desktop/map/MapRecords.h"
#include "geodata/CoordRef.h"
#include "geodata/GeoFeature.h"

namespace desktop {

struct LoadedFeatures {
  geodata::GeoFeatureSet Features;  // with the headers of the file as read
  geodata::CoordRef Ref;            // the reference its coordinates stand in
};

struct HandoverFiles {
  // An absolute path as it is; any other (also an empty one) joined to the
  // working folder, made absolute and normalised.
  static std::string Resolve(const std::string& path, const std::string& workingFolder);

  // The file read through a conversion session, with the reference laid over
  // what the file and its sidecar say. None for a missing file or one whose
  // reference stays unknown, and, with a warning in the log, for one that
  // cannot be read or parsed (reported by the session or raised).
  static std::optional<LoadedFeatures> Load(const std::string& path, const std::optional<geodata::CoordRef>& ref);

  // Latitude and longitude of the point features by key text (the first
  // point of a key wins; blank keys are skipped). The key "name" is the
  // point's name; any other key an attribute, else the column of that header.
  static std::map<std::string, LatLon> PointsByKey(const LoadedFeatures& loaded, const std::string& key);

  // The point moved by metres north and east on the GRS80 ellipsoid; only
  // for drawing arrows.
  static LatLon Offset(double lat, double lon, double north, double east);

  // The box widened by 15 % of its size on each side, at least 0.0003°.
  static GeoBox Pad(const GeoBox& box);
};

}  // namespace desktop
