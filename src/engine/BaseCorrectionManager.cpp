#include "engine/BaseCorrectionManager.h"

#include <atomic>
#include <exception>
#include <set>
#include <vector>

#include "engine/CornerInterpolation.h"
#include "engine/CornerStepRecorder.h"
#include "engine/GeoidCorrection.h"
#include "engine/MeshCodeUtility.h"
#include "engine/SQLiteConnection.h"
#include "engine/VelkorContext.h"
#include "engine/VelkorDesktop.h"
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
  static Registry* registry = new Registry;
  return *registry;
}

std::atomic<std::uint64_t> gNextManagerId{1};

struct ThreadCell {
  std::uint64_t managerId = 0;
  std::uint64_t generation = 0;
  LastCorrCell cell;
};

// A handful of managers at most, so a linear search is the fastest.
constexpr std::size_t kMaxThreadCells = 16;
thread_local std::vector<ThreadCell> tlsLastCells;

}  // namespace

LastCorrCell* CorrectionManagerCore::ThreadLastCell() const {
  for (ThreadCell& entry : tlsLastCells) {
    if (entry.managerId == id_) {
      return entry.generation == generation_.load(std::memory_order_acquire) ? &entry.cell : nullptr;
    }
  }
  return nullptr;
}

LastCorrCell& CorrectionManagerCore::StoreThreadLastCell(LastCorrCell cell) const {
  const std::uint64_t generation = generation_.load(std::memory_order_acquire);
  for (ThreadCell& entry : tlsLastCells) {
    if (entry.managerId == id_) {
      entry.generation = generation;
      entry.cell = std::move(cell);
      return entry.cell;
    }
  }
  // Managers are long-lived, but each one ever used on this thread leaves an
  // entry; the oldest is dropped once there are many (a lost cache hit only).
  if (tlsLastCells.size() >= kMaxThreadCells) tlsLastCells.erase(tlsLastCells.begin());
  tlsLastCells.push_back(ThreadCell{id_, generation, std::move(cell)});
  return tlsLastCells.back().cell;
}

std::optional<LastCorrCell> CorrectionManagerCore::LastCell() const {
  if (const LastCorrCell* cell = ThreadLastCell()) return *cell;
  return std::nullopt;
}

CorrectionManagerCore::CorrectionManagerCore() : id_(gNextManagerId.fetch_add(1)) {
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
  std::lock_guard guard(loadLock_);
  loaded_.store(false, std::memory_order_release);
  dataSet_.reset();
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

bool CorrectionManagerCore::TryInitializeFromProvider() {
  auto source = VelkorContext::MeshDataFor(DbFileName());
  if (!source) return false;
  std::lock_guard guard(loadLock_);
  if (!loaded_.load(std::memory_order_relaxed)) {
    dataSet_ = std::move(source);
    loaded_.store(true, std::memory_order_release);
  }
  return true;
}

bool CorrectionManagerCore::Initialize() {
  if (IsLoaded()) return true;
  const std::string name = ClassName();
  try {
    if (TryInitializeFromProvider()) return true;
  } catch (const std::exception& e) {
    // A broken pack: one line per data set and no fallback.
    support::Log::Error("[" + name + "] Initialize エラー: " + e.what());
    return false;
  }

  // The older per-file path: it can never load a data set, only say why.
  const std::string fileName = DbFileName();
  try {
    (void)VelkorDesktop::OpenPackageFileAsync(fileName);
  } catch (const std::exception& e) {
    support::Log::Error("[" + name + "] DB準備失敗(Sync): " + e.what());
    return false;
  }
  try {
    SQLiteConnection connection(fileName);
  } catch (const std::exception& e) {
    support::Log::Error("[" + name + "] Initialize エラー: " + e.what());
  }
  return false;
}

std::optional<MeshCorrection> CorrectionManagerCore::QueryProvider(std::string_view code,
                                                                   std::optional<std::int32_t> yearNo) const {
  const auto* source = Source();
  if (!source) return std::nullopt;
  const auto values = source->TryGet(code, yearNo);
  if (!values.Found) return std::nullopt;
  return MeshCorrection{values.First, values.Second};
}

std::optional<std::vector<std::int32_t>> CorrectionManagerCore::YearNosFromProvider(std::string_view code) const {
  const auto* source = Source();
  if (!source) return std::nullopt;
  const auto codes = MeshCodeUtility::GetAdjacentMeshCodes(code);
  return source->YearNosForMesh({codes[0], codes[1], codes[2], codes[3]});
}

std::optional<FourCornerCorrections> CorrectionManagerCore::GetFourCornerCorrections(
    std::string_view code, std::optional<std::int32_t> yearNo) {
  if (!IsLoaded()) return std::nullopt;
  if (const LastCorrCell* last = ThreadLastCell(); last && last->MeshCode == code && last->YearNo == yearNo) {
    return last->Result;
  }
  try {
    const auto codes = MeshCodeUtility::GetAdjacentMeshCodes(code);
    std::optional<MeshCorrection> corners[4];
    bool any = false;
    for (std::size_t i = 0; i < 4; ++i) {
      corners[i] = QueryProvider(codes[i], yearNo);
      any = any || corners[i].has_value();
    }
    std::optional<FourCornerCorrections> result;
    if (any) {
      result = FourCornerCorrections{corners[0].value_or(MeshCorrection{}), corners[1].value_or(MeshCorrection{}),
                                     corners[2].value_or(MeshCorrection{}), corners[3].value_or(MeshCorrection{})};
    }
    StoreThreadLastCell(LastCorrCell{std::string(code), yearNo, result});
    return result;
  } catch (const std::exception& e) {
    support::Log::Debug("[" + ClassName() + "] 4隅取得エラー: " + e.what());
    return std::nullopt;
  }
}

std::pair<double, double> CorrectionManagerCore::CalculateBilinearCorrection(std::optional<std::int32_t> yearNo,
                                                                             double latitude, double longitude) {
  const std::string code = MeshCodeUtility::LatLonToMeshCode(latitude, longitude);
  const auto corners = GetFourCornerCorrections(code, yearNo);
  if (!corners) {
    // The step needed this grid and found no cell: it counts as a step with
    // no corner, so that a point left unmoved never passes for one that
    // needs no correction.
    if (IsLoaded()) CoordinateConverter::CornerStepRecorder::Add(0);
    return {0.0, 0.0};
  }
  CoordinateConverter::CornerStepRecorder::Add(CornerInterpolation::CountCornersWithData(*corners));
  const auto [fy, fx] = MeshCodeUtility::GetRelativePosition(code, latitude, longitude);
  return CornerInterpolation::InterpolateDegrees(*corners, fy, fx);
}

namespace testing {

void ResetCorrectionGridsForTests() {
  {
    Registry& r = Managers();
    std::lock_guard guard(r.lock);
    for (CorrectionManagerCore* m : r.managers) m->ResetForTests();
  }
  ResetGeoidModelsForTests();
}

}  // namespace testing

}  // namespace engine
