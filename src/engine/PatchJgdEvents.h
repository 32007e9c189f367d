#pragma once
// The earthquake events of a PatchJGD cell, remembered for the last cell
// asked for, and the cumulative correction over a cell's events: each event
// of the starting cell in ascending order, interpolated at the position
// already moved by the events before it (and so in the cell of that moved
// position), with the list of events staying that of the starting cell.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ThreadLastCell.h"

namespace engine {

class CorrectionManagerCore;

// The ascending event numbers of one cell.
struct YearsCell {
  std::string MeshCode;
  std::vector<std::int32_t> YearNos;
  friend bool operator==(const YearsCell&, const YearsCell&) = default;
};

// The remembered YearsCell of one PatchJGD manager, replaced whole so that a
// reader never pairs one cell's code with another cell's events.
//
// Each thread also keeps the last cell it read: loading the shared pointer
// takes its lock bit and bumps one reference count, and eight threads doing
// that for every point ran slower than one. Only the lookups saved differ.
class YearsCellMemory {
 public:
  YearsCellMemory() = default;
  YearsCellMemory(const YearsCellMemory&) = delete;
  YearsCellMemory& operator=(const YearsCellMemory&) = delete;

  // The events of the cell `code`; an empty list (not remembered) when the
  // manager is not loaded. Valid until this thread's next call.
  const YearsCell& Get(const CorrectionManagerCore& manager, std::string_view code);

  std::shared_ptr<const YearsCell> Remembered() const { return cell_.load(); }
  // Forgets the shared cell and every thread's copy.
  void Forget();

  // Look-ups that went to the data set, for tests.
  std::int64_t ProviderQueriesForTests() const {
    return providerQueries_.load(std::memory_order_relaxed);
  }

 private:
  std::atomic<std::shared_ptr<const YearsCell>> cell_;
  std::atomic<std::int64_t> providerQueries_{0};
  ThreadLastCell<std::shared_ptr<const YearsCell>> threadCell_;
};

// (dLat, dLon) in degrees over the events of the position's cell.
std::pair<double, double> CumulativeCorrection(CorrectionManagerCore& manager,
                                               YearsCellMemory& memory, double latitude,
                                               double longitude);

}  // namespace engine
