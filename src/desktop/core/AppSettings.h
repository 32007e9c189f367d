#pragma once
// The desktop program's one settings object. The screens read and change it
// through its properties; every change of an observable property announces
// itself (propertyChanging, then the value is stored, then the property's own
// signal and propertyChanged), and only a real change does: texts compare by
// code units, numbers and truth values by value. SettingsStore writes it back.
//
// Texts are UTF-8 in C++; the Q_PROPERTY forms hand them to QML as QString.

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/core/PresetCoordinate.h"
#include "geodata/CoordRef.h"
#include "geodata/CoordinateFormatter.h"
#include "geodata/Datum.h"

namespace desktop {

// The stored form of one output format's remembered sidecar values.
struct SidecarDefaults {
  std::string SurveyDate;
  std::string HeightRev;
  std::string Note;
  std::optional<bool> WritesSidecar;

  bool operator==(const SidecarDefaults&) const = default;
};

// Remembered sidecar values by output format (its storage text), in insertion
// order; keys compare by code units.
class SidecarDefaultsMap {
 public:
  using Entry = std::pair<std::string, SidecarDefaults>;

  const SidecarDefaults* Find(const std::string& key) const;
  // Replaces the entry of that key in its place, or adds it at the end.
  void Set(const std::string& key, SidecarDefaults value);
  const std::vector<Entry>& Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }

  bool operator==(const SidecarDefaultsMap&) const = default;

 private:
  std::vector<Entry> entries_;
};

class AppSettings : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString CoordinateDisplayMode READ CoordinateDisplayModeText WRITE SetCoordinateDisplayModeText NOTIFY CoordinateDisplayModeChanged)
  Q_PROPERTY(QString GeoidModel READ GeoidModelText WRITE SetGeoidModelText NOTIFY GeoidModelChanged)
  Q_PROPERTY(QString Pos2JgdVersion READ Pos2JgdVersionText WRITE SetPos2JgdVersionText NOTIFY Pos2JgdVersionChanged)
  Q_PROPERTY(QString MapMode READ MapModeText WRITE SetMapModeText NOTIFY MapModeChanged)
  Q_PROPERTY(QString SimulationPresetId READ SimulationPresetIdText WRITE SetSimulationPresetIdText NOTIFY SimulationPresetIdChanged)
  Q_PROPERTY(QString MapSecondDatum READ MapSecondDatumText WRITE SetMapSecondDatumText NOTIFY MapSecondDatumChanged)
  Q_PROPERTY(QString MapSecondZone READ MapSecondZoneText WRITE SetMapSecondZoneText NOTIFY MapSecondZoneChanged)
  Q_PROPERTY(bool MapTrackingEnabled READ MapTrackingEnabled WRITE SetMapTrackingEnabled NOTIFY MapTrackingEnabledChanged)
  Q_PROPERTY(int MapStyleIndex READ MapStyleIndex WRITE SetMapStyleIndex NOTIFY MapStyleIndexChanged)
  Q_PROPERTY(int MapMaxItems READ MapMaxItems WRITE SetMapMaxItems NOTIFY MapMaxItemsChanged)
  Q_PROPERTY(int LatLonDecimals READ LatLonDecimals WRITE SetLatLonDecimals NOTIFY LatLonDecimalsChanged)
  Q_PROPERTY(int XyDecimals READ XyDecimals WRITE SetXyDecimals NOTIFY XyDecimalsChanged)
  Q_PROPERTY(int DefaultZone READ DefaultZone WRITE SetDefaultZone NOTIFY DefaultZoneChanged)
  Q_PROPERTY(bool WriteSidecar READ WriteSidecar WRITE SetWriteSidecar NOTIFY WriteSidecarChanged)
  // An empty text in QML stands for none.
  Q_PROPERTY(QString LastFolder READ LastFolderText WRITE SetLastFolderText NOTIFY LastFolderChanged)
  Q_PROPERTY(QString Theme READ ThemeText WRITE SetThemeText NOTIFY ThemeChanged)
  Q_PROPERTY(bool DxfXAxisNorth READ DxfXAxisNorth WRITE SetDxfXAxisNorth NOTIFY DxfXAxisNorthChanged)

 public:
  explicit AppSettings(QObject* parent = nullptr);

  const std::string& CoordinateDisplayMode() const { return coordinateDisplayMode_; }
  void SetCoordinateDisplayMode(const std::string& value);
  const std::string& GeoidModel() const { return geoidModel_; }
  void SetGeoidModel(const std::string& value);
  const std::string& Pos2JgdVersion() const { return pos2JgdVersion_; }
  // None stores an empty text.
  void SetPos2JgdVersion(const std::optional<std::string>& value);
  const std::string& MapMode() const { return mapMode_; }
  void SetMapMode(const std::string& value);
  const std::string& SimulationPresetId() const { return simulationPresetId_; }
  void SetSimulationPresetId(const std::string& value);
  const std::string& MapSecondDatum() const { return mapSecondDatum_; }
  void SetMapSecondDatum(const std::string& value);
  const std::string& MapSecondZone() const { return mapSecondZone_; }
  void SetMapSecondZone(const std::string& value);
  bool MapTrackingEnabled() const { return mapTrackingEnabled_; }
  void SetMapTrackingEnabled(bool value);
  std::int32_t MapStyleIndex() const { return mapStyleIndex_; }
  void SetMapStyleIndex(std::int32_t value);
  std::int32_t MapMaxItems() const { return mapMaxItems_; }
  void SetMapMaxItems(std::int32_t value);
  std::int32_t LatLonDecimals() const { return latLonDecimals_; }
  void SetLatLonDecimals(std::int32_t value);
  std::int32_t XyDecimals() const { return xyDecimals_; }
  void SetXyDecimals(std::int32_t value);
  std::int32_t DefaultZone() const { return defaultZone_; }
  void SetDefaultZone(std::int32_t value);
  bool WriteSidecar() const { return writeSidecar_; }
  void SetWriteSidecar(bool value);
  const std::optional<std::string>& LastFolder() const { return lastFolder_; }
  void SetLastFolder(const std::optional<std::string>& value);
  const std::string& Theme() const { return theme_; }
  void SetTheme(const std::string& value);
  bool DxfXAxisNorth() const { return dxfXAxisNorth_; }
  void SetDxfXAxisNorth(bool value);

  // A plain member: changing it announces nothing; the next save writes it.
  SidecarDefaultsMap OutputSidecarDefaults;

  // --- Derived (never stored) ---
  bool IsDms() const { return coordinateDisplayMode_ == "DMS"; }
  geodata::CoordinateDisplayMode Format() const {
    return IsDms() ? geodata::CoordinateDisplayMode::Dms : geodata::CoordinateDisplayMode::Decimal;
  }
  geodata::GeoidModel Geoid() const {
    return geoidModel_ == "2011" ? geodata::GeoidModel::Geoid2011 : geodata::GeoidModel::Geoid2024;
  }
  bool IsSimulationMode() const { return mapMode_ == "simulation"; }
  // The named datum (JGD2011 when none) with the parsed zone (geographic when
  // it does not parse); Tokyo with a UTM zone falls back to geographic.
  geodata::CoordRef MapSecondRef() const;
  // Stores both texts through their setters, then announces "MapSecondRef".
  void SetMapSecondRef(const geodata::CoordRef& ref);
  // The preset of SimulationPresetId, or "p13" when it names none.
  PresetCoordinate SimulationPreset() const;

  // Equal stored values (texts, numbers, truth values and the sidecar map).
  bool SameValues(const AppSettings& other) const;

 signals:
  void propertyChanging(const QString& name);
  void propertyChanged(const QString& name);
  void CoordinateDisplayModeChanged();
  void GeoidModelChanged();
  void Pos2JgdVersionChanged();
  void MapModeChanged();
  void SimulationPresetIdChanged();
  void MapSecondDatumChanged();
  void MapSecondZoneChanged();
  void MapTrackingEnabledChanged();
  void MapStyleIndexChanged();
  void MapMaxItemsChanged();
  void LatLonDecimalsChanged();
  void XyDecimalsChanged();
  void DefaultZoneChanged();
  void WriteSidecarChanged();
  void LastFolderChanged();
  void ThemeChanged();
  void DxfXAxisNorthChanged();

 private:
  QString CoordinateDisplayModeText() const;
  void SetCoordinateDisplayModeText(const QString& value);
  QString GeoidModelText() const;
  void SetGeoidModelText(const QString& value);
  QString Pos2JgdVersionText() const;
  void SetPos2JgdVersionText(const QString& value);
  QString MapModeText() const;
  void SetMapModeText(const QString& value);
  QString SimulationPresetIdText() const;
  void SetSimulationPresetIdText(const QString& value);
  QString MapSecondDatumText() const;
  void SetMapSecondDatumText(const QString& value);
  QString MapSecondZoneText() const;
  void SetMapSecondZoneText(const QString& value);
  QString LastFolderText() const;
  void SetLastFolderText(const QString& value);
  QString ThemeText() const;
  void SetThemeText(const QString& value);

  // The one change protocol of every observable property.
  template <typename T>
  void Change(T& field, const T& value, const char* name, void (AppSettings::*changed)());

  std::string coordinateDisplayMode_ = "DMS";
  std::string geoidModel_ = "2024";
  std::string pos2JgdVersion_;
  std::string mapMode_ = "conversion";
  std::string simulationPresetId_ = "p13";
  std::string mapSecondDatum_ = "jgd2011";
  std::string mapSecondZone_ = "geographic";
  bool mapTrackingEnabled_ = true;
  std::int32_t mapStyleIndex_ = 0;
  std::int32_t mapMaxItems_ = 512;
  std::int32_t latLonDecimals_ = 8;
  std::int32_t xyDecimals_ = 3;
  std::int32_t defaultZone_ = 12;
  bool writeSidecar_ = true;
  std::optional<std::string> lastFolder_;
  std::string theme_ = "Default";
  bool dxfXAxisNorth_ = true;
};

}  // namespace desktop
