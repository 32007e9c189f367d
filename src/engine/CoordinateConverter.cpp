#include "engine/CoordinateConverter.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/GeoidCorrection.h"
#include "engine/JGD2011Correction.h"
#include "engine/JGD2024BCorrection.h"
#include "engine/JGD2024CCorrection.h"
#include "engine/JGD2024DCorrection.h"
#include "engine/KonkiToGenki.h"
#include "engine/LogNumber.h"
#include "engine/TokyoJGDCorrection.h"
#include "support/Log.h"

namespace engine::CoordinateConverter {
namespace {

// The heights over the model's geoid with the ellipsoidal height kept. A
// geoid height of (nearly) zero counts as absent: the height is then taken
// as an orthometric height over the 2011 geoid.
EnginePoint OnGeoid(GeoidModel model, double latitude, double longitude, double height,
                    double geoid) {
  if (height == EnginePoint::kNoHeight || geoid == EnginePoint::kNoHeight) {
    return EnginePoint{latitude, longitude, height, geoid};
  }
  const double n = model == GeoidModel::Geoid2024
                       ? GeoidCorrection::CalculateGeoid2024(latitude, longitude)
                       : GeoidCorrection::CalculateGeoid2011(latitude, longitude);
  const double base = GeoidCorrection::ResolveBaseGeoid(latitude, longitude, geoid);
  if (!GeoidCorrection::IsValidGeoid(n) || !std::isfinite(base)) {
    return EnginePoint{latitude, longitude, height, geoid};
  }
  const auto [h, g] = GeoidCorrection::ApplyGeoid(height, base, n);
  return EnginePoint{latitude, longitude, h, g};
}

}  // namespace

bool IsValidGeographic(double latitude, double longitude) {
  return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 &&
         std::fabs(longitude) <= 180;
}

EnginePoint InvalidResult(std::string_view operation, double latitude, double longitude) {
  support::Log::Error(std::string(operation) + ": 緯度経度が範囲外 lat=" + LogNumber(latitude) +
                      " lon=" + LogNumber(longitude));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return EnginePoint{nan, nan, nan, nan};
}

EnginePoint WGS84ToJGD2011(double latitude, double longitude, double height, double geoid) {
  if (!IsValidGeographic(latitude, longitude))
    return InvalidResult("WGS84ToJGD2011", latitude, longitude);
  return OnGeoid(GeoidModel::Geoid2011, latitude, longitude, height, geoid);
}

EnginePoint JGD2011ToWGS84(double latitude, double longitude, double height, double geoid) {
  if (!IsValidGeographic(latitude, longitude))
    return InvalidResult("JGD2011ToWGS84", latitude, longitude);
  return EnginePoint{latitude, longitude, height, geoid};
}

EnginePoint WGS84ToJGD2024(double latitude, double longitude, double height, double geoid) {
  if (!IsValidGeographic(latitude, longitude))
    return InvalidResult("WGS84ToJGD2024", latitude, longitude);
  return OnGeoid(GeoidModel::Geoid2024, latitude, longitude, height, geoid);
}

EnginePoint JGD2024ToWGS84(double latitude, double longitude, double height, double geoid) {
  if (!IsValidGeographic(latitude, longitude))
    return InvalidResult("JGD2024ToWGS84", latitude, longitude);
  return EnginePoint{latitude, longitude, height, geoid};
}

EnginePoint WGS84ToJGD2024B(double latitude, double longitude, double height, double geoid) {
  if (!IsValidGeographic(latitude, longitude))
    return InvalidResult("WGS84ToJGD2024B", latitude, longitude);
  return JGD2024BCorrection::JGD2024ToJGD2024BWithCorrection(latitude, longitude, height, geoid);
}

EnginePoint JGD2024BToWGS84(double latitude, double longitude, double height, double geoid) {
  if (!IsValidGeographic(latitude, longitude))
    return InvalidResult("JGD2024BToWGS84", latitude, longitude);
  const EnginePoint r =
      JGD2024BCorrection::JGD2024BToJGD2024WithCorrection(latitude, longitude, height, geoid);
  return EnginePoint{r.Latitude, r.Longitude, height, geoid};
}

EnginePoint WGS84ToJGD2024C(double latitude, double longitude, double height, double geoid) {
  if (!IsValidGeographic(latitude, longitude))
    return InvalidResult("WGS84ToJGD2024C", latitude, longitude);
  const EnginePoint r = WGS84ToJGD2024(latitude, longitude, height, geoid);
  return JGD2024CCorrection::Instance().GenkiToKonkiWithCorrection(r.Latitude, r.Longitude,
                                                                   r.Height, r.Geoid);
}

EnginePoint WGS84ToJGD2024D(std::optional<std::string_view> versionId, double latitude,
                            double longitude, double height, double geoid) {
  if (!IsValidGeographic(latitude, longitude))
    return InvalidResult("WGS84ToJGD2024D", latitude, longitude);
  const EnginePoint r = WGS84ToJGD2024(latitude, longitude, height, geoid);
  return JGD2024DCorrection::ReadyHelper(versionId).GenkiToKonkiWithCorrection(
      r.Latitude, r.Longitude, r.Height, r.Geoid);
}

EnginePoint WGS84ToJGD2024BC(double latitude, double longitude, double height, double geoid) {
  if (!IsValidGeographic(latitude, longitude))
    return InvalidResult("WGS84ToJGD2024BC", latitude, longitude);
  const EnginePoint r = WGS84ToJGD2024B(latitude, longitude, height, geoid);
  return WGS84ToJGD2024C(r.Latitude, r.Longitude, r.Height, r.Geoid);
}

EnginePoint WGS84ToJGD2024BD(std::optional<std::string_view> versionId, double latitude,
                             double longitude, double height, double geoid) {
  if (!IsValidGeographic(latitude, longitude))
    return InvalidResult("WGS84ToJGD2024BD", latitude, longitude);
  const EnginePoint r = WGS84ToJGD2024B(latitude, longitude, height, geoid);
  return WGS84ToJGD2024D(versionId, r.Latitude, r.Longitude, r.Height, r.Geoid);
}

EnginePoint WGS84ToJGD2000(double latitude, double longitude, double height, double geoid) {
  if (!IsValidGeographic(latitude, longitude))
    return InvalidResult("WGS84ToJGD2000", latitude, longitude);
  return JGD2011Correction::JGD2011ToJGD2000WithCorrection(latitude, longitude, height, geoid);
}

EnginePoint JGD2000ToWGS84(double latitude, double longitude, double height, double geoid) {
  if (!IsValidGeographic(latitude, longitude))
    return InvalidResult("JGD2000ToWGS84", latitude, longitude);
  return JGD2011Correction::JGD2000ToJGD2011WithCorrection(latitude, longitude, height, geoid);
}

EnginePoint WGS84ToTokyo(double latitude, double longitude, double height, double geoid) {
  if (!IsValidGeographic(latitude, longitude))
    return InvalidResult("WGS84ToTokyo", latitude, longitude);
  const EnginePoint r = WGS84ToJGD2000(latitude, longitude, height, geoid);
  return TokyoJGDCorrection::JGD2000ToTokyo(r.Latitude, r.Longitude, r.Height, r.Geoid);
}

EnginePoint TokyoToWGS84(double latitude, double longitude, double height, double geoid) {
  if (!IsValidGeographic(latitude, longitude))
    return InvalidResult("TokyoToWGS84", latitude, longitude);
  const EnginePoint r = TokyoJGDCorrection::TokyoToJGD2000(latitude, longitude, height, geoid);
  return JGD2011Correction::JGD2000ToJGD2011WithCorrection(r.Latitude, r.Longitude, r.Height,
                                                           r.Geoid);
}

EnginePoint ToWgs84(geodata::Datum datum, std::optional<std::string_view> versionId,
                    const EnginePoint& p) {
  using geodata::Datum;
  const double la = p.Latitude, lo = p.Longitude, h = p.Height, n = p.Geoid;
  switch (datum) {
    case Datum::Wgs84:
      return p;
    case Datum::Jgd2024:
      return JGD2024ToWGS84(la, lo, h, n);
    case Datum::Jgd2024B:
      return JGD2024BToWGS84(la, lo, h, n);
    case Datum::Jgd2024C:
      return KonkiToGenki::C(la, lo, h, n);
    case Datum::Jgd2024D:
      return KonkiToGenki::D(versionId, la, lo, h, n);
    case Datum::Jgd2024BC:
      return KonkiToGenki::BC(la, lo, h, n);
    case Datum::Jgd2024BD:
      return KonkiToGenki::BD(versionId, la, lo, h, n);
    case Datum::Jgd2011:
      return JGD2011ToWGS84(la, lo, h, n);
    case Datum::Jgd2000:
      return JGD2000ToWGS84(la, lo, h, n);
    case Datum::Tokyo:
      return TokyoToWGS84(la, lo, h, n);
  }
  throw std::invalid_argument("Datum value out of range: " +
                              std::to_string(static_cast<int>(datum)));
}

EnginePoint FromWgs84(geodata::Datum datum, std::optional<std::string_view> versionId,
                      const EnginePoint& p) {
  using geodata::Datum;
  const double la = p.Latitude, lo = p.Longitude, h = p.Height, n = p.Geoid;
  switch (datum) {
    case Datum::Wgs84:
      return p;
    case Datum::Jgd2024:
      return WGS84ToJGD2024(la, lo, h, n);
    case Datum::Jgd2024B:
      return WGS84ToJGD2024B(la, lo, h, n);
    case Datum::Jgd2024C:
      return WGS84ToJGD2024C(la, lo, h, n);
    case Datum::Jgd2024D:
      return WGS84ToJGD2024D(versionId, la, lo, h, n);
    case Datum::Jgd2024BC:
      return WGS84ToJGD2024BC(la, lo, h, n);
    case Datum::Jgd2024BD:
      return WGS84ToJGD2024BD(versionId, la, lo, h, n);
    case Datum::Jgd2011:
      return WGS84ToJGD2011(la, lo, h, n);
    case Datum::Jgd2000:
      return WGS84ToJGD2000(la, lo, h, n);
    case Datum::Tokyo:
      return WGS84ToTokyo(la, lo, h, n);
  }
  throw std::invalid_argument("Datum value out of range: " +
                              std::to_string(static_cast<int>(datum)));
}

}  // namespace engine::CoordinateConverter
