#pragma once
// The conversion results the J-LandXML writer tests start from: a point with
// a special character and a height handed through, a point that lost its
// height, a polygon with a hole, a multi-line of one line and a multi-point,
// all converted to JGD2011 plane zone 9.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ConvertedResults.h"
#include "geodata/ConversionResult.h"

namespace formats::testing {

// A plane zone 9 vertex whose source record holds no input coordinates.
inline geodata::ConvertedPoint LandXmlVertex(double x, double y, std::optional<double> passedHeight = std::nullopt,
                                             std::optional<double> sourceHeight = std::nullopt) {
  geodata::ConvertedPoint p = PlaneVertex(x, y);
  p.Source = {};
  p.Source.Height = sourceHeight;
  p.Values[0]->PassedOrthometricHeight = passedHeight;
  return p;
}

inline geodata::ConversionResultSet LandXmlWriteResults() {
  geodata::ConvertedFeature ab = Feature("A&B", G::Point(LandXmlVertex(-35012.345, -6598.765, 12.3456)));
  ab.Ccq = geodata::Ccq{8, 8};
  ab.Geometry.Coordinates[0].Ccq = geodata::Ccq{8, 8};
  geodata::ConvertedFeature q = Feature("Q", G::Point(LandXmlVertex(-35020, -6590, std::nullopt, 5.0)));
  geodata::ConvertedFeature p = Feature(
      "P", G::Polygon({LandXmlVertex(-35100, -6600), LandXmlVertex(-35100, -6580), LandXmlVertex(-35080, -6580),
                       LandXmlVertex(-35080, -6600)},
                      {{LandXmlVertex(-35095, -6595), LandXmlVertex(-35095, -6590), LandXmlVertex(-35090, -6590)}}));
  geodata::ConvertedFeature r = Feature("R", G::MultiLine({{LandXmlVertex(-35200, -6700), LandXmlVertex(-35190, -6690)}}));
  geodata::ConvertedFeature m = Feature("M", G::MultiPoint({LandXmlVertex(-35030, -6580), LandXmlVertex(-35031, -6581)}));
  geodata::ConversionResultSet results;
  results.OutputRefs = {kJgd2011Plane9};
  results.InputRef = kJgd2011Plane9;
  results.Features = std::vector<geodata::ConvertedFeature>{std::move(ab), std::move(q), std::move(p), std::move(r),
                                                            std::move(m)};
  return results;
}

}  // namespace formats::testing
