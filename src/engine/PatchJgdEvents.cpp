#include "engine/PatchJgdEvents.h"

#include "engine/BaseCorrectionManager.h"
#include "engine/MeshCodeUtility.h"

namespace engine {

YearsCellMemory::Entry& YearsCellMemory::Mine() const {
  if (Entry* mine = threadCell_.Find()) return *mine;
  return threadCell_.Store(Entry{});
}

const YearsCell* YearsCellMemory::Remembered() const {
  const Entry* mine = threadCell_.Find();
  return mine ? mine->Cell.get() : nullptr;
}

std::int64_t YearsCellMemory::ProviderQueriesForTests() const {
  const Entry* mine = threadCell_.Find();
  return mine ? mine->ProviderQueries : 0;
}

const YearsCell& YearsCellMemory::Get(const CorrectionManagerCore& manager, std::string_view code) {
  static const YearsCell kNone;
  Entry& mine = Mine();
  if (mine.Cell && mine.Cell->MeshCode == code) return *mine.Cell;
  ++mine.ProviderQueries;
  auto yearNos = manager.YearNosFromProvider(code);
  if (!yearNos) return kNone;
  if (!mine.Cell) mine.Cell = std::make_unique<YearsCell>();
  // Assigned in place: the next cell reuses this one's memory.
  mine.Cell->MeshCode.assign(code);
  mine.Cell->YearNos = std::move(*yearNos);
  return *mine.Cell;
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
