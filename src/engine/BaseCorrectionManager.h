#pragma once
// The shared base of the mesh correction data sets (TKY2JGD and the PatchJGD
// event sets): loading through the data provider, the four-corner query with
// its last-cell cache, the event numbers of a cell and the bilinear
// correction. Concrete managers name their data set and their total
// correction.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/MeshCorrection.h"
#include "engine/PackedDataSource.h"

namespace engine {

class CorrectionManagerCore;

namespace testing {
// Returns every correction manager and both geoid models to unloaded and
// forgets their last cells. The programs never call it.
void ResetCorrectionGridsForTests();
}  // namespace testing

// A correction parameter row: only the type argument of a manager; values
// reach the engine through the data provider, never as rows.
struct ICorrectionModel {
  std::string MeshCode;
};

// Everything of a manager that does not depend on its row type.
//
// The last cell is kept per thread and manager rather than once per manager:
// a shared cell is written on every change of cell and read on every call,
// and that one shared cache line kept eight threads slower than one. Results
// are the same; only cache hits differ.
class CorrectionManagerCore {
 public:
  CorrectionManagerCore(const CorrectionManagerCore&) = delete;
  CorrectionManagerCore& operator=(const CorrectionManagerCore&) = delete;
  virtual ~CorrectionManagerCore();

  // The data-set name ("TKY2JGD.db", ...).
  virtual std::string DbFileName() const = 0;
  // The total correction (dLat, dLon) in degrees to add at the position.
  virtual std::pair<double, double> GetTotalCorrection(double latitude, double longitude) = 0;
  // The class name used in log lines ("TokyoManager", ...).
  virtual std::string ClassName() const = 0;

  // True when loaded: at once when already loaded or when the provider has
  // the data set. Otherwise the per-file fallback, which always fails and
  // logs why; false, and the manager stays unloaded. Never raises.
  bool Initialize();

  // Loads the provider's data set of DbFileName; false when it has none.
  // Failures of the provider propagate.
  bool TryInitializeFromProvider();

  bool IsLoaded() const { return loaded_.load(std::memory_order_acquire); }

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

  // This thread's cached last cell of this manager, none before its first
  // query (or since a test reset).
  std::optional<LastCorrCell> LastCell() const;

 protected:
  CorrectionManagerCore();

 private:
  friend void testing::ResetCorrectionGridsForTests();
  void ResetForTests();
  const PackedDataSource::MeshSource* Source() const {
    return IsLoaded() ? dataSet_.get() : nullptr;
  }

  // This thread's last cell of this manager, none when it has none or when
  // it was stored before the last test reset.
  LastCorrCell* ThreadLastCell() const;
  LastCorrCell& StoreThreadLastCell(LastCorrCell cell) const;

  // Written once under loadLock_ before loaded_ is stored with release.
  std::shared_ptr<const PackedDataSource::MeshSource> dataSet_;
  std::mutex loadLock_;
  std::atomic<bool> loaded_{false};
  // Identifies the manager in the threads' last-cell caches; never reused.
  const std::uint64_t id_;
  // Bumped by the test reset, which thus forgets every thread's last cell.
  std::atomic<std::uint64_t> generation_{0};
};

template <class T>
  requires std::derived_from<T, ICorrectionModel>
class BaseCorrectionManager : public CorrectionManagerCore {
 public:
  // The row query of the older per-file path; it finds nothing in this system.
  virtual std::optional<T> QueryCorrection(std::string_view meshCode, std::optional<std::int32_t> yearNo) = 0;

 protected:
  BaseCorrectionManager() = default;
};

}  // namespace engine
