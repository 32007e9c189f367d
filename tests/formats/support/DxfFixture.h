#pragma once
// DXF drawings for the tests, written in a short notation: one row per
// entity or section step, groups separated by "|", each "code value" (the
// first blank separates them, the rest is the value verbatim).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <optional>
#include <cstdint>

#include "ResultSetBuilder.h"
#include "geodata/ConversionResult.h"
#include "support/scratch_folder.h"

namespace formats::testing {

// The drawing of the notation: each code right-aligned to width 3, the line
// end, the value, the line end.
inline std::string DxfText(std::string_view notation, std::string_view lineEnd = "\n") {
  std::string out;
  std::size_t pos = 0;
  while (pos <= notation.size()) {
    std::size_t end = notation.find_first_of("|\n", pos);
    if (end == std::string_view::npos) end = notation.size();
    const std::string_view group = notation.substr(pos, end - pos);
    pos = end + 1;
    if (group.empty()) continue;
    const std::size_t blank = group.find(' ');
    const std::string_view code = group.substr(0, blank);
    const std::string_view value = blank == std::string_view::npos ? std::string_view() : group.substr(blank + 1);
    if (code.size() < 3) out.append(3 - code.size(), ' ');
    out.append(code).append(lineEnd).append(value).append(lineEnd);
  }
  return out;
}

// The notation of a fixture under tests/data/dxf.
inline std::string DxfNotation(const std::string& name) {
  return support::testing::ReadBytes(std::string(TOVC_TEST_DATA_DIR) + "/dxf/" + name);
}

// The notation with the W1, W2 and W3 of the groups "303 W1", "303 W2" and
// "301 W3" replaced by the texts given.
inline std::string WithWktPieces(std::string notation, std::string_view w1, std::string_view w2,
                                 std::string_view w3) {
  for (const auto& [token, value] : {std::pair{"303 W1", w1}, std::pair{"303 W2", w2}, std::pair{"301 W3", w3}}) {
    const std::size_t at = notation.find(token);
    if (at != std::string::npos) notation.replace(at + 4, 2, value);
  }
  return notation;
}

inline const geodata::CoordRef kDxfPlane9{geodata::Datum::Jgd2011, geodata::Zone::Jp(9)};

// A vertex converted to (X, Y) in zone 9 (or the reference given), with the
// heights given; orthometric is handed through when there are no others.
inline geodata::ConvertedPoint DxfVertex(double x, double y, std::optional<double> ellipsoidal = std::nullopt,
                                         std::optional<double> geoid = std::nullopt,
                                         std::optional<double> orthometric = std::nullopt,
                                         geodata::CoordRef ref = kDxfPlane9, std::int32_t zone = 9) {
  geodata::ConvertedPoint p;
  p.Source.X = x;
  p.Source.Y = y;
  p.Wgs84Latitude = 35;
  p.Wgs84Longitude = 139.7;
  geodata::CoordinateValue v(ref);
  v.X = x;
  v.Y = y;
  v.EllipsoidalHeight = ellipsoidal;
  v.GeoidHeight = geoid;
  v.PassedOrthometricHeight = orthometric;
  v.ZoneNumber = zone;
  p.Values.push_back(v);
  return p;
}

inline geodata::ConvertedFeature DxfFeature(std::string name, geodata::Geometry<geodata::ConvertedPoint> geometry,
                                            std::optional<std::string> layer, geodata::Ccq ccq = {0, 0}) {
  geodata::GeoFeatureRecord source;
  source.Name = std::move(name);
  source.Layer = std::move(layer);
  source.Geometry = geometry.Map([](const geodata::ConvertedPoint& p) { return p.Source; });
  geodata::ConvertedFeature feature(std::move(source), std::move(geometry));
  feature.Ccq = ccq;
  return feature;
}

inline geodata::ConversionResultSet DxfResults(std::vector<geodata::ConvertedFeature> features,
                                               geodata::CoordRef output = kDxfPlane9) {
  return Results({output}, kDxfPlane9, std::move(features));
}

// Two points, a line and a polygon with a hole on JGD2011 zone 9.
inline geodata::ConversionResultSet WDxf() {
  using G = geodata::Geometry<geodata::ConvertedPoint>;
  return DxfResults({
      DxfFeature("K1", G::Point(DxfVertex(-35012.345, -6598.765, 50.0, 37.7)), "基準点", {8, 8}),
      DxfFeature("", G::Point(DxfVertex(-35020, -6590)), std::nullopt, {6, 8}),
      DxfFeature("道路", G::Line({DxfVertex(-35030, -6580, {}, {}, 5.0), DxfVertex(-35040, -6570, {}, {}, 5.0004)}),
                 "道路"),
      DxfFeature("区画A",
                 G::Polygon({DxfVertex(-35100, -6600), DxfVertex(-35100, -6580), DxfVertex(-35080, -6580),
                             DxfVertex(-35080, -6600)},
                            {{DxfVertex(-35095, -6595), DxfVertex(-35095, -6590), DxfVertex(-35090, -6590)}}),
                 "筆"),
  });
}

}  // namespace formats::testing
