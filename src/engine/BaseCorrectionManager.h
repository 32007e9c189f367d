#pragma once
// The mesh correction steps TKY2JGD and PatchJGD, one configured step each
// over GSI's published parameter grids: shifts (dB″, dL″) at the corners of
// the third-level mesh (30″ × 45″, JIS X 0410). The forward step adds the
// shift interpolated bilinearly from the four corners of the point's cell
// (CornerInterpolation.h); a layered step, PatchJGD, holds one layer per
// earthquake event and applies the events of the starting cell in turn
// (PatchJgdEvents.h). The reverse step solves for the point whose forward
// image is the given one, to 0.1 mm (CorrectionInverse.h). A moved point
// keeps its ellipsoidal height: the orthometric height is re-expressed on
// the step's geoid model at the new position. Positions outside the grid
// are valid and simply find no shift; the accuracy is that of GSI's grids,
// which the interpolation reproduces exactly at the corners.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/EnginePoint.h"
#include "engine/MeshCorrection.h"
#include "engine/PackDataSet.h"
#include "engine/PatchJgdEvents.h"
#include "engine/ThreadLastCell.h"

namespace engine {

namespace testing {
// Returns every correction manager and both geoid models to unloaded and
// forgets their last cells and remembered event cells. The programs never
// call it.
void ResetCorrectionGridsForTests();
}  // namespace testing

// A correction parameter row: only the type argument of a manager; values
// reach the engine through the data provider, never as rows.
struct ICorrectionModel {
  std::string MeshCode;
};

// What a step does while its data set is not loaded.
enum class WhenUnloaded {
  PassThrough,  // the point unchanged, heights included, nothing recorded
  Raise,        // std::logic_error "Uninitialized"
};

// What sets one mesh correction step apart from the others.
struct MeshStepConfig {
  const char* DataSetName;  // the provider's name of the grid, "TKY2JGD.db"
  const char* ClassName;    // the name in log lines, "TokyoManager"
  GeoidModel Geoid;         // the geoid the step re-expresses heights on
  bool Layered;             // one layer per earthquake event, applied in turn
  WhenUnloaded Unloaded;
};

// The three mesh steps.
inline constexpr MeshStepConfig kTky2jgdStep{
    .DataSetName = "TKY2JGD.db",
    .ClassName = "TokyoManager",
    .Geoid = GeoidModel::Geoid2011,
    .Layered = false,
    .Unloaded = WhenUnloaded::Raise,
};
inline constexpr MeshStepConfig kPatchJgd2011Step{
    .DataSetName = "jgdMerge2011.db",
    .ClassName = "Jgd2011Manager",
    .Geoid = GeoidModel::Geoid2011,
    .Layered = true,
    .Unloaded = WhenUnloaded::PassThrough,
};
inline constexpr MeshStepConfig kPatchJgd2024Step{
    .DataSetName = "jgdMerge2024.db",
    .ClassName = "Jgd2024BManager",
    .Geoid = GeoidModel::Geoid2024,
    .Layered = true,
    .Unloaded = WhenUnloaded::Raise,
};

// One configured mesh correction step: its data set, loaded once; the
// four-corner query with this thread's last cell; the event numbers of a
// cell; the bilinear correction; and the forward and reverse steps.
class CorrectionManagerCore {
 public:
  explicit CorrectionManagerCore(const MeshStepConfig& config);
  CorrectionManagerCore(const CorrectionManagerCore&) = delete;
  CorrectionManagerCore& operator=(const CorrectionManagerCore&) = delete;
  virtual ~CorrectionManagerCore();

  // The data-set name ("TKY2JGD.db", ...).
  std::string DbFileName() const { return config_.DataSetName; }
  // The class name used in log lines ("TokyoManager", ...).
  std::string ClassName() const { return config_.ClassName; }

  // The total correction (dLat, dLon) in degrees to add at the position: one
  // bilinear correction, or for a layered step the cumulative correction
  // over the events of the position's cell. Virtual only so that tests can
  // drive the reverse step with made-up corrections.
  virtual std::pair<double, double> GetTotalCorrection(double latitude, double longitude);

  // The point moved by the total correction, heights re-expressed on the
  // step's geoid model. Unloaded: as the configuration says.
  EnginePoint Forward(const EnginePoint& point);
  // The point whose Forward is the given one (CorrectionInverse.h).
  // Unloaded: as the configuration says.
  EnginePoint Reverse(const EnginePoint& point);

  // True when loaded: at once when already loaded or when the provider has
  // the data set. Otherwise the per-file fallback, which always fails and
  // logs why; false, and the manager stays unloaded. Never raises.
  bool Initialize() { return dataSet_.Initialize(); }

  // Loads the provider's data set of DbFileName; false when it has none.
  // Failures of the provider propagate.
  bool TryInitializeFromProvider() { return dataSet_.TryLoadFromProvider(); }

  bool IsLoaded() const { return dataSet_.IsLoaded(); }

  // (dLat, dLon) in degrees at the position, from the layer of the event
  // number (none: the single layer); (0, 0) when no corner of its cell has
  // data. Adds the count of corners with data to this thread's corner step
  // record. Never raises.
  std::pair<double, double> CalculateBilinearCorrection(std::optional<std::int32_t> yearNo,
                                                        double latitude, double longitude);

  // The four corners of the cell `code`, none when not loaded or when no
  // corner has data. The last cell asked for is kept, also when it had none.
  std::optional<FourCornerCorrections> GetFourCornerCorrections(std::string_view code,
                                                                std::optional<std::int32_t> yearNo);

  // The shift at one corner code, in seconds of arc; none when not loaded or
  // without a value there.
  std::optional<MeshCorrection> QueryProvider(std::string_view code,
                                              std::optional<std::int32_t> yearNo) const;

  // Ascending event numbers of the layers holding any corner of the cell;
  // none when not loaded.
  std::optional<std::vector<std::int32_t>> YearNosFromProvider(std::string_view code) const;

  // The ascending event numbers of the cell, remembered for the last cell
  // asked for; empty when not loaded.
  std::vector<std::int32_t> GetYearNosForMesh(std::string_view code) {
    return years_.Get(*this, code).YearNos;
  }
  YearsCellMemory& Years() { return years_; }

  // This thread's cached last cell of this manager, none before its first
  // query (or since a test reset).
  std::optional<LastCorrCell> LastCell() const;

 private:
  friend void testing::ResetCorrectionGridsForTests();
  void ResetForTests();

  const MeshStepConfig config_;
  PackDataSet<PackedDataSource::MeshSource> dataSet_;
  ThreadLastCell<LastCorrCell> lastCell_;
  YearsCellMemory years_;
};

template <class T>
  requires std::derived_from<T, ICorrectionModel>
class BaseCorrectionManager : public CorrectionManagerCore {
 public:
  using CorrectionManagerCore::CorrectionManagerCore;

  // The row query of the older per-file path; it finds nothing in this system.
  std::optional<T> QueryCorrection(std::string_view, std::optional<std::int32_t>) const {
    return std::nullopt;
  }
};

// The static face of one configured step: TokyoJGDCorrection,
// JGD2011Correction and JGD2024BCorrection add only their step names.
template <class Row, const MeshStepConfig& Step>
class MeshCorrectionStep {
 public:
  using ManagerClass = BaseCorrectionManager<Row>;

  // Created on first use and never destroyed: worker threads may still
  // convert while the program exits.
  static ManagerClass& Manager() {
    static ManagerClass* manager = new ManagerClass(Step);
    return *manager;
  }

  // True when the data set is loaded.
  static bool InitializeDatabase() { return Manager().Initialize(); }

 protected:
  static EnginePoint Forward(double latitude, double longitude, double height, double geoid) {
    return Manager().Forward(EnginePoint{latitude, longitude, height, geoid});
  }
  static EnginePoint Reverse(double latitude, double longitude, double height, double geoid) {
    return Manager().Reverse(EnginePoint{latitude, longitude, height, geoid});
  }
};

}  // namespace engine
