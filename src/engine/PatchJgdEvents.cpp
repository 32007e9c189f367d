#include "engine/PatchJgdEvents.h"

#include "engine/MeshCodeUtility.h"

namespace engine {
namespace {

std::atomic<std::uint64_t> gNextMemoryId{1};

struct ThreadYears {
  std::uint64_t memoryId = 0;
  std::uint64_t generation = 0;
  std::shared_ptr<const YearsCell> cell;
};

// Two PatchJGD managers, so a linear search over a few entries.
thread_local std::vector<ThreadYears> tlsYears;

ThreadYears& ThreadEntry(std::uint64_t id) {
  for (ThreadYears& entry : tlsYears) {
    if (entry.memoryId == id) return entry;
  }
  tlsYears.push_back(ThreadYears{id, 0, nullptr});
  return tlsYears.back();
}

}  // namespace

YearsCellMemory::YearsCellMemory() : id_(gNextMemoryId.fetch_add(1)) {}

void YearsCellMemory::Forget() {
  cell_.store(nullptr);
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

const YearsCell& YearsCellMemory::Get(const CorrectionManagerCore& manager, std::string_view code) {
  static const YearsCell kNone;
  ThreadYears& mine = ThreadEntry(id_);
  const std::uint64_t generation = generation_.load(std::memory_order_acquire);
  if (mine.cell && mine.generation == generation && mine.cell->MeshCode == code) return *mine.cell;

  auto shared = cell_.load();
  if (!shared || shared->MeshCode != code) {
    providerQueries_.fetch_add(1, std::memory_order_relaxed);
    auto yearNos = manager.YearNosFromProvider(code);
    if (!yearNos) return kNone;
    shared = std::make_shared<const YearsCell>(YearsCell{std::string(code), std::move(*yearNos)});
    cell_.store(shared);
  }
  mine.generation = generation;
  mine.cell = std::move(shared);
  return *mine.cell;
}

std::pair<double, double> CumulativeCorrection(CorrectionManagerCore& manager,
                                               YearsCellMemory& memory, double latitude,
                                               double longitude) {
  const YearsCell& events =
      memory.Get(manager, MeshCodeUtility::LatLonToMeshCode(latitude, longitude));
  if (events.YearNos.empty()) return {0.0, 0.0};
  double phi = latitude;
  double lambda = longitude;
  for (const std::int32_t event : events.YearNos) {
    const auto [dPhi, dLambda] = manager.CalculateBilinearCorrection(event, phi, lambda);
    phi += dPhi;
    lambda += dLambda;
  }
  return {phi - latitude, lambda - longitude};
}

}  // namespace engine
