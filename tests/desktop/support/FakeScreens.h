/*
 * The shell asks FakeScreens for its screens and owns what it gets, while the test reaches the
 * same objects through the raw pointers the factory keeps. The conversion, file conversion and map
 * fakes write to the factory's one log, so a test can check the order of calls across screens. In
 * the other direction, the test raises the conversion fake's events or calls the callbacks stored
 * in the fakes. The factory must outlive its screens, because they hold a reference to its log,
 * and the raw pointers are good only while the shell keeps the screens alive.
 */
#pragma once
// Recording stand-ins for the five screens: every call the shell makes is
// appended, in order, to one shared call log; the events and callbacks that
// the shell attaches can be raised from the test.

#include <QObject>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/info/InfoViewModel.h"
#include "desktop/map/MapRecords.h"
#include "desktop/shell/ScreenFactory.h"
#include "geodata/GeoFileFormat.h"

namespace desktop::testing {

using CallLog = std::vector<std::string>;

inline std::string RefsText(const std::vector<geodata::CoordRef>& refs) {
  std::string text;
  // The comma goes before each id except the first, so ids a and b give "a,b" and an empty list
  // gives an empty text.
  for (const geodata::CoordRef& ref : refs) text += (text.empty() ? "" : ",") + ref.Id();
  return text;
}

class FakeConversion : public IConversionScreen {
 public:
  explicit FakeConversion(CallLog& log) : log_(log) {}
  // The object is a member, so the pointer is valid only as long as the fake and the caller must
  // not delete it.
  QObject* ViewModel() override { return &object_; }
  void InitializeEngineAsync() override { log_.push_back("InitializeEngineAsync"); }
  bool IsReady() const override { return ready; }
  std::string Status() const override { return status_; }
  // Stored without a log entry, unlike the file conversion fake's SetStatus, so a status set here
  // must be checked through Status.
  void SetStatus(const std::string& text) override { status_ = text; }
  geodata::CoordRef InputRef() const override { return inputRef; }
  std::vector<geodata::CoordRef> CurrentOutputRefs() const override { return outputRefs; }
  // As the screen's command does: raises the request with its references.
  void OpenFileConversion() override {
    log_.push_back("OpenFileConversionCommand");
    // The log entry is written before the raise, so anything the handlers log comes after it.
    // Handlers receive the public fields as they are now, which lets a test change them first.
    fileConversionRequested_.Raise(inputRef, outputRefs);
  }
  void ApplyExternalPoint(const ExternalPoint& point) override {
    log_.push_back("ApplyExternalPoint");
    // The log holds only the call's name; the point itself is kept here for the test to inspect.
    externalPoints.push_back(point);
  }
  // The events are returned by reference, so the shell attaches to the same object that the test
  // later raises.
  Event<const MapDisplayRequest&>& MapUpdated() override { return mapUpdated_; }
  Event<const MapDisplayRequest&>& MapRequested() override { return mapRequested_; }
  Event<const geodata::CoordRef&, const std::vector<geodata::CoordRef>&>& FileConversionRequested() override {
    return fileConversionRequested_;
  }

  // InitializeEngineAsync does not change this; the test sets it when the engine should count as
  // ready.
  bool ready = false;
  std::vector<ExternalPoint> externalPoints;
  geodata::CoordRef inputRef{geodata::Datum::Jgd2011, geodata::Zone::Jp(9)};
  // The defaults cover both forms of reference, one built from a datum alone and one with a zone.
  std::vector<geodata::CoordRef> outputRefs{geodata::CoordRef(geodata::Datum::Jgd2024),
                                            geodata::CoordRef(geodata::Datum::Tokyo, geodata::Zone::Jp(9))};

 private:
  CallLog& log_;
  QObject object_;
  std::string status_;
  Event<const MapDisplayRequest&> mapUpdated_;
  Event<const MapDisplayRequest&> mapRequested_;
  Event<const geodata::CoordRef&, const std::vector<geodata::CoordRef>&> fileConversionRequested_;
};

class FakeFileConversion : public IFileConversionScreen {
 public:
  FakeFileConversion(CallLog& log, bool declaredRef) : log_(log), declaredRef_(declaredRef) {}
  QObject* ViewModel() override { return &object_; }
  bool HasDeclaredRef() const override { return declaredRef_; }
  void ShowInputRefInUi(const geodata::CoordRef& ref) override { log_.push_back("ShowInputRefInUi(" + ref.Id() + ")"); }
  void SyncOutputRefs(const std::vector<geodata::CoordRef>& refs) override {
    log_.push_back("SyncOutputRefs(" + RefsText(refs) + ")");
  }
  std::string Status() const override { return status_; }
  void SetStatus(const std::string& text) override {
    log_.push_back("FileStatus(" + text + ")");
    status_ = text;
  }
  void SetShowOnMap(std::function<void(std::shared_ptr<const ConversionMapData>)> callback) override {
    // Not logged. It is empty until the shell sets it, and calling an empty std::function throws.
    showOnMap = std::move(callback);
  }

  void SetDxfXAxisNorth(bool value) override {
    log_.push_back(std::string("DxfXAxisNorth=") + (value ? "true" : "false"));
  }
  void LoadFile(const std::string& path) override { log_.push_back("LoadFile(" + path + ")"); }
  void SetDraft(const std::string& datum, const std::string& system, std::optional<int> zone) override {
    log_.push_back("DraftDatum=" + datum);
    log_.push_back("DraftSystem=" + system);
    // A missing zone leaves no entry: without one the call logs two lines, and with zone 9 it logs
    // a third, "DraftZone=9".
    if (zone) log_.push_back("DraftZone=" + std::to_string(*zone));
  }
  void SetDraftVariant(const std::string& variant) override { log_.push_back("DraftVariant=" + variant); }
  void ApplyDraft() override { log_.push_back("ApplyDraft"); }
  std::shared_future<void> Convert() override {
    log_.push_back("Convert");
    // The call is logged first, then fails at once in the caller. To fail later instead, a test
    // puts a future holding an exception in converted.
    if (convertFails) throw std::runtime_error("変換できません");
    // A default shared_future has no shared state and must not be waited on, so a test whose code
    // waits for the result has to assign one first.
    return converted;
  }
  void ShowResultOnMap() override { log_.push_back("ShowResultOnMap"); }
  bool HasInput() const override { return hasInput; }
  void SelectOutputFormat(geodata::GeoFileFormat format) override {
    log_.push_back("SelectOutputFormat(" + std::string(geodata::GeoFileFormatInfo::RawValue(format)) + ")");
  }
  std::pair<std::shared_ptr<const ConversionMapData>, std::optional<std::string>> MapDataWithOutput(
      const std::string& outputPath) const override {
    // A const method can still log, because log_ is a reference and constness does not reach the
    // vector behind it.
    log_.push_back("MapDataWithOutput(" + outputPath + ")");
    return {mapData, mapDataMessage};
  }
  void OpenAdditionalInfo() override { log_.push_back("OpenAdditionalInfo"); }

  std::function<void(std::shared_ptr<const ConversionMapData>)> showOnMap;
  // What HasInput and MapDataWithOutput answer.
  bool hasInput = true;
  // By default the answer is an empty but non-null data object with no message; a test replaces
  // either to play another outcome.
  std::shared_ptr<const ConversionMapData> mapData = std::make_shared<ConversionMapData>();
  std::optional<std::string> mapDataMessage;
  // What Convert returns; Convert throws when convertFails.
  std::shared_future<void> converted;
  bool convertFails = false;

 private:
  CallLog& log_;
  bool declaredRef_;
  QObject object_;
  std::string status_;
};

class FakeMap : public IMapScreen {
 public:
  explicit FakeMap(CallLog& log) : log_(log) {}
  QObject* ViewModel() override { return &object_; }
  void ShowConversionLocation(const MapDisplayRequest& request) override {
    log_.push_back("ShowConversionLocation");
    // Only the latest request is kept, while the log shows how many there were.
    lastRequest = request;
  }
  void ShowFileConversion(std::shared_ptr<const ConversionMapData> data) override {
    log_.push_back("ShowFileConversion");
    lastData = std::move(data);
  }
  void ShowMessage(const std::string& text, bool error) override {
    // The flag becomes part of the entry: text "x" as an error gives "ShowMessage(x, true)".
    log_.push_back("ShowMessage(" + text + (error ? ", true)" : ", false)"));
  }
  void SetOpenFileConversion(std::function<void()> callback) override { openFileConversion = std::move(callback); }
  void SetInspectAt(std::function<void(double, double)> callback) override { inspectAt = std::move(callback); }
  void ShowTovc(TovcDisplay display, OverlayBuilder builder) override {
    log_.push_back("ShowTovc");
    tovc = std::move(display);
    tovcBuilder = std::move(builder);
  }
  std::int32_t MaxItems() const override { return maxItems; }

  // The builder's overlay at that arrow scale.
  MapOverlay Overlay(double arrowScale = 1) const { return tovcBuilder(arrowScale); }

  // Has no value until ShowTovc is called, so a test can tell whether a display ever arrived.
  std::optional<TovcDisplay> tovc;
  // Set by ShowTovc, which must therefore come before a call to Overlay.
  OverlayBuilder tovcBuilder;
  std::int32_t maxItems = 512;
  std::optional<MapDisplayRequest> lastRequest;
  std::shared_ptr<const ConversionMapData> lastData;
  std::function<void()> openFileConversion;
  std::function<void(double, double)> inspectAt;

 private:
  CallLog& log_;
  QObject object_;
};

class FakeInfo : public IInfoScreen {
 public:
  QObject* ViewModel() override { return &object_; }
  // This fake takes no log, so reading the groups leaves no trace. The test fills the vector
  // through the factory's info pointer.
  const std::vector<std::unique_ptr<HeatmapGroup>>& HeatmapGroups() const override { return groups; }

  std::vector<std::unique_ptr<HeatmapGroup>> groups;

 private:
  QObject object_;
};

class FakeSettings : public ISettingsScreen {
 public:
  QObject* ViewModel() override { return &object_; }

 private:
  QObject object_;
};

// Makes the fakes and keeps a pointer to each (the shell owns them).
class FakeScreens : public Screens {
 public:
  // The flag is given here because the file conversion screen takes it at construction, before the
  // test has a pointer to that screen.
  explicit FakeScreens(bool declaredRef = false) : declaredRef_(declaredRef) {}

  std::unique_ptr<IConversionScreen> MakeConversion(AppSettings&) override {
    auto made = std::make_unique<FakeConversion>(log);
    // The pointer is taken before the return moves ownership out; the object stays at the same
    // address. A second call would make the pointer name the newer screen.
    conversion = made.get();
    return made;
  }
  std::unique_ptr<IFileConversionScreen> MakeFileConversion(AppSettings&, engine::ICoordinateTransformer&) override {
    auto made = std::make_unique<FakeFileConversion>(log, declaredRef_);
    fileConversion = made.get();
    return made;
  }
  std::unique_ptr<IMapScreen> MakeMap(AppSettings&) override {
    auto made = std::make_unique<FakeMap>(log);
    map = made.get();
    return made;
  }
  std::unique_ptr<IInfoScreen> MakeInfo() override {
    auto made = std::make_unique<FakeInfo>();
    info = made.get();
    return made;
  }
  // No pointer is kept, since this fake has nothing for a test to read or set.
  std::unique_ptr<ISettingsScreen> MakeSettings(AppSettings&) override { return std::make_unique<FakeSettings>(); }

  CallLog log;
  // These pointers are null until the shell has called the matching Make method.
  FakeConversion* conversion = nullptr;
  FakeFileConversion* fileConversion = nullptr;
  FakeMap* map = nullptr;
  FakeInfo* info = nullptr;

 private:
  bool declaredRef_;
};

}  // namespace desktop::testing
