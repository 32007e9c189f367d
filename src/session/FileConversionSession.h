#pragma once
// The conversion of one input file: the user's choices, loading the file with
// its CRS sidecar and the user's additional information, the information
// sheet of what the file does not say about itself, the draft of that
// information and its sidecar, the CSV coordinate columns, the target
// reference and the previews, and the run that converts the file and
// commits its outputs. Every decision taken while loading or converting
// becomes a line of the session's log.
//
// One thread uses a session at a time; only CancelRequested may be set from
// another thread. Loading sets the per-thread read options of FormatSettings
// on the calling thread right before the reader runs, so sessions on several
// threads load at once without seeing each other's options.
//
// LoadFile leaves ErrorMessage as it was (it clears only the results of a
// run); a caller that reuses a session for another file clears it first.

#include <atomic>
#include <chrono>
#include <map>
#include <tuple>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/ICoordinateTransformer.h"
#include "engine/Pos2JgdChooser.h"
#include "formats/CsvFormat.h"
#include "formats/InPlaceRewrite.h"
#include "geodata/AdditionalInfoDraft.h"
#include "geodata/ConversionResult.h"
#include "geodata/CoordRef.h"
#include "geodata/CrsSidecar.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFeature.h"
#include "geodata/GeoFileFormat.h"
#include "geodata/Helmert2D.h"
#include "session/IOutputSidecarDefaultsStore.h"
#include "support/FileSystem.h"
#include "support/TextEncodings.h"

namespace session {

// North and east columns the session assigned itself, whether they came from
// x/y headers, and which axis was taken as north at that moment.
struct AutoColumnsInfo {
  std::string North;
  std::string East;
  bool ByXY = false;
  bool XIsNorth = false;
  bool operator==(const AutoColumnsInfo&) const = default;
};

// The columns of a CSV that this program wrote in append mode.
struct OutputColumns {
  std::string North;
  std::string East;
  std::optional<std::string> Height;
  std::optional<std::string> ZoneColumn;  // only for an auto zone
  bool operator==(const OutputColumns&) const = default;
};

// A reference of OutputRefs with its position there.
using IndexedRef = std::pair<std::int32_t, geodata::CoordRef>;

class FileConversionSession {
 public:
  // The session holds the transformer and the store (none: defaults are
  // neither loaded nor saved); both must outlive it.
  explicit FileConversionSession(engine::ICoordinateTransformer& transformer,
                                 IOutputSidecarDefaultsStore* defaultsStore = nullptr);
  FileConversionSession(const FileConversionSession&) = delete;
  FileConversionSession& operator=(const FileConversionSession&) = delete;

  // ---- Input ------------------------------------------------------------
  std::optional<std::string> InputFilePath;
  std::string InputFileName;
  std::optional<geodata::GeoFileFormat> InputFormat;  // present once loaded
  geodata::GeoFeatureSet InputFeatures;               // its Sidecar is the combined sidecar
  std::string InputEncodingLabel;
  bool InputHasHeight = true;
  std::optional<geodata::CrsSidecar> FileSidecar;
  std::optional<std::string> InputSidecarPath;
  // A sidecar found beside the input at the last load whose content could
  // not be read; the load went on without it and LoadWarnings says why.
  std::optional<std::string> UnreadableSidecarPath;
  geodata::AdditionalInfoDraft Draft;
  std::optional<std::string> SavedSidecarPath;
  std::optional<geodata::CoordRef> FileDeclaredRef;
  std::optional<geodata::CoordRef> DeclaredInputRef;
  geodata::CoordRef UserInputRef{geodata::Datum::Wgs84, geodata::Zone::Geographic};
  std::vector<std::string> LoadWarnings;
  std::optional<geodata::Helmert2D> Helmert;
  std::vector<geodata::Helmert2D::Pair> KnownPointPairs;
  bool FgdReadAll = false;
  bool DxfXAxisNorth = true;
  bool DxfAxisAsRead = true;

  // ---- CSV choices ---------------------------------------------------------
  formats::CsvColumns Columns;
  std::optional<AutoColumnsInfo> AutoColumns;
  // Set by a caller that changes Columns.North or Columns.East itself.
  bool ColumnsChangedByUser = false;
  std::vector<std::string> ColumnWarnings;
  std::optional<std::string> MeshColumnCandidate;

  // ---- Output choices ---------------------------------------------------
  geodata::GeoFileFormat OutputFormat = geodata::GeoFileFormat::Csv;
  std::optional<std::string> OutputFolder;
  std::string OutputFileName;
  geodata::CoordRef MainOutputRef{geodata::Datum::Jgd2024B, geodata::Zone::Geographic};
  std::vector<geodata::CoordRef> AdditionalOutputRefs;
  std::int32_t TargetRefIndex = 0;
  geodata::CsvWriteMode CsvWriteMode = geodata::CsvWriteMode::Append;
  geodata::OutputEncodingChoice OutputEncodingChoice = geodata::OutputEncodingChoice::SameAsInput;
  std::int32_t OutputMeshLevel = 0;
  bool WritesSidecar = true;
  bool Overwrite = true;
  std::string SurveyDate;
  std::string HeightRev;
  std::string SidecarNote;
  std::string Pos2JgdSetting;  // an explicitly chosen POS2JGD version, empty for none
  geodata::GeoidModel Wgs84GeoidModel = geodata::GeoidModel::Geoid2024;

  // ---- Run state and results ----------------------------------------------
  bool IsConverting = false;
  std::atomic<bool> CancelRequested{false};
  bool ConversionCompleted = false;
  std::optional<std::string> ErrorMessage;
  bool ErrorOpensAdditionalInfo = false;
  std::vector<std::string> Warnings;
  std::optional<geodata::ConversionResultSet> LastResults;
  std::string TotalCcqDisplay;
  // Heights the last run could not give: input heights dropped for want of
  // a geoid height, and heights the output's writer left blank.
  std::int64_t DroppedHeightCount = 0;
  std::optional<engine::Pos2JgdChoice> Pos2JgdChoice;
  std::function<void(double)> Progress;
  std::optional<std::string> OutputFilePath;
  std::optional<std::string> CcqFilePath;
  std::optional<std::string> SidecarFilePath;
  std::vector<std::string> LogMessages;

  engine::ICoordinateTransformer& Transformer() const { return transformer_; }
  bool IsLoading() const { return isLoading_; }

  // Appends "[HH:mm:ss] " (local time) and the message to LogMessages.
  void AddLog(const std::string& message);

  // The disk layer through which the outputs are committed and the sidecar
  // is saved (the process's current one unless a test gives another); it
  // must outlive the session.
  void SetFileSystem(support::FileSystem& fileSystem) { fileSystem_ = &fileSystem; }

  // ---- Converting -------------------------------------------------------------
  // Checks that the loaded input may be converted, converts and writes.
  // False with ErrorMessage set when a check or the writing failed; a
  // cancelled run is true with ConversionCompleted false. Neither
  // ErrorMessage nor ErrorOpensAdditionalInfo is cleared here.
  bool ConvertFile();
  // Why a loaded CSV input cannot be converted yet, or none.
  std::optional<std::string> InputReadinessError() const;
  // The point lies more than 250 km east or west of the zone's central
  // meridian; false for geographic and auto zones.
  static bool IsFarFromZone(const geodata::CoordRef& reference, double latitude, double longitude);
  // Position of the header text in the header row, or none.
  static std::optional<std::int32_t> IndexOrNull(const std::vector<std::string>& headers,
                                                 const std::string& text);
  // The sidecar written beside the output; saves the sidecar defaults of
  // the output format.
  geodata::CrsSidecar MakeOutputSidecar(const geodata::ConversionResultSet& results,
                                        const geodata::FileWriteOptions& options);

  // ---- Loading ------------------------------------------------------------
  // keepSettings with the path loaded last is a reload that keeps the user's
  // choices. Unknown formats, reader failures and I/O or access-denied
  // errors set ErrorMessage and one "❌ " log line; other errors propagate.
  void LoadFile(const std::string& path, bool keepSettings);
  // Reloads a DXF input so that it is read with the new X direction.
  void DxfXAxisChanged();

  // The draft laid over the file's sidecar (the user's values win).
  std::optional<geodata::CrsSidecar> CombinedSidecar() const;
  void RefreshEffectiveSidecar();
  geodata::CoordRef EffectiveInputRef() const;
  std::vector<geodata::CoordRef> OutputRefs() const;
  std::vector<geodata::CoordRef> WrittenOutputRefs() const;
  // Raises the chooser's std::invalid_argument unchanged.
  std::optional<engine::Pos2JgdChoice> ResolvePos2JgdForConversion() const;
  // The remembered WritesSidecar, false when none.
  bool LoadOutputSidecarDefaults();
  void SaveOutputSidecarDefaults();
  void UpdateOutputFileName(const std::optional<std::string>& inputPath = std::nullopt);

  // ---- Derived properties -------------------------------------------------
  std::int32_t PointCount() const {
    return static_cast<std::int32_t>(InputFeatures.Features.size());
  }
  bool InputHasLines() const;
  std::optional<geodata::GeoidModel> InputGeoidModel() const;
  bool NeedsAlignment() const;
  bool XIsNorth() const;
  bool EmbedsCcq() const;
  bool NeedsCcqSidecar() const { return !EmbedsCcq(); }
  std::string CcqFileName() const;
  bool RequiresSingleTargetRef() const;

  static bool SameCrsIgnoringVariant(const geodata::CoordRef& a, const geodata::CoordRef& b);
  // Four decimals, "+" in front of 0 and above: "+1.5000", "-1.2500".
  static std::string FormatSigned4(double value);

  // ---- Information sheet --------------------------------------------------
  bool NeedsCRSInfo(geodata::GeoFileFormat format) const;
  bool InputCRSIsUnset() const;
  std::optional<std::string> DerivedEpoch() const;
  std::vector<geodata::SidecarStatusRow> InputSidecarStatus() const;
  std::vector<geodata::AdditionalInfoItem> InfoSheetItems() const;
  std::vector<geodata::AdditionalInfoItem> MissingInfoItems() const;
  std::set<geodata::AdditionalInfoItem> RequiredInfoItems() const;
  std::int32_t UnfilledInfoCount() const;

  // ---- Draft ----------------------------------------------------------------
  void ApplyDraft();
  // Tries the input's folder, OutputFolder and the extra folder in turn. An
  // existing sidecar of that name is kept as name + ".bak" (".bak2", ... when
  // taken) before it is replaced.
  void SaveDraftAsSidecar(const std::optional<std::string>& extraFolder = std::nullopt);

  // ---- Output sidecar --------------------------------------------------------
  std::vector<geodata::SidecarStatusRow> OutputSidecarPreview() const;

  // ---- Columns ----------------------------------------------------------------
  static std::optional<OutputColumns> OutputColumnsFor(
      const std::optional<geodata::CoordRef>& reference, const std::vector<std::string>& headers);
  void ApplyOutputColumns();
  std::optional<std::string> MixedZoneError() const;
  void ApplyAxisOrderToColumns();
  void SwapLatLonColumns();
  void ReorientAutoXYColumns(bool forced);
  std::optional<std::string> AutoColumnNote() const;
  std::string NorthColumnLabel() const;
  std::string EastColumnLabel() const;
  void RunColumnCheck();
  std::optional<std::string> CsvColumnsMissingError() const;

  // ---- Target reference -------------------------------------------------------
  std::vector<IndexedRef> ProjectedOutputRefs() const;
  std::vector<IndexedRef> TargetRefCandidates() const;
  void NormalizeTargetRefIndex();

  // ---- Previews ------------------------------------------------------------------
  bool PreviewUsesSourceFields() const;
  std::vector<std::string> PreviewHeaders() const;
  std::vector<std::vector<std::string>> PreviewRows() const;
  geodata::GeoFeatureSet InputFeatureSetForMap() const;

 private:
  // The working state of one run.
  struct Run {
    geodata::CoordRef InputRef{geodata::Datum::Wgs84, geodata::Zone::Geographic};
    std::vector<geodata::CoordRef> OutputRefs;
    std::vector<geodata::CoordRef> WrittenRefs;
    geodata::GeoidModel InputGeoid = geodata::GeoidModel::Geoid2024;
    bool InputIsOrthometric = false;
    double HeightOffset = 0;
    std::int64_t GeoidMissCount = 0;
    std::vector<std::int64_t> FarCounts;
    // (written reference index, note, not excluded) -> count: the map's order
    // is the order of the warnings.
    std::map<std::tuple<std::size_t, std::string, bool>, std::int64_t> GapCounts;
    std::int64_t Vertices = 0;
    std::int64_t FailedVertices = 0;
    std::int64_t FailedFeatures = 0;
    // Vertices that a grid step needed to move and could not (no corner with data).
    std::int64_t UncorrectedVertices = 0;
    geodata::Ccq Total{0, 0};
    std::chrono::steady_clock::time_point LastCheck;
  };
  // The WGS84 state of one vertex.
  struct Wgs84State {
    double Latitude = 0;
    double Longitude = 0;
    std::optional<double> Height;
    std::optional<double> Geoid;
  };
  // How the output bytes were made.
  struct OutputBytes {
    support::Bytes Data;
    bool ByWriter = true;
  };

  void PerformConversion(const std::string& outputFolder);
  // Progress and the cancel flag, at most once per 0.05 s; true when the
  // run is to stop.
  bool CancelAt(Run& run, std::size_t i, std::size_t n);
  geodata::ConvertedPoint ConvertVertex(Run& run, const geodata::GeoPointRecord& point,
                                        const std::vector<geodata::CoordRef>* references);
  std::optional<geodata::CoordinateValue> Out(const Wgs84State& state,
                                              const geodata::CoordRef& reference);
  static std::optional<double> Ellipsoidal(std::optional<double> height,
                                           std::optional<double> geoidHeight);
  std::optional<std::vector<formats::ConvertedPlanePoint>> ConvertPlane(
      Run& run, const std::vector<formats::PlanePoint>& points, const geodata::CoordRef& target);
  // The in-place rewrite or the copy, or none when the writer is to be used;
  // cancelled is set when a rewrite was cancelled.
  std::optional<support::Bytes> RewriteOrCopy(Run& run, bool axisSwapped, bool& cancelled, bool& rewritten);
  std::optional<support::Bytes> ReadInputAgain();
  void WriteOutputs(Run& run, const std::string& outputFolder, const geodata::ConversionResultSet& results,
                    const geodata::FileWriteOptions& options, const support::Bytes& bytes, bool byWriter);
  void RemoveOldSidecar(const std::string& outputFolder);
  // The output paths must not name the input or the sidecar that was read.
  void RefuseOverwritingInput(const std::vector<std::string>& targets) const;

  struct DetectedColumns {
    std::string North;
    std::string East;
    std::string Height;
  };

  void LoadFileCore(const std::string& path, bool keepSettings);
  void LogReaderNotes(geodata::GeoFileFormat format,
                      const std::optional<geodata::CrsSidecar>& combined);
  void LogSidecarNotes(geodata::GeoFileFormat format,
                       const std::optional<geodata::CrsSidecar>& combined);
  void AssignCsvColumns(bool reload, const std::string& north, const std::string& east,
                        const std::string& height, const std::string& name,
                        const std::string& mesh);
  bool IsCsvLoaded() const { return InputFormat == geodata::GeoFileFormat::Csv; }
  bool IsWgs84FixedInput() const;
  // Writes the bytes to the path, keeping an existing file as a backup first;
  // returns the backup's path.
  std::optional<std::string> WriteSidecarKeepingOld(const std::string& path,
                                                    const support::Bytes& bytes);

  engine::ICoordinateTransformer& transformer_;
  IOutputSidecarDefaultsStore* defaultsStore_;
  // None: the process's current layer.
  support::FileSystem* fileSystem_ = nullptr;
  support::FileSystem& Files() const {
    return fileSystem_ != nullptr ? *fileSystem_ : support::CurrentFileSystem();
  }
  bool isLoading_ = false;
  std::optional<support::TextEncoding> sidecarEncoding_;
  std::optional<DetectedColumns> autoDetectedColumns_;
  std::optional<std::pair<std::string, std::string>> appliedOutputColumns_;
  std::optional<std::string> mixedZoneError_;
  std::string mixedZoneColumn_;
  // Column checks run so far: ApplyDraft checks again unless one ran inside it.
  std::uint64_t columnChecks_ = 0;
};

}  // namespace session
