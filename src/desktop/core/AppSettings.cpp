/*
 * Holds the settings values and announces their changes. Writes from C++ and from QML meet in the
 * same typed setters, which pass through Change, so the comparison and the order of signals are
 * decided in one place. Stored texts are kept as given, even when they name nothing known; the
 * derived getters interpret them on each call and substitute a default without writing it back.
 * The sidecar map stands outside this signalling but takes part in the comparison of two settings
 * objects.
 */
#include "desktop/core/AppSettings.h"

#include <algorithm>

#include "geodata/Zone.h"

namespace desktop {
namespace {

// Both conversions use UTF-8, the encoding of the stored texts.
QString ToQ(const std::string& text) { return QString::fromStdString(text); }
std::string FromQ(const QString& text) { return text.toStdString(); }

}  // namespace

// The pointer refers into the vector, so a later Set may overwrite its target or, when it adds an
// entry, leave it dangling; copy the value if it has to outlast that.
const SidecarDefaults* SidecarDefaultsMap::Find(const std::string& key) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
  return it == entries_.end() ? nullptr : &it->second;
}

// This is the only way entries are added, and it keeps each key unique, which lets Find stop at
// the first match. With keys a, b, setting a again leaves the order a, b, while setting c gives a,
// b, c.
void SidecarDefaultsMap::Set(const std::string& key, SidecarDefaults value) {
  for (Entry& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(key, std::move(value));
}

AppSettings::AppSettings(QObject* parent) : QObject(parent) {}

template <typename T>
void AppSettings::Change(T& field, const T& value, const char* name, void (AppSettings::*changed)()) {
  // An equal value returns before any signal, which also stops two-way bindings from echoing a
  // value back and forth.
  if (field == value) return;
  const QString propertyName = QString::fromLatin1(name);
  // Directly connected listeners run inside the emit: here the getter still returns the old value,
  // while in the two signals after the assignment it returns the new one.
  emit propertyChanging(propertyName);
  field = value;
  emit(this->*changed)();
  emit propertyChanged(propertyName);
}

void AppSettings::SetCoordinateDisplayMode(const std::string& value) {
  Change(coordinateDisplayMode_, value, "CoordinateDisplayMode", &AppSettings::CoordinateDisplayModeChanged);
}
void AppSettings::SetGeoidModel(const std::string& value) {
  Change(geoidModel_, value, "GeoidModel", &AppSettings::GeoidModelChanged);
}
// None is turned into an empty text before the comparison, so setting none over an empty text
// announces nothing.
void AppSettings::SetPos2JgdVersion(const std::optional<std::string>& value) {
  Change(pos2JgdVersion_, value.value_or(std::string()), "Pos2JgdVersion", &AppSettings::Pos2JgdVersionChanged);
}
void AppSettings::SetMapMode(const std::string& value) {
  Change(mapMode_, value, "MapMode", &AppSettings::MapModeChanged);
}
void AppSettings::SetSimulationPresetId(const std::string& value) {
  Change(simulationPresetId_, value, "SimulationPresetId", &AppSettings::SimulationPresetIdChanged);
}
void AppSettings::SetMapSecondDatum(const std::string& value) {
  Change(mapSecondDatum_, value, "MapSecondDatum", &AppSettings::MapSecondDatumChanged);
}
void AppSettings::SetMapSecondZone(const std::string& value) {
  Change(mapSecondZone_, value, "MapSecondZone", &AppSettings::MapSecondZoneChanged);
}
void AppSettings::SetMapTrackingEnabled(bool value) {
  Change(mapTrackingEnabled_, value, "MapTrackingEnabled", &AppSettings::MapTrackingEnabledChanged);
}
void AppSettings::SetMapStyleIndex(std::int32_t value) {
  Change(mapStyleIndex_, value, "MapStyleIndex", &AppSettings::MapStyleIndexChanged);
}
// Numbers are stored without a range check, here and in the other integer setters, so a reader has
// to cope with zero or negative values.
void AppSettings::SetMapMaxItems(std::int32_t value) {
  Change(mapMaxItems_, value, "MapMaxItems", &AppSettings::MapMaxItemsChanged);
}
void AppSettings::SetLatLonDecimals(std::int32_t value) {
  Change(latLonDecimals_, value, "LatLonDecimals", &AppSettings::LatLonDecimalsChanged);
}
void AppSettings::SetXyDecimals(std::int32_t value) {
  Change(xyDecimals_, value, "XyDecimals", &AppSettings::XyDecimalsChanged);
}
void AppSettings::SetDefaultZone(std::int32_t value) {
  Change(defaultZone_, value, "DefaultZone", &AppSettings::DefaultZoneChanged);
}
void AppSettings::SetWriteSidecar(bool value) {
  Change(writeSidecar_, value, "WriteSidecar", &AppSettings::WriteSidecarChanged);
}
// The optional itself is compared, so none and an empty text are different values here, unlike in
// SetPos2JgdVersion.
void AppSettings::SetLastFolder(const std::optional<std::string>& value) {
  Change(lastFolder_, value, "LastFolder", &AppSettings::LastFolderChanged);
}
void AppSettings::SetTheme(const std::string& value) { Change(theme_, value, "Theme", &AppSettings::ThemeChanged); }
void AppSettings::SetDxfXAxisNorth(bool value) {
  Change(dxfXAxisNorth_, value, "DxfXAxisNorth", &AppSettings::DxfXAxisNorthChanged);
}

geodata::CoordRef AppSettings::MapSecondRef() const {
  // Each text falls back on its own: an unreadable zone keeps the stored datum, and an unreadable
  // datum keeps the stored zone.
  const geodata::Datum datum =
      geodata::DatumExtensions::FromRawValue(mapSecondDatum_).value_or(geodata::Datum::Jgd2011);
  const geodata::Zone zone = geodata::Zone::FromStorageString(mapSecondZone_).value_or(geodata::Zone::Geographic);
  const geodata::CoordRef ref(datum, zone);
  // A pair that is invalid together gives up its zone and keeps its datum.
  return ref.IsValidCombination() ? ref : geodata::CoordRef(datum);
}

void AppSettings::SetMapSecondRef(const geodata::CoordRef& ref) {
  // The datum is announced before the zone is stored, so a listener on that first signal can see
  // the new datum beside the old zone. The final signal comes when both are in place, and it is
  // sent even if neither text changed.
  SetMapSecondDatum(std::string(geodata::DatumExtensions::RawValue(ref.Datum)));
  SetMapSecondZone(ref.Zone.StorageString());
  emit propertyChanged(QStringLiteral("MapSecondRef"));
}

PresetCoordinate AppSettings::SimulationPreset() const {
  if (auto preset = PresetCoordinate::Find(simulationPresetId_)) return *preset;
  // The result is dereferenced without a test, so the preset list must keep an entry named p13.
  return *PresetCoordinate::Find("p13");
}

// Fields are listed by hand, so a new stored field must be added here or a difference in it goes
// unnoticed. The sidecar map compares in insertion order: the same entries added in another order
// count as different.
bool AppSettings::SameValues(const AppSettings& o) const {
  return coordinateDisplayMode_ == o.coordinateDisplayMode_ && geoidModel_ == o.geoidModel_ &&
         pos2JgdVersion_ == o.pos2JgdVersion_ && mapMode_ == o.mapMode_ &&
         simulationPresetId_ == o.simulationPresetId_ && mapSecondDatum_ == o.mapSecondDatum_ &&
         mapSecondZone_ == o.mapSecondZone_ && mapTrackingEnabled_ == o.mapTrackingEnabled_ &&
         mapStyleIndex_ == o.mapStyleIndex_ && mapMaxItems_ == o.mapMaxItems_ &&
         latLonDecimals_ == o.latLonDecimals_ && xyDecimals_ == o.xyDecimals_ && defaultZone_ == o.defaultZone_ &&
         writeSidecar_ == o.writeSidecar_ && lastFolder_ == o.lastFolder_ && theme_ == o.theme_ &&
         dxfXAxisNorth_ == o.dxfXAxisNorth_ && OutputSidecarDefaults == o.OutputSidecarDefaults;
}

QString AppSettings::CoordinateDisplayModeText() const { return ToQ(coordinateDisplayMode_); }
// The QString setters only convert and then call the typed setter, so a write from QML follows the
// same change rules as one from C++.
void AppSettings::SetCoordinateDisplayModeText(const QString& value) { SetCoordinateDisplayMode(FromQ(value)); }
QString AppSettings::GeoidModelText() const { return ToQ(geoidModel_); }
void AppSettings::SetGeoidModelText(const QString& value) { SetGeoidModel(FromQ(value)); }
QString AppSettings::Pos2JgdVersionText() const { return ToQ(pos2JgdVersion_); }
void AppSettings::SetPos2JgdVersionText(const QString& value) { SetPos2JgdVersion(FromQ(value)); }
QString AppSettings::MapModeText() const { return ToQ(mapMode_); }
void AppSettings::SetMapModeText(const QString& value) { SetMapMode(FromQ(value)); }
QString AppSettings::SimulationPresetIdText() const { return ToQ(simulationPresetId_); }
void AppSettings::SetSimulationPresetIdText(const QString& value) { SetSimulationPresetId(FromQ(value)); }
QString AppSettings::MapSecondDatumText() const { return ToQ(mapSecondDatum_); }
void AppSettings::SetMapSecondDatumText(const QString& value) { SetMapSecondDatum(FromQ(value)); }
QString AppSettings::MapSecondZoneText() const { return ToQ(mapSecondZone_); }
void AppSettings::SetMapSecondZoneText(const QString& value) { SetMapSecondZone(FromQ(value)); }
QString AppSettings::LastFolderText() const { return ToQ(lastFolder_.value_or(std::string())); }
void AppSettings::SetLastFolderText(const QString& value) {
  // Reading none gives an empty text, and writing an empty text gives none, so QML can write back
  // what it read without causing a change.
  SetLastFolder(value.isEmpty() ? std::nullopt : std::optional<std::string>(FromQ(value)));
}
QString AppSettings::ThemeText() const { return ToQ(theme_); }
void AppSettings::SetThemeText(const QString& value) { SetTheme(FromQ(value)); }

}  // namespace desktop
