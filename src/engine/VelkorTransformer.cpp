/*
 * Converts positions with optional heights from a reference to WGS84 and from WGS84 to a
 * reference, with CoordinateConverter doing the datum steps. ToWgs84 turns plane coordinates into
 * latitude and longitude before that step, and ConvertFromWgs84 projects after it. Heights enter
 * the datum step only for datums with height corrections; afterwards Reapply usually restates them
 * over the geoid model of the result. ComputeCcq runs both directions again without heights to
 * collect corner counts, and QuakeGaps turns the gaps on the path into notes. Invalid positions
 * and failed projections give an empty result.
 */
#include "engine/VelkorTransformer.h"

#include <cmath>
#include <stdexcept>
#include <string_view>

#include "engine/CoordinateConverter.h"
#include "engine/CornerStepRecorder.h"
#include "engine/EnginePoint.h"
#include "engine/EngineService.h"
#include "engine/GeoidCorrection.h"
#include "engine/PointConverter.h"
#include "engine/QuakeLookup.h"
#include "geodata/EllipsoidHeight.h"
#include "geodata/GaussKrugerProjection.h"
#include "geodata/GeoMath.h"
#include "geodata/UtmProjection.h"

namespace engine {
namespace {

using geodata::Datum;
using Gm = geodata::GeoidModel;
using HeightPair = std::pair<std::optional<double>, std::optional<double>>;

// Marks an absent height in the engine's plain doubles; Opt turns it back into an empty optional.
constexpr double kNoHeight = EnginePoint::kNoHeight;

// The last geoid value below which a height counts as a model value; 999
// and beyond stand for "no geoid height".
constexpr double kGeoidLimit = 998.99;

void CheckDatum(Datum datum) {
  // The datum's stored text exists only for the ten datums.
  (void)geodata::DatumExtensions::RawValue(datum);
}

// The view points into the string held by id, so that optional must outlive it; the callers pass
// the member pos2jgdId_.
std::optional<std::string_view> VersionOf(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  return std::string_view(*id);
}

// The geographic position of coordinates in a reference with a fixed zone;
// none for an auto zone or a projection that fails.
std::optional<geodata::GeodeticPoint> PositionOf(const geodata::CoordRef& ref, double x,
                                                 double y) {
  // The inverse projections run on the ellipsoid of the reference's own datum, so the result is
  // still on that datum and needs the datum step afterwards.
  const geodata::Zone zone = ref.Zone;
  switch (zone.Kind) {
    case geodata::ZoneKind::Geographic:
      return geodata::GeodeticPoint{x, y};
    case geodata::ZoneKind::Jp:
      return geodata::GaussKrugerProjection::ToGeodetic(zone.Number, ref.Ellipsoid(), x, y);
    case geodata::ZoneKind::Utm:
      return geodata::UtmProjection::ToGeodetic(zone.Number, ref.Ellipsoid(), x, y);
    case geodata::ZoneKind::JpAuto:
    case geodata::ZoneKind::UtmAuto:
      // An auto zone does not say which zone the coordinates belong to, so they cannot be turned
      // back into a position.
      return std::nullopt;
  }
  return std::nullopt;
}

bool Finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

}  // namespace

// Non-finite values count as absent too, so a failed height does not spread through later sums.
std::optional<double> VelkorTransformer::Opt(double height) {
  if (height == kNoHeight || !std::isfinite(height)) return std::nullopt;
  return height;
}

// These four are the datums whose heights are passed through the correction; for the others the
// engine sees only the no-height mark.
bool VelkorTransformer::UsesCorrectionHeight(Datum datum) {
  CheckDatum(datum);
  return datum == Datum::Jgd2024C || datum == Datum::Jgd2024D || datum == Datum::Jgd2024BC ||
         datum == Datum::Jgd2024BD;
}

std::int32_t VelkorTransformer::ReadFailureCount() const { return 0; }

std::optional<std::string> VelkorTransformer::FirstReadFailure() const { return std::nullopt; }

bool VelkorTransformer::HasGeoid() const { return true; }

// Ready is derived from Failed, so the two cannot disagree: it is true exactly when Initialize
// reported no failure.
engine::DatabaseReadiness VelkorTransformer::DatabaseReadiness() {
  engine::DatabaseReadiness readiness;
  readiness.Failed = EngineService::Initialize();
  readiness.Ready = readiness.Failed.empty();
  return readiness;
}

std::optional<double> VelkorTransformer::ValidGeoid(Gm model, double latitude,
                                                    double longitude) {
  if (!geodata::GeoMath::IsValidGeographic(latitude, longitude)) return std::nullopt;
  // Every model other than Geoid2024 is read from the 2011 grid. Of the value found, 37.2 would
  // pass the tests below, while 0, 999 and a NaN give none.
  const double n = model == Gm::Geoid2024
                       ? GeoidCorrection::CalculateGeoid2024(latitude, longitude)
                       : GeoidCorrection::CalculateGeoid2011(latitude, longitude);
  // 0 is what a grid without real values there holds; it is no geoid height.
  if (!std::isfinite(n) || n == 0 || n >= kGeoidLimit) return std::nullopt;
  return n;
}

// Restates a height over another geoid model while the sum of both parts stays the same. With 10
// and 37 given and a model value of 37.5, the result is 10 + 37 - 37.5 = 9.5 and 37.5, again 47 in
// total. If an input or the model value is missing, both inputs come back unchanged.
HeightPair VelkorTransformer::Reapply(std::optional<double> orthometricHeight,
                                      std::optional<double> geoidHeight, Gm model,
                                      double latitude, double longitude) {
  if (!orthometricHeight || !geoidHeight) return {orthometricHeight, geoidHeight};
  const auto n = ValidGeoid(model, latitude, longitude);
  if (!n) return {orthometricHeight, geoidHeight};
  return {*orthometricHeight + *geoidHeight - *n, *n};
}

// The caller must pass coordinates on the Tokyo datum: ref supplies the zone and ellipsoid, and
// its datum is not compared with Tokyo.
std::optional<GeographicPosition> VelkorTransformer::TokyoToJgd2000(const geodata::CoordRef& ref,
                                                                    double x, double y) {
  CheckDatum(ref.Datum);
  if (!ref.IsValidCombination()) return std::nullopt;
  const auto position = PositionOf(ref, x, y);
  if (!position || !geodata::GeoMath::IsValidGeographic(position->Latitude, position->Longitude)) {
    return std::nullopt;
  }
  const EnginePoint moved = PointConverter::TokyoJgd2000(position->Latitude, position->Longitude);
  if (!Finite(moved.Latitude, moved.Longitude)) return std::nullopt;
  return GeographicPosition{moved.Latitude, moved.Longitude};
}

std::optional<Wgs84Point> VelkorTransformer::ToWgs84(std::optional<double> orthometricHeight,
                                                     std::optional<double> geoidHeight,
                                                     const geodata::CoordRef& ref, double x,
                                                     double y) {
  // Evaluated before the first return, so the datum is checked even when the combination turns out
  // invalid.
  const bool usesHeight = UsesCorrectionHeight(ref.Datum);
  if (!ref.IsValidCombination()) return std::nullopt;
  const auto position = PositionOf(ref, x, y);
  if (!position || !geodata::GeoMath::IsValidGeographic(position->Latitude, position->Longitude)) {
    return std::nullopt;
  }
  // A height counts only together with its geoid value. With one of them missing, the engine gets
  // neither and both are returned as they came.
  const bool both = orthometricHeight && geoidHeight;
  const bool carry = both && usesHeight;
  const EnginePoint input{position->Latitude, position->Longitude,
                          carry ? *orthometricHeight : kNoHeight, carry ? *geoidHeight : kNoHeight};
  const EnginePoint r = CoordinateConverter::ToWgs84(ref.Datum, VersionOf(pos2jgdId_), input);
  if (!Finite(r.Latitude, r.Longitude)) return std::nullopt;

  Wgs84Point out{r.Latitude, r.Longitude, orthometricHeight, geoidHeight};
  if (both && ref.Datum != Datum::Wgs84) {
    // Starts from the engine's heights when they went through the correction, otherwise from the
    // caller's. A height the engine marked as absent becomes empty here, and Reapply leaves it so.
    const HeightPair inputs =
        carry ? HeightPair{Opt(r.Height), Opt(r.Geoid)} : HeightPair{orthometricHeight, geoidHeight};
    const auto [h, n] =
        Reapply(inputs.first, inputs.second, Gm::Geoid2024, r.Latitude, r.Longitude);
    out.OrthometricHeight = h;
    out.GeoidHeight = n;
  }
  return out;
}

std::optional<geodata::CoordinateValue> VelkorTransformer::ConvertFromWgs84(
    std::optional<double> orthometricHeight, std::optional<double> geoidHeight,
    const geodata::CoordRef& target, double latitude, double longitude) {
  const bool usesHeight = UsesCorrectionHeight(target.Datum);
  if (!target.IsValidCombination() || !geodata::GeoMath::IsValidGeographic(latitude, longitude)) {
    return std::nullopt;
  }
  // The input already is the result, so it is returned without any datum step and its numbers stay
  // exact.
  if (target == geodata::CoordRef(Datum::Wgs84, geodata::Zone::Geographic)) {
    geodata::CoordinateValue value(target);
    value.Latitude = latitude;
    value.Longitude = longitude;
    value.EllipsoidalHeight = orthometricHeight;
    value.GeoidHeight = geoidHeight;
    value.GeoidModel = Gm::Geoid2024;
    value.ZoneNumber = 0;
    return value;
  }

  const bool both = orthometricHeight && geoidHeight;
  // The same rule as in ToWgs84, but here the target datum decides.
  const bool carry = both && usesHeight;
  const EnginePoint input{latitude, longitude, carry ? *orthometricHeight : kNoHeight,
                          carry ? *geoidHeight : kNoHeight};
  const EnginePoint r =
      CoordinateConverter::FromWgs84(target.Datum, VersionOf(pos2jgdId_), input);
  if (!Finite(r.Latitude, r.Longitude)) return std::nullopt;

  std::optional<double> h = orthometricHeight;
  std::optional<double> n = geoidHeight;
  if (both) {
    switch (target.Datum) {
      case Datum::Wgs84:
        // Reached only for WGS84 with a plane zone, since the geographic case has returned above;
        // the heights stay as given.
        break;
      case Datum::Jgd2011:
      case Datum::Jgd2000:
        // Reapply takes its arguments by value, so its result can be assigned to the same two
        // variables.
        std::tie(h, n) = Reapply(h, n, Gm::Geoid2011, r.Latitude, r.Longitude);
        break;
      case Datum::Tokyo: {
        // The orthometric height is taken over the 2011 geoid at the JGD2000
        // position; the Bessel height follows from the GRS80 height there.
        const EnginePoint j =
            CoordinateConverter::WGS84ToJGD2000(latitude, longitude, kNoHeight, kNoHeight);
        const auto [h2, n2] = Reapply(h, n, Gm::Geoid2011, j.Latitude, j.Longitude);
        h = h2;
        n = n2;
        // A geoid value is required at the Tokyo position too; without one, h and n stay the pair
        // set just above, with no Bessel step.
        if (h2 && n2 && ValidGeoid(Gm::Geoid2011, r.Latitude, r.Longitude)) {
          const double bessel =
              geodata::EllipsoidHeight::Grs80ToBessel(j.Latitude, j.Longitude, *h2 + *n2);
          h = bessel;
          // Chosen so that h - n gives back the orthometric height: an h2 of 10 with a Bessel
          // height of 7 would give n = -3.
          n = bessel - *h2;
        }
        break;
      }
      case Datum::Jgd2024:
      case Datum::Jgd2024B:
      case Datum::Jgd2024C:
      case Datum::Jgd2024D:
      case Datum::Jgd2024BC:
      case Datum::Jgd2024BD: {
        // The corrected pair replaces the caller's before the 2024 geoid is applied at the new
        // position, so the height correction is kept in the sum.
        const HeightPair inputs = carry ? HeightPair{Opt(r.Height), Opt(r.Geoid)} : HeightPair{h, n};
        std::tie(h, n) =
            Reapply(inputs.first, inputs.second, Gm::Geoid2024, r.Latitude, r.Longitude);
        break;
      }
    }
  }

  geodata::CoordinateValue value(target);
  value.Latitude = r.Latitude;
  value.Longitude = r.Longitude;
  value.EllipsoidalHeight = h;
  value.GeoidHeight = n;
  value.GeoidModel = geodata::DatumExtensions::GeoidModel(target.Datum);
  // Zero stands for no zone and remains for geographic targets. The plane branches below overwrite
  // it, and latitude and longitude stay filled beside X and Y.
  value.ZoneNumber = 0;

  const geodata::Zone zone = target.Zone;
  if (zone.IsJp()) {
    const int number = zone.Kind == geodata::ZoneKind::Jp
                           ? zone.Number
                           : geodata::GaussKrugerProjection::AutoDetectZone(r.Latitude, r.Longitude);
    const auto plane = geodata::GaussKrugerProjection::ToPlaneRectangular(
        number, target.Ellipsoid(), r.Latitude, r.Longitude);
    if (!plane || !Finite(plane->X, plane->Y)) return std::nullopt;
    value.X = plane->X;
    value.Y = plane->Y;
    // An auto zone is replaced by the zone actually used. PositionOf needs that fixed zone to turn
    // X and Y back into a position.
    value.Ref = geodata::CoordRef(target.Datum, geodata::Zone::Jp(number));
    value.ZoneNumber = number;
  } else if (zone.IsUtm()) {
    const std::optional<int> number = zone.Kind == geodata::ZoneKind::Utm
                                          ? std::optional<int>(zone.Number)
                                          : geodata::UtmProjection::AutoDetectZone(r.Longitude);
    // Detection from the longitude can come back empty, and without a number there is no plane to
    // project on.
    if (!number) return std::nullopt;
    const auto plane =
        geodata::UtmProjection::ToUtm(*number, target.Ellipsoid(), r.Latitude, r.Longitude);
    if (!plane || !Finite(plane->X, plane->Y)) return std::nullopt;
    value.X = plane->X;
    value.Y = plane->Y;
    value.Ref = geodata::CoordRef(target.Datum, geodata::Zone::Utm(*number));
    value.ZoneNumber = *number;
  }
  return value;
}

// Both heights are accepted but not used, as the two passes run without them. The second pass
// starts from the given WGS84 position, not from the result of the first.
geodata::Ccq VelkorTransformer::ComputeCcq(const geodata::CoordRef& source,
                                           std::optional<double> /*orthometricHeight*/,
                                           std::optional<double> /*geoidHeight*/, double x,
                                           double y, double wgs84Latitude, double wgs84Longitude,
                                           const geodata::CoordRef& target) {
  if (!geodata::GeoMath::IsValidGeographic(wgs84Latitude, wgs84Longitude)) return {0, 0};
  // The guard stops recording on every exit, so an error never leaves this
  // thread recording the steps of later conversions.
  CoordinateConverter::CornerStepRecorder::Scope recording;
  (void)ToWgs84(std::nullopt, std::nullopt, source, x, y);
  (void)ConvertFromWgs84(std::nullopt, std::nullopt, target, wgs84Latitude, wgs84Longitude);
  // Holds the steps of both passes in one list. A WGS84 geographic target adds none, because its
  // conversion returns before the datum step.
  const std::vector<std::int32_t> steps = recording.Stop();
  // Steps with 4, 3 and 0 corners add {4, 4, 0}, {3, 4, 0} and {0, 4, 1}; the last part is 1 only
  // for a step without corners. With no steps the sum stays {0, 0}.
  geodata::Ccq ccq{0, 0};
  // Every grid step counts, also one that found no corner with data (0/4).
  for (const std::int32_t corners : steps) ccq += geodata::Ccq{corners, 4, corners == 0 ? 1 : 0};
  return ccq;
}

std::vector<QuakeGapNote> VelkorTransformer::QuakeGaps(const geodata::CoordRef& source,
                                                       const geodata::CoordRef& target,
                                                       double wgs84Latitude,
                                                       double wgs84Longitude) {
  // Both texts are fetched before the position test, so each datum is looked up even when the
  // position is out of range.
  const std::string_view from = geodata::DatumExtensions::RawValue(source.Datum);
  const std::string_view to = geodata::DatumExtensions::RawValue(target.Datum);
  if (!geodata::GeoMath::IsValidGeographic(wgs84Latitude, wgs84Longitude)) return {};
  const std::vector<QuakeGap> gaps =
      QuakeLookup::GapsOnPathWgs84(from, to, wgs84Latitude, wgs84Longitude);
  std::vector<QuakeGapNote> notes;
  notes.reserve(gaps.size());
  for (const QuakeGap& gap : gaps) {
    const QuakeEvent& e = gap.Hole.Event;
    // The text gives the event's name, then its period, id and the hole's label in brackets; the
    // Excluded value is passed on beside it.
    notes.push_back(QuakeGapNote{
        e.Name + "（" + e.Period + "・" + e.Id + "。" + gap.Hole.Label() + "）", gap.Excluded});
  }
  return notes;
}

}  // namespace engine
