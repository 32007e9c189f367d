/*
 * Converts one vertex into several targets by going to WGS84 once and then running each target
 * from that shared state.
 */
#include "engine/ICoordinateTransformer.h"

namespace engine {

VertexConversion ICoordinateTransformer::ConvertToTargets(std::optional<double> orthometricHeight,
                                                          std::optional<double> geoidHeight,
                                                          const geodata::CoordRef& source, double x, double y,
                                                          const std::vector<geodata::CoordRef>& targets,
                                                          bool withCcq) {
  VertexConversion out;
  out.Wgs84 = ToWgs84(orthometricHeight, geoidHeight, source, x, y);
  // Without a WGS84 result, x and y are passed on as latitude and longitude; the empty Wgs84 in
  // the result is what tells callers so.
  const Wgs84Point state = out.Wgs84 ? *out.Wgs84 : Wgs84Point{x, y, orthometricHeight, geoidHeight};
  out.Values.reserve(targets.size());
  for (const geodata::CoordRef& target : targets) {
    if (withCcq) {
      out.Ccq += ComputeCcq(source, orthometricHeight, geoidHeight, x, y, state.Latitude, state.Longitude, target);
    }
    // A failed target is stored as none, which keeps Values[i] paired with targets[i].
    out.Values.push_back(
        ConvertFromWgs84(state.OrthometricHeight, state.GeoidHeight, target, state.Latitude, state.Longitude));
  }
  return out;
}

}  // namespace engine
