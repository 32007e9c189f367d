#include "desktop/results/HandoverFiles.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <numbers>
#include <utility>

#include "engine/VelkorTransformer.h"
#include "geodata/CrsSidecar.h"
#include "geodata/SurveyCalc.h"
#include "session/FileConversionSession.h"
#include "support/Log.h"
#include "support/Text.h"

namespace desktop {
namespace {

// The draft that states the reference as the sidecar writes it: the sheet's
// datum name (JGD2024 with its variant) and the zone where the reference
// fixes one; an automatic zone states the geographic system.
geodata::AdditionalInfoDraft DraftFor(const geodata::CoordRef& ref) {
  const geodata::CoordRef stated = ref.Zone.IsAuto() ? geodata::CoordRef(ref.Datum) : ref;
  const geodata::CrsSidecar::CRS crs = geodata::CrsSidecar::CrsFields(stated, std::nullopt).first;
  geodata::AdditionalInfoDraft draft;
  draft.Datum = crs.Datum;
  draft.System = crs.System.value_or("geographic");
  if (crs.Zone) draft.Zone = *crs.Zone;
  if (crs.Datum == "JGD2024") draft.Variant = std::string(geodata::DatumExtensions::RawValue(ref.Datum));
  return draft;
}

void WarnUnreadable(const std::string& path, const std::string& message) {
  support::Log::Warn("tovc -open の結果のファイルを読めません: " + path + "（" + message + "）");
}

std::optional<LoadedFeatures> LoadChecked(const std::string& path, const std::optional<geodata::CoordRef>& ref) {
  engine::VelkorTransformer transformer;
  session::FileConversionSession session(transformer);
  session.LoadFile(path, false);
  if (session.ErrorMessage) WarnUnreadable(path, *session.ErrorMessage);
  if (session.ErrorMessage || !session.InputFormat) return std::nullopt;
  if (ref) {
    session.Draft = DraftFor(*ref);
    session.ApplyDraft();
  }
  if (session.InputCRSIsUnset()) return std::nullopt;
  const geodata::CoordRef effective = session.EffectiveInputRef();
  // Outside CSV the map's set is the input set itself: the session ends
  // here, so it is moved rather than copied vertex by vertex.
  if (session.InputFormat != geodata::GeoFileFormat::Csv) return LoadedFeatures{std::move(session.InputFeatures), effective};
  LoadedFeatures loaded{session.InputFeatureSetForMap(), effective};
  if (loaded.Features.Headers.empty()) loaded.Features.Headers = session.InputFeatures.Headers;
  return loaded;
}

// The key text of a point feature, before trimming.
std::string KeyText(const geodata::GeoFeatureRecord& feature, const geodata::GeoPointRecord& point,
                    const std::string& key, const std::vector<std::string>& headers) {
  if (key == "name") return point.Name;
  if (const std::string* value = feature.Attributes.Find(key)) return *value;
  if (const std::string* value = point.Attributes.Find(key)) return *value;
  const auto header = std::find(headers.begin(), headers.end(), key);
  if (header == headers.end()) return {};
  const auto column = static_cast<std::size_t>(header - headers.begin());
  return column < feature.SourceFields.size() ? std::string(feature.SourceFields[column]) : std::string();
}

}  // namespace

std::string HandoverFiles::Resolve(const std::string& path, const std::string& workingFolder) {
  if (!path.empty() && path.front() == '/') return path;
  const std::filesystem::path joined = std::filesystem::absolute(std::filesystem::path(workingFolder) / path);
  std::string resolved = joined.lexically_normal().string();
  // "", "." and "a/.." name a folder itself, not an empty name inside it.
  if (resolved.size() > 1 && resolved.back() == '/' && !path.ends_with('/')) resolved.pop_back();
  return resolved;
}

std::optional<LoadedFeatures> HandoverFiles::Load(const std::string& path,
                                                  const std::optional<geodata::CoordRef>& ref) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  // A file that cannot be read or parsed, whether the session reports it or
  // raises, is skipped with a warning, so that one bad file does not hide
  // the others.
  try {
    return LoadChecked(path, ref);
  } catch (const std::exception& e) {
    WarnUnreadable(path, e.what());
  }
  return std::nullopt;
}

std::map<std::string, LatLon> HandoverFiles::PointsByKey(const LoadedFeatures& loaded, const std::string& key) {
  std::map<std::string, LatLon> points;
  const geodata::CoordRef& ref = loaded.Ref;
  const std::optional<std::int32_t> zone = ref.Zone.FixedNumber();
  loaded.Features.Features.ForEach([&](const geodata::GeoFeatureRecord& feature) {
    const std::optional<geodata::GeoPointRecord> point = feature.PointRecord();
    if (!point) return;
    const std::string text(support::TrimWhiteSpace(KeyText(feature, *point, key, loaded.Features.Headers)));
    if (text.empty() || points.contains(text)) return;
    const std::optional<std::pair<double, double>> pair = point->InputPair(ref);
    if (!pair) return;
    LatLon position{pair->first, pair->second};
    if (zone) {
      const std::optional<geodata::GeodeticPoint> geodetic =
          geodata::SurveyCalc::Unproject(ref.Datum, ref.Zone, pair->first, pair->second);
      if (!geodetic) return;
      position = {geodetic->Latitude, geodetic->Longitude};
    }
    points.emplace(text, position);
  });
  return points;
}

LatLon HandoverFiles::Offset(double lat, double lon, double north, double east) {
  constexpr double a = 6378137.0;
  constexpr double f = 1 / 298.257222101;
  constexpr double e2 = f * (2 - f);
  const double phi = lat * std::numbers::pi / 180;
  const double sinPhi = std::sin(phi);
  const double w = std::sqrt(1 - e2 * sinPhi * sinPhi);
  const double m = a * (1 - e2) / (w * w * w);
  const double n = a / w;
  return {lat + north / m * 180 / std::numbers::pi, lon + east / (n * std::cos(phi)) * 180 / std::numbers::pi};
}

GeoBox HandoverFiles::Pad(const GeoBox& box) {
  const double dLat = std::max(0.15 * (box.MaxLat - box.MinLat), 0.0003);
  const double dLon = std::max(0.15 * (box.MaxLon - box.MinLon), 0.0003);
  return {box.MinLat - dLat, box.MinLon - dLon, box.MaxLat + dLat, box.MaxLon + dLon};
}

}  // namespace desktop
