#pragma once
// A table of one entry per file format, filled with the built-in entries and
// changed at run time by registrations (GeoPackage at start, stand-in formats
// in tests). Copy on write: a registration builds a new table and swaps it
// in, so lookups on other threads see a consistent table without a lock.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "geodata/GeoFileFormat.h"

namespace formats {

template <class Entry>
class FormatRegistry {
 public:
  using Table = std::map<std::int32_t, Entry>;

  explicit FormatRegistry(Table builtIn)
      : table_(std::make_shared<const Table>(std::move(builtIn))) {}

  // The format's entry; a default entry when it has none.
  Entry Find(geodata::GeoFileFormat format) const {
    const auto table = table_.load();
    const auto it = table->find(static_cast<std::int32_t>(format));
    return it == table->end() ? Entry{} : it->second;
  }

  // Puts the entry in the format's place; returns the one it replaced (a
  // default entry when there was none).
  Entry Replace(geodata::GeoFileFormat format, Entry entry) {
    const auto key = static_cast<std::int32_t>(format);
    auto old = table_.load();
    for (;;) {
      auto next = std::make_shared<Table>(*old);
      Entry previous;
      if (auto it = next->find(key); it != next->end()) previous = it->second;
      (*next)[key] = entry;
      if (table_.compare_exchange_weak(old, std::shared_ptr<const Table>(std::move(next))))
        return previous;
    }
  }

 private:
  std::atomic<std::shared_ptr<const Table>> table_;
};

}  // namespace formats
