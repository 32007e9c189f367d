#include "engine/PatchJgdEvents.h"

#include "engine/MeshCodeUtility.h"

namespace engine {

std::shared_ptr<const YearsCell> YearsCellMemory::Get(const CorrectionManagerCore& manager, std::string_view code) {
  auto remembered = cell_.load();
  if (remembered && remembered->MeshCode == code) return remembered;
  providerQueries_.fetch_add(1, std::memory_order_relaxed);
  auto yearNos = manager.YearNosFromProvider(code);
  if (!yearNos) {
    static const auto kNone = std::make_shared<const YearsCell>();
    return kNone;
  }
  auto cell = std::make_shared<const YearsCell>(YearsCell{std::string(code), std::move(*yearNos)});
  cell_.store(cell);
  return cell;
}

std::pair<double, double> CumulativeCorrection(CorrectionManagerCore& manager, YearsCellMemory& memory,
                                               double latitude, double longitude) {
  const auto events = memory.Get(manager, MeshCodeUtility::LatLonToMeshCode(latitude, longitude));
  if (events->YearNos.empty()) return {0.0, 0.0};
  double phi = latitude;
  double lambda = longitude;
  for (const std::int32_t event : events->YearNos) {
    const auto [dPhi, dLambda] = manager.CalculateBilinearCorrection(event, phi, lambda);
    phi += dPhi;
    lambda += dLambda;
  }
  return {phi - latitude, lambda - longitude};
}

}  // namespace engine
