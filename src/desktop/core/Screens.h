#pragma once
// What the shell needs of each screen. The shell reaches the screens only
// through these interfaces (and makes them through its ScreenFactory.h), so
// tests put recording fakes in their place and each screen grows behind its
// interface without touching the shell. ViewModel() is the object the
// screen's view binds to (its data context). Screens live on the UI thread.
//
// Qt stays out of this header: the screens' objects are only named.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/core/Event.h"
#include "desktop/core/HeatmapItem.h"
#include "desktop/core/MapTypes.h"
#include "geodata/CoordRef.h"

class QObject;

namespace geodata {
enum class GeoFileFormat : std::int32_t;
}

namespace desktop {

class HeatmapGroup;

// A point handed over from the command line.
struct ExternalPoint {
  geodata::CoordRef InputRef;
  // Empty: the selected target and the additional rows stay as they are.
  std::vector<geodata::CoordRef> Targets;
  bool HasHeight = false;
  double Height = 0;
  bool Ellipsoidal = false;
  // In the order of the input reference.
  double First = 0;
  double Second = 0;
};

class IConversionScreen {
 public:
  virtual ~IConversionScreen() = default;
  virtual QObject* ViewModel() = 0;

  // Runs the engine's start-up on a worker; readiness and the status line
  // follow on the UI thread.
  virtual void InitializeEngineAsync() = 0;
  virtual bool IsReady() const = 0;
  virtual std::string Status() const = 0;
  virtual void SetStatus(const std::string& text) = 0;
  // Row 1's reference, and the output references: row 2, then the
  // additional rows by row number.
  virtual geodata::CoordRef InputRef() const = 0;
  virtual std::vector<geodata::CoordRef> CurrentOutputRefs() const = 0;
  // The screen's command that asks for the file conversion window.
  virtual void OpenFileConversion() = 0;
  // Takes a point handed over from the command line as its input.
  virtual void ApplyExternalPoint(const ExternalPoint& point) = 0;

  // After every conversion.
  virtual Event<const MapDisplayRequest&>& MapUpdated() = 0;
  // When the user asks to see the point on the map.
  virtual Event<const MapDisplayRequest&>& MapRequested() = 0;
  // The input reference and the output references.
  virtual Event<const geodata::CoordRef&, const std::vector<geodata::CoordRef>&>& FileConversionRequested() = 0;
};

class IFileConversionScreen {
 public:
  virtual ~IFileConversionScreen() = default;
  virtual QObject* ViewModel() = 0;

  // The loaded input declares its own reference.
  virtual bool HasDeclaredRef() const = 0;
  // Puts the reference into the input-reference controls without their
  // change handling.
  virtual void ShowInputRefInUi(const geodata::CoordRef& ref) = 0;
  // Replaces the output references and selects the first.
  virtual void SyncOutputRefs(const std::vector<geodata::CoordRef>& refs) = 0;
  virtual std::string Status() const = 0;
  virtual void SetStatus(const std::string& text) = 0;
  // Called by the screen to show its data on the map.
  virtual void SetShowOnMap(std::function<void(std::shared_ptr<const ConversionMapData>)> callback) = 0;

  // The steps of an unattended conversion: the DXF axis, the input file,
  // the added-information draft and its application, the conversion
  // (complete when it has ended) and its result on the map.
  virtual void SetDxfXAxisNorth(bool value) = 0;
  virtual void LoadFile(const std::string& path) = 0;
  // Without a zone the draft's zone stays as it is.
  virtual void SetDraft(const std::string& datum, const std::string& system, std::optional<int> zone) = 0;
  virtual void ApplyDraft() = 0;
  virtual std::shared_future<void> Convert() = 0;
  virtual void ShowResultOnMap() = 0;

  // What a handed-over file result fills in: whether an input is loaded,
  // the output format, the JGD2024 variant of the draft, the map data of the
  // input with a written output (and a message when the output could not be
  // used), and the view's missing-information editor (nothing when the view
  // has not asked for it).
  virtual bool HasInput() const = 0;
  virtual void SelectOutputFormat(geodata::GeoFileFormat format) = 0;
  virtual void SetDraftVariant(const std::string& variant) = 0;
  virtual std::pair<std::shared_ptr<const ConversionMapData>, std::optional<std::string>> MapDataWithOutput(
      const std::string& outputPath) const = 0;
  virtual void OpenAdditionalInfo() = 0;
};

class IMapScreen {
 public:
  virtual ~IMapScreen() = default;
  virtual QObject* ViewModel() = 0;

  // Ignored without a position.
  virtual void ShowConversionLocation(const MapDisplayRequest& request) = 0;
  // Ignored when the data holds no records.
  virtual void ShowFileConversion(std::shared_ptr<const ConversionMapData> data) = 0;
  // Red for 5 s with the error flag, else 3 s; the newest message wins.
  virtual void ShowMessage(const std::string& text, bool error) = 0;
  // The map's request to open the file conversion window.
  virtual void SetOpenFileConversion(std::function<void()> callback) = 0;
  // The map's "この地点を調べる" at a latitude and longitude.
  virtual void SetInspectAt(std::function<void(double, double)> callback) = 0;
  // Replaces the command-result display; the builder is kept for later
  // arrow scales.
  virtual void ShowTovc(TovcDisplay display, OverlayBuilder builder) = 0;
  // The feature cap of the map's overlays.
  virtual std::int32_t MaxItems() const = 0;
};

class IInfoScreen {
 public:
  virtual ~IInfoScreen() = default;
  virtual QObject* ViewModel() = 0;
  // The heat-map groups in display order.
  virtual const std::vector<std::unique_ptr<HeatmapGroup>>& HeatmapGroups() const = 0;
};

class ISettingsScreen {
 public:
  virtual ~ISettingsScreen() = default;
  virtual QObject* ViewModel() = 0;
};

}  // namespace desktop
