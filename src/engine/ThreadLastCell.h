#pragma once
// The last cell a thread looked up in one data set, so that the next point
// in the same cell (the common case: the vertices of one feature) skips the
// corner look-ups. Each thread keeps its own: one shared cell, written on
// every change of cell and read on every call, kept eight threads slower
// than one. Results are the same either way; only cache hits differ.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

namespace detail {
// Owner ids are never reused, so a cell left by a destroyed or reset owner is
// never taken for another's.
inline std::uint64_t NextThreadCellOwner() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace detail

template <class Cell>
class ThreadLastCell {
 public:
  ThreadLastCell() : id_(detail::NextThreadCellOwner()) {}
  ThreadLastCell(const ThreadLastCell&) = delete;
  ThreadLastCell& operator=(const ThreadLastCell&) = delete;

  // This thread's cell, null when it stored none since the last Forget.
  Cell* Find() const {
    const std::uint64_t id = id_.load(std::memory_order_acquire);
    for (Entry& entry : entries_) {
      if (entry.owner == id) return &entry.cell;
    }
    return nullptr;
  }

  // Replaces this thread's cell.
  Cell& Store(Cell cell) const {
    const std::uint64_t id = id_.load(std::memory_order_acquire);
    for (Entry& entry : entries_) {
      if (entry.owner == id) {
        entry.cell = std::move(cell);
        return entry.cell;
      }
    }
    // A handful of data sets at most, so a linear search is the fastest; each
    // one ever used on this thread leaves an entry, and the oldest goes once
    // there are many (a lost cache hit only).
    if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin());
    entries_.push_back(Entry{id, std::move(cell)});
    return entries_.back().cell;
  }

  // Forgets every thread's cell (a test reset): the owner takes a new id, so
  // the cells kept under the old one are never found again.
  void Forget() { id_.store(detail::NextThreadCellOwner(), std::memory_order_release); }

 private:
  struct Entry {
    std::uint64_t owner = 0;
    Cell cell;
  };
  static constexpr std::size_t kMaxEntries = 16;
  // One list per thread and cell type.
  static inline thread_local std::vector<Entry> entries_;

  std::atomic<std::uint64_t> id_;
};

}  // namespace engine
