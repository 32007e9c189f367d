/*
 * Converts points between WGS84 and the other datums by chaining correction steps. ToWgs84 and
 * FromWgs84 ask ChainsOf for the pair of functions belonging to a datum and run one of them; each
 * named conversion can also be called directly. Within a chain, one step's EnginePoint, heights
 * included, is the next step's input, and Guarded tests the position before a step's body runs.
 * The code holds no state of its own: the grids and epoch helpers are reached through the
 * correction classes.
 */
#include "engine/CoordinateConverter.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/CorrectionInverse.h"
#include "engine/GeoidCorrection.h"
#include "engine/JGD2011Correction.h"
#include "engine/JGD2024BCorrection.h"
#include "engine/JGD2024CCorrection.h"
#include "engine/JGD2024DCorrection.h"
#include "engine/LogNumber.h"
#include "engine/TokyoJGDCorrection.h"
#include "support/Log.h"

namespace engine::CoordinateConverter {
namespace {

using StepFunction = EnginePoint (*)(double latitude, double longitude, double height,
                                     double geoid);

EnginePoint Nan() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return EnginePoint{nan, nan, nan, nan};
}

// The step `body` on a valid input position. On an invalid one: the invalid
// point, with the ERROR line naming the step when it has a name. Composite
// steps call their parts by their public names, so a NaN made inside one
// part meets the next part's own test.
template <class Body>
EnginePoint Guarded(std::string_view step, double latitude, double longitude, double height,
                    double geoid, Body&& body) {
  if (!IsValidGeographic(latitude, longitude)) {
    // The KonkiToGenki steps pass an empty name, which is how they fail without a log line.
    return step.empty() ? Nan() : InvalidResult(step, latitude, longitude);
  }
  return body(EnginePoint{latitude, longitude, height, geoid});
}

// Spreads a point over the four arguments the steps share. Nested calls run from the inside out:
// Then(a, Then(b, p)) applies b first.
EnginePoint Then(StepFunction step, const EnginePoint& p) {
  return step(p.Latitude, p.Longitude, p.Height, p.Geoid);
}

EnginePoint Unchanged(const EnginePoint& p) { return p; }

// The heights over the model's geoid with the ellipsoidal height kept. A
// geoid height of (nearly) zero counts as absent: the height is then taken
// as an orthometric height over the 2011 geoid.
EnginePoint OnGeoid(GeoidModel model, const EnginePoint& p) {
  // Without heights there is nothing to re-express, so neither geoid lookup is made.
  if (!p.HasHeights()) return p;
  const double n = GeoidHeightOf(model, p.Latitude, p.Longitude);
  const double base = GeoidCorrection::ResolveBaseGeoid(p.Latitude, p.Longitude, p.Geoid);
  // When either geoid height is unusable the point goes back with its input heights rather than
  // NaN, so a missing geoid value does not fail the conversion.
  if (!GeoidCorrection::IsValidGeoid(n) || !std::isfinite(base)) return p;
  // The sum of height and geoid height stays the same: 10 m over a base of 36 m becomes 9.5 m over
  // n = 36.5 m, both adding up to 46 m.
  const auto [h, g] = GeoidCorrection::ApplyGeoid(p.Height, base, n);
  return EnginePoint{p.Latitude, p.Longitude, h, g};
}

// The current epoch of a JGD2024 point (reference epoch) and back.
EnginePoint ToCurrentEpoch(CurrentEpochCorrectionCore& grid, const EnginePoint& p) {
  return grid.GenkiToKonkiWithCorrection(p.Latitude, p.Longitude, p.Height, p.Geoid);
}
EnginePoint ToReferenceEpoch(CurrentEpochCorrectionCore& grid, const EnginePoint& p) {
  return grid.KonkiToGenkiWithCorrection(p.Latitude, p.Longitude, p.Height, p.Geoid);
}

// The reverse PatchJGD of JGD2024 after an epoch step, when that gave a
// position.
EnginePoint ThenReversePatchJgd(const EnginePoint& r) {
  // Stops a failed epoch step here, silently. Passed on, the NaN position would reach the named
  // guard of JGD2024BToWGS84 and write an ERROR line, which the KonkiToGenki steps do not do for
  // an invalid input.
  if (!std::isfinite(r.Latitude) || !std::isfinite(r.Longitude)) return Nan();
  return Then(JGD2024BToWGS84, r);
}

}  // namespace

bool IsValidGeographic(double latitude, double longitude) {
  // Longitudes are not wrapped: 180 and -180 both pass, while 190 is invalid and is not read as
  // -170.
  return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 &&
         std::fabs(longitude) <= 180;
}

EnginePoint InvalidResult(std::string_view operation, double latitude, double longitude) {
  support::Log::Error(std::string(operation) + ": 緯度経度が範囲外 lat=" + LogNumber(latitude) +
                      " lon=" + LogNumber(longitude));
  return Nan();
}

EnginePoint WGS84ToJGD2011(double latitude, double longitude, double height, double geoid) {
  return Guarded("WGS84ToJGD2011", latitude, longitude, height, geoid,
                 [](const EnginePoint& p) { return OnGeoid(GeoidModel::Geoid2011, p); });
}

EnginePoint JGD2011ToWGS84(double latitude, double longitude, double height, double geoid) {
  // The geoid height travels with the point, so a later OnGeoid can re-express the height from it
  // and nothing has to be undone here.
  return Guarded("JGD2011ToWGS84", latitude, longitude, height, geoid, Unchanged);
}

EnginePoint WGS84ToJGD2024(double latitude, double longitude, double height, double geoid) {
  return Guarded("WGS84ToJGD2024", latitude, longitude, height, geoid,
                 [](const EnginePoint& p) { return OnGeoid(GeoidModel::Geoid2024, p); });
}

EnginePoint JGD2024ToWGS84(double latitude, double longitude, double height, double geoid) {
  return Guarded("JGD2024ToWGS84", latitude, longitude, height, geoid, Unchanged);
}

EnginePoint WGS84ToJGD2024B(double latitude, double longitude, double height, double geoid) {
  return Guarded("WGS84ToJGD2024B", latitude, longitude, height, geoid, [](const EnginePoint& p) {
    return Then(JGD2024BCorrection::JGD2024ToJGD2024BWithCorrection, p);
  });
}

EnginePoint JGD2024BToWGS84(double latitude, double longitude, double height, double geoid) {
  return Guarded("JGD2024BToWGS84", latitude, longitude, height, geoid, [](const EnginePoint& p) {
    const EnginePoint r = Then(JGD2024BCorrection::JGD2024BToJGD2024WithCorrection, p);
    // Only the position comes from the reverse step; the heights it returns are dropped for the
    // input's. The BC and BD reverses rely on this to keep the heights their epoch step produced.
    return EnginePoint{r.Latitude, r.Longitude, p.Height, p.Geoid};
  });
}

EnginePoint WGS84ToJGD2000(double latitude, double longitude, double height, double geoid) {
  return Guarded("WGS84ToJGD2000", latitude, longitude, height, geoid, [](const EnginePoint& p) {
    return Then(JGD2011Correction::JGD2011ToJGD2000WithCorrection, p);
  });
}

EnginePoint JGD2000ToWGS84(double latitude, double longitude, double height, double geoid) {
  return Guarded("JGD2000ToWGS84", latitude, longitude, height, geoid, [](const EnginePoint& p) {
    return Then(JGD2011Correction::JGD2000ToJGD2011WithCorrection, p);
  });
}

EnginePoint WGS84ToTokyo(double latitude, double longitude, double height, double geoid) {
  return Guarded("WGS84ToTokyo", latitude, longitude, height, geoid, [](const EnginePoint& p) {
    // Goes through JGD2000 because the TKY2JGD step links the Tokyo datum to JGD2000, not to
    // WGS84.
    return Then(TokyoJGDCorrection::JGD2000ToTokyo, Then(WGS84ToJGD2000, p));
  });
}

EnginePoint TokyoToWGS84(double latitude, double longitude, double height, double geoid) {
  return Guarded("TokyoToWGS84", latitude, longitude, height, geoid, [](const EnginePoint& p) {
    // The mirror of WGS84ToTokyo: the Tokyo step has to come first, since the PatchJGD step takes
    // a JGD2000 position.
    return Then(JGD2011Correction::JGD2000ToJGD2011WithCorrection,
                Then(TokyoJGDCorrection::TokyoToJGD2000, p));
  });
}

EnginePoint WGS84ToJGD2024C(double latitude, double longitude, double height, double geoid) {
  return Guarded("WGS84ToJGD2024C", latitude, longitude, height, geoid, [](const EnginePoint& p) {
    // WGS84ToJGD2024 puts the heights on the 2024 geoid but keeps the position, so the epoch
    // correction is applied at the input position.
    return ToCurrentEpoch(JGD2024CCorrection::Instance(), Then(WGS84ToJGD2024, p));
  });
}

EnginePoint WGS84ToJGD2024D(std::optional<std::string_view> versionId, double latitude,
                            double longitude, double height, double geoid) {
  return Guarded("WGS84ToJGD2024D", latitude, longitude, height, geoid, [&](const EnginePoint& p) {
    // The helper is looked up inside the guarded body, so an invalid position gives NaN before the
    // version id is examined, even if the catalogue lacks that id.
    return ToCurrentEpoch(JGD2024DCorrection::ReadyHelper(versionId), Then(WGS84ToJGD2024, p));
  });
}

EnginePoint WGS84ToJGD2024BC(double latitude, double longitude, double height, double geoid) {
  // PatchJGD runs first, so the second step re-expresses the heights and applies the epoch
  // correction at the position it moved the point to.
  return Guarded("WGS84ToJGD2024BC", latitude, longitude, height, geoid,
                 [](const EnginePoint& p) { return Then(WGS84ToJGD2024C, Then(WGS84ToJGD2024B, p)); });
}

EnginePoint WGS84ToJGD2024BD(std::optional<std::string_view> versionId, double latitude,
                             double longitude, double height, double geoid) {
  return Guarded("WGS84ToJGD2024BD", latitude, longitude, height, geoid, [&](const EnginePoint& p) {
    const EnginePoint r = Then(WGS84ToJGD2024B, p);
    // Called directly because Then takes only four-argument steps and has no room for the version
    // id.
    return WGS84ToJGD2024D(versionId, r.Latitude, r.Longitude, r.Height, r.Geoid);
  });
}

}  // namespace engine::CoordinateConverter

namespace engine {

EnginePoint KonkiToGenki::C(double latitude, double longitude, double height, double geoid) {
  return CoordinateConverter::Guarded("", latitude, longitude, height, geoid, [](const EnginePoint& p) {
    return CoordinateConverter::ToReferenceEpoch(JGD2024CCorrection::Instance(), p);
  });
}

EnginePoint KonkiToGenki::D(std::optional<std::string_view> id, double latitude, double longitude,
                            double height, double geoid) {
  return CoordinateConverter::Guarded("", latitude, longitude, height, geoid, [&](const EnginePoint& p) {
    return CoordinateConverter::ToReferenceEpoch(JGD2024DCorrection::ReadyHelper(id), p);
  });
}

EnginePoint KonkiToGenki::BC(double latitude, double longitude, double height, double geoid) {
  // Undoes WGS84ToJGD2024BC in the opposite order: the epoch correction was applied last, so it is
  // removed first.
  return CoordinateConverter::ThenReversePatchJgd(C(latitude, longitude, height, geoid));
}

EnginePoint KonkiToGenki::BD(std::optional<std::string_view> id, double latitude, double longitude,
                             double height, double geoid) {
  return CoordinateConverter::ThenReversePatchJgd(D(id, latitude, longitude, height, geoid));
}

}  // namespace engine

namespace engine::CoordinateConverter {
namespace {

// One datum's chain in one direction, with the POS2JGD version it may use.
using Chain = EnginePoint (*)(std::optional<std::string_view> versionId, const EnginePoint& p);

// Makes a separate function for each step with the Chain signature, dropping the version id, so
// ChainsOf can hand out ordinary function pointers.
template <StepFunction step>
EnginePoint Plain(std::optional<std::string_view>, const EnginePoint& p) {
  return Then(step, p);
}

template <EnginePoint (*step)(std::optional<std::string_view>, double, double, double, double)>
EnginePoint Versioned(std::optional<std::string_view> versionId, const EnginePoint& p) {
  return step(versionId, p.Latitude, p.Longitude, p.Height, p.Geoid);
}

// Has no position test: an invalid WGS84 point passes through as it is, without a log line, and is
// caught only by a guarded step on the other side.
EnginePoint Same(std::optional<std::string_view>, const EnginePoint& p) { return p; }

struct Chains {
  Chain ToWgs84;
  Chain FromWgs84;
};

// Each datum's way to WGS84 beside its way back.
Chains ChainsOf(geodata::Datum datum) {
  using geodata::Datum;
  // There is no default case, so a compiler can warn when a new datum lacks its chains; a value
  // outside the enumerators falls through to the throw.
  switch (datum) {
    case Datum::Wgs84:
      return {.ToWgs84 = Same, .FromWgs84 = Same};
    case Datum::Jgd2024:
      return {.ToWgs84 = Plain<JGD2024ToWGS84>, .FromWgs84 = Plain<WGS84ToJGD2024>};
    case Datum::Jgd2024B:
      return {.ToWgs84 = Plain<JGD2024BToWGS84>, .FromWgs84 = Plain<WGS84ToJGD2024B>};
    case Datum::Jgd2024C:
      return {.ToWgs84 = Plain<KonkiToGenki::C>, .FromWgs84 = Plain<WGS84ToJGD2024C>};
    case Datum::Jgd2024D:
      // For the current-epoch datums the two directions differ on an invalid position: the way to
      // WGS84 returns NaN silently, the way from it also logs.
      return {.ToWgs84 = Versioned<KonkiToGenki::D>, .FromWgs84 = Versioned<WGS84ToJGD2024D>};
    case Datum::Jgd2024BC:
      return {.ToWgs84 = Plain<KonkiToGenki::BC>, .FromWgs84 = Plain<WGS84ToJGD2024BC>};
    case Datum::Jgd2024BD:
      return {.ToWgs84 = Versioned<KonkiToGenki::BD>, .FromWgs84 = Versioned<WGS84ToJGD2024BD>};
    case Datum::Jgd2011:
      return {.ToWgs84 = Plain<JGD2011ToWGS84>, .FromWgs84 = Plain<WGS84ToJGD2011>};
    case Datum::Jgd2000:
      return {.ToWgs84 = Plain<JGD2000ToWGS84>, .FromWgs84 = Plain<WGS84ToJGD2000>};
    case Datum::Tokyo:
      return {.ToWgs84 = Plain<TokyoToWGS84>, .FromWgs84 = Plain<WGS84ToTokyo>};
  }
  throw std::invalid_argument("Datum value out of range: " +
                              std::to_string(static_cast<int>(datum)));
}

}  // namespace

// A conversion between two datums feeds this result to FromWgs84: Tokyo to Jgd2024D runs
// TokyoToWGS84, then WGS84ToJGD2024D. The version id matters only to Jgd2024D and Jgd2024BD; the
// other chains ignore it.
EnginePoint ToWgs84(geodata::Datum datum, std::optional<std::string_view> versionId,
                    const EnginePoint& point) {
  return ChainsOf(datum).ToWgs84(versionId, point);
}

EnginePoint FromWgs84(geodata::Datum datum, std::optional<std::string_view> versionId,
                      const EnginePoint& point) {
  return ChainsOf(datum).FromWgs84(versionId, point);
}

}  // namespace engine::CoordinateConverter
