/*
 * Computes how far a coordinate must shift by taking the correction values at the four corners of
 * its mesh cell and interpolating between them. Forward and Reverse pass the manager itself to
 * shared conversion routines, while GetTotalCorrection leads to the corner lookup directly or
 * through the summing over years. The corners of the last cell are remembered, and that memory is
 * valid only as long as the loaded data set. Managers also enter themselves in one locked,
 * process-wide set, through which the test reset reaches them.
 */
#include "engine/BaseCorrectionManager.h"

#include <exception>
#include <mutex>
#include <set>
#include <stdexcept>

#include "engine/CornerInterpolation.h"
#include "engine/CornerStepRecorder.h"
#include "engine/CorrectionInverse.h"
#include "engine/GeoidCorrection.h"
#include "engine/MeshCodeUtility.h"
#include "support/Log.h"

namespace engine {
namespace {

// Live managers, for the test reset. Never destroyed, so managers that are
// static objects may unregister at exit in any order.
struct Registry {
  std::mutex lock;
  std::set<CorrectionManagerCore*> managers;
};

Registry& Managers() {
  // Built on first use, so a manager that is a static object in another source file finds it ready
  // whatever the start-up order.
  static Registry* registry = new Registry;
  return *registry;
}

LoadErrorLines ErrorLinesOf(const MeshStepConfig& config) {
  const std::string name = std::string("[") + config.ClassName + "] ";
  return {.Failed = name + "Initialize エラー: ", .PackageFile = name + "DB準備失敗(Sync): "};
}

}  // namespace

CorrectionManagerCore::CorrectionManagerCore(const MeshStepConfig& config)
    : config_(config), dataSet_(config.DataSetName, ErrorLinesOf(config)) {
  // Registration comes after the members are built, and the destructor unregisters before they are
  // destroyed, so a reset walking the set under the same lock finds their members intact.
  Registry& r = Managers();
  std::lock_guard guard(r.lock);
  r.managers.insert(this);
}

CorrectionManagerCore::~CorrectionManagerCore() {
  Registry& r = Managers();
  std::lock_guard guard(r.lock);
  r.managers.erase(this);
}

void CorrectionManagerCore::ResetForTests() {
  dataSet_.ResetForTests();
  // The remembered corners and years come from the old data; if kept, the next query for the same
  // cell would answer from it.
  lastCell_.Forget();
  years_.Forget();
}

std::optional<LastCorrCell> CorrectionManagerCore::LastCell() const {
  // Returns a copy, so the caller's value is unaffected when another cell replaces the remembered
  // one.
  if (const LastCorrCell* cell = lastCell_.Find()) return *cell;
  return std::nullopt;
}

std::pair<double, double> CorrectionManagerCore::GetTotalCorrection(double latitude,
                                                                    double longitude) {
  if (config_.Layered) return CumulativeCorrection(*this, years_, latitude, longitude);
  // A grid without layers has no year to choose, so the lookup runs with an empty year number.
  return CalculateBilinearCorrection(std::nullopt, latitude, longitude);
}

EnginePoint CorrectionManagerCore::Forward(const EnginePoint& point) {
  if (!IsLoaded()) {
    if (config_.Unloaded == WhenUnloaded::PassThrough) return point;
    throw std::logic_error("Uninitialized");
  }
  return ForwardCorrection(*this, config_.Geoid, point);
}

EnginePoint CorrectionManagerCore::Reverse(const EnginePoint& point) {
  // Only a pass-through manager returns the point unchanged here. Any other goes on to
  // ConvertInverse even when nothing is loaded, whereas Forward throws by itself.
  if (!IsLoaded() && config_.Unloaded == WhenUnloaded::PassThrough) return point;
  return ConvertInverse(*this, config_.Geoid, point);
}

std::optional<MeshCorrection> CorrectionManagerCore::QueryProvider(std::string_view code,
                                                                   std::optional<std::int32_t> yearNo) const {
  const auto* source = dataSet_.Get();
  // No data source and no value for the mesh code both come back as nullopt, so callers cannot
  // tell them apart.
  if (!source) return std::nullopt;
  const auto values = source->TryGet(code, yearNo);
  if (!values.Found) return std::nullopt;
  return MeshCorrection{values.First, values.Second};
}

std::optional<std::vector<std::int32_t>> CorrectionManagerCore::YearNosFromProvider(std::string_view code) const {
  const auto* source = dataSet_.Get();
  if (!source) return std::nullopt;
  // Asks about the same four corners that GetFourCornerCorrections gathers, so the years fit the
  // cell and not just its own code.
  const auto codes = MeshCodeUtility::GetAdjacentMeshCodes(code);
  return source->YearNosForMesh({codes[0], codes[1], codes[2], codes[3]});
}

std::optional<FourCornerCorrections> CorrectionManagerCore::GetFourCornerCorrections(
    std::string_view code, std::optional<std::int32_t> yearNo) {
  if (!IsLoaded()) return std::nullopt;
  // Points handled in a row often share a cell, which makes one remembered entry worthwhile. The
  // year belongs to the key because a cell has different values per year; two empty years compare
  // equal, so grids without layers hit as well.
  if (const LastCorrCell* last = lastCell_.Find(); last && last->MeshCode == code && last->YearNo == yearNo) {
    return last->Result;
  }
  try {
    auto result = CornerInterpolation::GatherCorners<MeshCorrection>(
        MeshCodeUtility::GetAdjacentMeshCodes(code),
        [&](const std::string& corner) { return QueryProvider(corner, yearNo); });
    // Reached only if gathering did not throw. A failed lookup is therefore not remembered, and
    // the next call tries again.
    return lastCell_.Store(LastCorrCell{std::string(code), yearNo, std::move(result)}).Result;
  } catch (const std::exception& e) {
    support::Log::Debug("[" + ClassName() + "] 4隅取得エラー: " + e.what());
    return std::nullopt;
  }
}

std::pair<double, double> CorrectionManagerCore::CalculateBilinearCorrection(std::optional<std::int32_t> yearNo,
                                                                             double latitude, double longitude) {
  const std::string code = MeshCodeUtility::LatLonToMeshCode(latitude, longitude);
  const auto corners = GetFourCornerCorrections(code, yearNo);
  // An unloaded grid and a failed lookup both give a zero shift; only the loaded case is recorded
  // as a step.
  if (!corners) {
    // The step needed this grid and found no cell: it counts as a step with
    // no corner, so that a point left unmoved never passes for one that
    // needs no correction.
    if (IsLoaded()) CoordinateConverter::CornerStepRecorder::Add(0);
    return {0.0, 0.0};
  }
  CoordinateConverter::CornerStepRecorder::Add(CornerInterpolation::CountCornersWithData(*corners));
  // The fractions are relative to the cell of `code`, the one the corners were gathered for;
  // mixing cells would weight the wrong corners.
  const auto [fy, fx] = MeshCodeUtility::GetRelativePosition(code, latitude, longitude);
  return CornerInterpolation::InterpolateDegrees(*corners, fy, fx);
}

namespace testing {

void ResetCorrectionGridsForTests() {
  {
    Registry& r = Managers();
    // Held for the whole walk, so no manager can vanish between being picked and being reset.
    // ResetForTests must not create or destroy a manager, since this mutex cannot be locked twice
    // by one thread.
    std::lock_guard guard(r.lock);
    for (CorrectionManagerCore* m : r.managers) m->ResetForTests();
  }
  // Runs after the block has released the registry lock.
  ResetGeoidModelsForTests();
}

}  // namespace testing

}  // namespace engine
