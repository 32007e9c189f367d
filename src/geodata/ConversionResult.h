#pragma once
// The conversion's result as every writer receives it: converted vertices
// with one value per output reference, features and the whole set.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "geodata/Ccq.h"
#include "geodata/CoordRef.h"
#include "geodata/CrsSidecar.h"
#include "geodata/DmsSubFormat.h"
#include "geodata/GeoFeature.h"
#include "geodata/Geometry.h"
#include "geodata/RecordList.h"

namespace geodata {

// One converted coordinate in one output reference.
struct CoordinateValue {
  std::optional<double> Latitude;
  std::optional<double> Longitude;
  std::optional<double> X;  // north
  std::optional<double> Y;  // east
  std::optional<double> EllipsoidalHeight;
  std::optional<double> GeoidHeight;
  std::optional<geodata::GeoidModel> GeoidModel;
  CoordRef Ref;
  std::int32_t ZoneNumber = 0;  // zone of X and Y (resolved for auto), 0 for none
  std::optional<double> PassedOrthometricHeight;

  explicit CoordinateValue(CoordRef ref) : Ref(ref) {}

  bool operator==(const CoordinateValue& other) const;

  // EllipsoidalHeight - GeoidHeight when both are present, else the
  // orthometric height handed through.
  std::optional<double> OrthometricHeight() const;
};

struct ConvertedPoint {
  GeoPointRecord Source;
  std::vector<std::optional<CoordinateValue>> Values;  // one per output reference
  std::optional<double> Wgs84Latitude;
  std::optional<double> Wgs84Longitude;
  std::optional<double> EllipsoidalHeight;
  std::optional<double> GeoidHeight;
  geodata::Ccq Ccq{0, 0};

  ConvertedPoint() = default;
  explicit ConvertedPoint(GeoPointRecord source) : Source(std::move(source)) {}

  ConvertedPoint Clone() const { return *this; }
  bool IsConverted() const { return Wgs84Latitude.has_value(); }
  bool operator==(const ConvertedPoint&) const = default;
};

struct ConvertedFeature {
  GeoFeatureRecord Source;
  geodata::Geometry<ConvertedPoint> Geometry;
  std::int32_t FailedVertexCount = 0;
  geodata::Ccq Ccq{0, 0};

  ConvertedFeature() = default;
  ConvertedFeature(GeoFeatureRecord source, geodata::Geometry<ConvertedPoint> geometry)
      : Source(std::move(source)), Geometry(std::move(geometry)) {}

  // Every vertex was converted: the feature is written.
  bool IsComplete() const { return FailedVertexCount == 0; }

  // AllVertices, with every unnamed vertex of a feature other than a Point
  // named after the feature: "name#position" (1-based).
  std::vector<ConvertedPoint> Vertices() const;
  // Vertices appended to a list, without an intermediate one.
  void AppendVertices(std::vector<ConvertedPoint>& out) const;
  std::optional<ConvertedPoint> Representative() const;
};

using Annotation = std::pair<std::string, std::string>;  // (label, text)

// The converted features of a set: records, or a compact table (RecordList).
using ConvertedFeatureList = RecordList<ConvertedFeature>;

struct ConversionResultSet {
  ConvertedFeatureList Features;
  std::vector<std::string> Headers;
  std::vector<CoordRef> OutputRefs;
  std::string AngleFormat = "DD";
  std::optional<CrsSidecar> InputSidecar;
  geodata::DmsSubFormat DmsSubFormat = geodata::DmsSubFormat::Spaced;
  geodata::GeoidModel Wgs84GeoidModel = geodata::GeoidModel::Geoid2024;
  CoordRef InputRef{Datum::Wgs84, Zone{ZoneKind::Geographic, 0}};
  geodata::Ccq TotalCcq{0, 0};

  // The vertices of every feature not made of point features, in order.
  std::vector<ConvertedPoint> Points() const;
  // Calls f with each of those vertices as Points lists it (the reference is
  // valid during the call only); when f returns bool, false stops the walk.
  template <class F>
  void ForEachPoint(F&& f) const;
  bool HasNonPointFeaturesToFlatten() const;
  // Calls f with each complete feature (IsComplete) in order, one at a time
  // (the reference is valid during the call only); when f returns bool,
  // false stops the walk.
  template <class F>
  void ForEachCompleteFeature(F&& f) const;
  // The features without an unconverted vertex.
  std::vector<ConvertedFeature> CompleteFeatures() const;
  // How many features every vertex of which was converted, without copying them.
  std::size_t CompleteFeatureCount() const;

  // The (label, text) columns writers attach to a feature or a point.
  std::vector<Annotation> Annotations(const ConvertedFeature& feature) const;
  std::vector<Annotation> Annotations(const ConvertedPoint& point,
                                      std::optional<geodata::Ccq> ccq = std::nullopt) const;

  // "8/8", "[注意] 6/8" or "-/-（補正なし）".
  static std::string CcqValue(const geodata::Ccq& ccq);
  // A column name safe for GIS formats: "JGD2011 / 9系（X）" -> "JGD2011_9系_X".
  static std::string GisFieldName(std::string_view text);
};

template <class F>
void ConversionResultSet::ForEachCompleteFeature(F&& f) const {
  Features.ForEach([&f](const ConvertedFeature& feature) {
    if (!feature.IsComplete()) return true;
    if constexpr (std::is_same_v<std::invoke_result_t<F&, const ConvertedFeature&>, bool>) {
      return f(feature);
    } else {
      f(feature);
      return true;
    }
  });
}

template <class F>
void ConversionResultSet::ForEachPoint(F&& f) const {
  bool going = true;
  ConvertedPoint renamed;
  Features.ForEach([&](const ConvertedFeature& feature) {
    if (feature.Source.VerticesArePoints) return true;
    const bool nameAfterFeature = feature.Geometry.Kind != GeometryKind::Point;
    std::size_t position = 0;
    feature.Geometry.ForEachVertex([&](const ConvertedPoint& p) {
      ++position;
      if (!going) return;
      const ConvertedPoint* point = &p;
      if (nameAfterFeature && p.Source.Name.empty()) {
        renamed = p;
        renamed.Source.Name = feature.Source.Name + "#" + std::to_string(position);
        point = &renamed;
      }
      if constexpr (std::is_same_v<std::invoke_result_t<F&, const ConvertedPoint&>, bool>) {
        going = f(*point);
      } else {
        f(*point);
      }
    });
    return going;
  });
}

}  // namespace geodata
