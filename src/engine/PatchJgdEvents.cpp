/*
 * Adds up the shifts of a cell's events, moving the position after each one. The event list comes
 * from a two-level memory, first the thread's own cell, then the shared one, and the manager is
 * asked only when neither holds the wanted cell.
 */
#include "engine/PatchJgdEvents.h"

#include "engine/BaseCorrectionManager.h"
#include "engine/MeshCodeUtility.h"

namespace engine {

void YearsCellMemory::Forget() {
  // Shared cell first: in the other order a running Get could refill its thread's copy from the
  // old shared cell.
  cell_.store(nullptr);
  threadCell_.Forget();
}

const YearsCell& YearsCellMemory::Get(const CorrectionManagerCore& manager, std::string_view code) {
  static const YearsCell kNone;
  if (const auto* mine = threadCell_.Find(); mine && (*mine)->MeshCode == code) return **mine;

  auto shared = cell_.load();
  if (!shared || shared->MeshCode != code) {
    providerQueries_.fetch_add(1, std::memory_order_relaxed);
    auto yearNos = manager.YearNosFromProvider(code);
    if (!yearNos) return kNone;
    shared = std::make_shared<const YearsCell>(YearsCell{std::string(code), std::move(*yearNos)});
    cell_.store(shared);
  }
  // The thread's copy shares ownership, so the returned reference outlives a replacement of the
  // shared cell.
  return *threadCell_.Store(std::move(shared));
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
