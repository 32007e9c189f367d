#pragma once
// Conversion results built by hand for the writer tests of the JSON formats.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geodata/ConversionResult.h"
#include "geodata/RecordList.h"
#include "ConvertedResults.h"
#include "support/Bytes.h"

namespace formats::testing {

inline std::string Text(const support::Bytes& b) { return std::string(b.begin(), b.end()); }
inline support::Bytes BytesOf(std::string_view s) { return support::Bytes(s.begin(), s.end()); }

// A vertex read as WGS84 at the position it was converted to.
inline geodata::ConvertedPoint Wgs84InputVertex(double lat, double lon, std::optional<double> ellH = std::nullopt) {
  geodata::ConvertedPoint p = Wgs84Vertex(lat, lon, ellH);
  p.Source.Lat = lat;
  p.Source.Lon = lon;
  return p;
}

inline geodata::ConversionResultSet Results(std::vector<geodata::CoordRef> outputs, geodata::CoordRef input,
                                            std::vector<geodata::ConvertedFeature> features) {
  geodata::ConversionResultSet r;
  r.OutputRefs = std::move(outputs);
  r.InputRef = input;
  r.Features = std::move(features);
  return r;
}

// One point "P1" read as JGD2011 plane zone 9 (X -35000, Y -6000) whose
// WGS84 result is latitude 35, longitude 139.7, ellipsoidal height 40.1234.
inline geodata::ConversionResultSet OnePointToWgs84() {
  geodata::ConvertedPoint p = Wgs84InputVertex(35.0, 139.7, 40.1234);
  p.Source = {};
  p.Source.X = -35000;
  p.Source.Y = -6000;
  return Results({geodata::CoordRef(geodata::Datum::Wgs84)},
                 geodata::CoordRef(geodata::Datum::Jgd2011, geodata::Zone::Jp(9)),
                 {Feature("P1", geodata::Geometry<geodata::ConvertedPoint>::Point(p))});
}

// Converted features held as a compact table, as a conversion of many
// uniform points gives them, counting the records made.
class CountingFeatureTable final : public geodata::RecordTable<geodata::ConvertedFeature> {
 public:
  explicit CountingFeatureTable(std::vector<geodata::ConvertedFeature> features) : features_(std::move(features)) {}
  std::size_t Count() const override { return features_.size(); }
  void Make(std::size_t i, geodata::ConvertedFeature& out) const override {
    ++made;
    out = features_[i];
  }
  mutable std::atomic<int> made{0};

 private:
  std::vector<geodata::ConvertedFeature> features_;
};

}  // namespace formats::testing
