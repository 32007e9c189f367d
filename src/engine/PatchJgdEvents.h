#pragma once
// The event list of a PatchJGD cell, remembered for the last cell asked for,
// and the cumulative correction over a cell's events.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/BaseCorrectionManager.h"

namespace engine {

// The ascending event numbers of one cell.
struct YearsCell {
  std::string MeshCode;
  std::vector<std::int32_t> YearNos;
  friend bool operator==(const YearsCell&, const YearsCell&) = default;
};

// The remembered YearsCell of one PatchJGD manager, replaced whole so that a
// reader never pairs one cell's code with another cell's events.
class YearsCellMemory {
 public:
  // The events of the cell `code`; empty (and not remembered) when the
  // manager is not loaded.
  std::shared_ptr<const YearsCell> Get(const CorrectionManagerCore& manager, std::string_view code);

  std::shared_ptr<const YearsCell> Remembered() const { return cell_.load(); }
  void Forget() { cell_.store(nullptr); }

  // Look-ups that went to the data set, for tests.
  std::int64_t ProviderQueriesForTests() const { return providerQueries_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::shared_ptr<const YearsCell>> cell_;
  std::atomic<std::int64_t> providerQueries_{0};
};

// Each event of the starting cell in ascending order, interpolated at the
// position already moved by the events before it; (dLat, dLon) in degrees.
std::pair<double, double> CumulativeCorrection(CorrectionManagerCore& manager, YearsCellMemory& memory,
                                               double latitude, double longitude);

}  // namespace engine

namespace engine::testing {
// Forgets the remembered YearsCell of both PatchJGD managers.
void ForgetYearsCellsForTests();
}  // namespace engine::testing
