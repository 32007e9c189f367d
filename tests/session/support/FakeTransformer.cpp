/*
 * Answers the engine's questions from public fields and a linear rule, so a test can work out each
 * result by hand. The counted methods raise their counter before anything else, so calls that
 * answer none are counted too. ToWgs84 and ConvertFromWgs84 apply the rule in opposite directions,
 * and either can be steered by a callback the test sets.
 */
#include "FakeTransformer.h"

namespace session::testing {

// Pos2JgdId has no counter, so reading the id leaves the sum unchanged; a new counter must be
// added here by hand.
int FakeTransformer::Calls::Total() const {
  return ReadFailureCount + FirstReadFailure + HasGeoid + DatabaseReadiness + ValidGeoid +
         TokyoToJgd2000 + ToWgs84 + ConvertFromWgs84 + ComputeCcq + QuakeGaps + SetPos2JgdId;
}

std::int32_t FakeTransformer::ReadFailureCount() const {
  ++calls_.ReadFailureCount;
  return ReadFailures;
}

std::optional<std::string> FakeTransformer::FirstReadFailure() const {
  ++calls_.FirstReadFailure;
  return FirstFailure;
}

bool FakeTransformer::HasGeoid() const {
  ++calls_.HasGeoid;
  return true;
}

engine::DatabaseReadiness FakeTransformer::DatabaseReadiness() {
  ++calls_.DatabaseReadiness;
  return Readiness;
}

std::optional<double> FakeTransformer::ValidGeoid(geodata::GeoidModel, double, double) {
  ++calls_.ValidGeoid;
  return GeoidHeight;
}

std::optional<engine::GeographicPosition> FakeTransformer::TokyoToJgd2000(
    const geodata::CoordRef& ref, double x, double y) {
  ++calls_.TokyoToJgd2000;
  if (ref.Zone.IsAuto()) return std::nullopt;
  if (!ref.IsProjected()) return engine::GeographicPosition{x, y};
  // X = 50000, Y = -100000 gives 36.5, 139.
  return engine::GeographicPosition{kOriginLatitude + x / kMetresPerDegree,
                                    kOriginLongitude + y / kMetresPerDegree};
}

std::optional<engine::Wgs84Point> FakeTransformer::ToWgs84(std::optional<double> orthometricHeight,
                                                           std::optional<double> geoidHeight,
                                                           const geodata::CoordRef& ref, double x,
                                                           double y) {
  ++calls_.ToWgs84;
  // Recorded ahead of the checks, so refused calls appear in the list as well.
  toWgs84Received_.push_back(ToWgs84Args{orthometricHeight, geoidHeight, ref, x, y});
  // The counter is already raised, so the first call passes 1; the hook runs even for a reference
  // refused below.
  if (OnToWgs84) OnToWgs84(calls_.ToWgs84);
  if (!ref.IsValidCombination() || ref.Zone.IsAuto()) return std::nullopt;
  if (FailToWgs84 && FailToWgs84(x, y)) return std::nullopt;
  engine::Wgs84Point point;
  if (ref.IsProjected()) {
    point.Latitude = kOriginLatitude + x / kMetresPerDegree;
    point.Longitude = kOriginLongitude + y / kMetresPerDegree;
  } else {
    point.Latitude = x;
    point.Longitude = y;
  }
  point.OrthometricHeight = orthometricHeight;
  point.GeoidHeight = geoidHeight;
  return point;
}

std::optional<geodata::CoordinateValue> FakeTransformer::ConvertFromWgs84(
    std::optional<double> orthometricHeight, std::optional<double> geoidHeight,
    const geodata::CoordRef& target, double latitude, double longitude) {
  ++calls_.ConvertFromWgs84;
  // A replacement answer comes before the validity check, so it also receives invalid targets.
  if (ConvertFromWgs84Answer) return ConvertFromWgs84Answer(orthometricHeight, geoidHeight, target, latitude, longitude);
  if (!target.IsValidCombination()) return std::nullopt;
  geodata::CoordRef ref = target;
  // An auto zone becomes a fixed one whatever the longitude, because the result carries a concrete
  // zone and number.
  if (ref.Zone.Kind == geodata::ZoneKind::JpAuto) ref.Zone = geodata::Zone::Jp(9);
  if (ref.Zone.Kind == geodata::ZoneKind::UtmAuto) ref.Zone = geodata::Zone::Utm(54);
  geodata::CoordinateValue value(ref);
  value.Latitude = latitude;
  value.Longitude = longitude;
  if (ref.IsProjected()) {
    // Undoes the rule in ToWgs84: latitude 36.5 gives X = 50000.
    value.X = (latitude - kOriginLatitude) * kMetresPerDegree;
    value.Y = (longitude - kOriginLongitude) * kMetresPerDegree;
    value.ZoneNumber = ref.Zone.Number;
  }
  value.EllipsoidalHeight = orthometricHeight;
  value.GeoidHeight = geoidHeight;
  value.GeoidModel = ref.GeoidModel();
  return value;
}

geodata::Ccq FakeTransformer::ComputeCcq(const geodata::CoordRef&, std::optional<double>,
                                         std::optional<double>, double, double, double, double,
                                         const geodata::CoordRef&) {
  ++calls_.ComputeCcq;
  return CcqAnswer;
}

std::vector<engine::QuakeGapNote> FakeTransformer::QuakeGaps(const geodata::CoordRef&,
                                                             const geodata::CoordRef&, double,
                                                             double) {
  ++calls_.QuakeGaps;
  return Gaps;
}

void FakeTransformer::SetPos2JgdId(std::optional<std::string> id) {
  ++calls_.SetPos2JgdId;
  // The history takes its copy first; after the move below, id no longer holds a dependable value.
  pos2jgdHistory_.push_back(id);
  pos2jgdId_ = std::move(id);
}

}  // namespace session::testing
