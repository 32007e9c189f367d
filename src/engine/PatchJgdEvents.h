#pragma once
// The earthquake events of a PatchJGD cell, remembered for the last cell
// asked for, and the cumulative correction over a cell's events: each event
// of the starting cell in ascending order, interpolated at the position
// already moved by the events before it (and so in the cell of that moved
// position), with the list of events staying that of the starting cell.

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

// The last YearsCell that each thread asked one PatchJGD manager for.
//
// Only per thread: points in no particular order change cell at almost every
// point, and a cell shared by all threads (an atomic shared pointer, whose
// load and store take its lock bit) made eight threads slower than one.
class YearsCellMemory {
 public:
  YearsCellMemory() = default;
  YearsCellMemory(const YearsCellMemory&) = delete;
  YearsCellMemory& operator=(const YearsCellMemory&) = delete;

  // The events of the cell `code`; an empty list (not remembered) when the
  // manager is not loaded. Valid until this thread's next call.
  const YearsCell& Get(const CorrectionManagerCore& manager, std::string_view code);

  // The cell this thread remembers; null when none since the last Forget.
  const YearsCell* Remembered() const;
  // Forgets every thread's cell.
  void Forget() { threadCell_.Forget(); }

  // Look-ups that went to the data set from this thread since the last
  // Forget, for tests.
  std::int64_t ProviderQueriesForTests() const;

 private:
  struct Entry {
    // On the heap, so that the cell handed out stays where it is when the
    // thread's list of entries grows.
    std::unique_ptr<YearsCell> Cell;
    std::int64_t ProviderQueries = 0;
  };
  Entry& Mine() const;

  ThreadLastCell<Entry> threadCell_;
};

// (dLat, dLon) in degrees over the events of the position's cell.
std::pair<double, double> CumulativeCorrection(CorrectionManagerCore& manager,
                                               YearsCellMemory& memory, double latitude,
                                               double longitude);

}  // namespace engine
