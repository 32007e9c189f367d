#pragma once
// Conversion results built by hand for the writers' tests: vertices whose
// WGS84 values (the pivot and the one output value) are given, features and
// the set, with WGS84 geographic as the only output reference.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geodata/ConversionResult.h"

namespace formats::testing {

inline const geodata::CoordRef kWgs84Geographic{geodata::Datum::Wgs84, geodata::Zone::Geographic};

// A converted vertex at latitude and longitude, with the heights given.
inline geodata::ConvertedPoint Wgs84Vertex(double latitude, double longitude,
                                           std::optional<double> ellipsoidalHeight = std::nullopt,
                                           std::optional<double> geoidHeight = std::nullopt) {
  geodata::ConvertedPoint p;
  p.Wgs84Latitude = latitude;
  p.Wgs84Longitude = longitude;
  p.EllipsoidalHeight = ellipsoidalHeight;
  p.GeoidHeight = geoidHeight;
  geodata::CoordinateValue value(kWgs84Geographic);
  value.Latitude = latitude;
  value.Longitude = longitude;
  value.EllipsoidalHeight = ellipsoidalHeight;
  value.GeoidHeight = geoidHeight;
  p.Values.emplace_back(std::move(value));
  return p;
}

// A converted vertex whose value in the reference is X (north) and Y (east)
// in the zone given, with the heights given; its WGS84 position stands for
// a successful conversion and is not looked at.
inline geodata::ConvertedPoint PlaneVertex(const geodata::CoordRef& ref, std::int32_t zone, double x, double y,
                                           std::optional<double> ellipsoidalHeight = std::nullopt,
                                           std::optional<double> geoidHeight = std::nullopt) {
  geodata::ConvertedPoint p;
  p.Wgs84Latitude = 36.0;
  p.Wgs84Longitude = 139.5;
  p.EllipsoidalHeight = ellipsoidalHeight;
  p.GeoidHeight = geoidHeight;
  geodata::CoordinateValue value(ref);
  value.X = x;
  value.Y = y;
  value.EllipsoidalHeight = ellipsoidalHeight;
  value.GeoidHeight = geoidHeight;
  value.ZoneNumber = zone;
  p.Values.emplace_back(std::move(value));
  return p;
}

// A vertex the conversion could not place.
inline geodata::ConvertedPoint UnconvertedVertex() {
  geodata::ConvertedPoint p;
  p.Values.emplace_back(std::nullopt);
  return p;
}

// A feature whose source record has the name, the layer and the vertices'
// source positions.
inline geodata::ConvertedFeature Feature(std::string name, geodata::Geometry<geodata::ConvertedPoint> geometry,
                                         std::optional<std::string> layer = std::nullopt) {
  geodata::GeoFeatureRecord source;
  source.Name = std::move(name);
  source.Layer = std::move(layer);
  source.Geometry = geometry.Map([](const geodata::ConvertedPoint& p) { return p.Source; });
  return geodata::ConvertedFeature(std::move(source), std::move(geometry));
}

using Vertices = std::vector<geodata::ConvertedPoint>;
using G = geodata::Geometry<geodata::ConvertedPoint>;

// The open ring (35, 139), (35, 139.001), (35.001, 139) without heights.
inline Vertices OpenRing() {
  return {Wgs84Vertex(35, 139), Wgs84Vertex(35, 139.001), Wgs84Vertex(35.001, 139)};
}

// Results in WGS84 geographic from the input reference given.
inline geodata::ConversionResultSet Results(std::vector<geodata::ConvertedFeature> features,
                                            geodata::CoordRef inputRef = kWgs84Geographic) {
  geodata::ConversionResultSet results;
  results.OutputRefs = {kWgs84Geographic};
  results.InputRef = inputRef;
  results.Features = std::move(features);
  return results;
}

}  // namespace formats::testing
