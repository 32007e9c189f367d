#pragma once
// The engine's data provider: data sets read from the enciphered data pack
// in the package data folder. The pack is opened on first demand and kept
// for the life of the program; each data set is built once per name and
// shared by every caller. Lookups in a data set read immutable tables and
// take no lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packdata/GridTable.h"
#include "packdata/MeshTable.h"
#include "packdata/PackDirectory.h"

namespace engine {

// What the data provider gives: a PackedDataSource::MeshSource or GridSource.
class DataSet {
 public:
  virtual ~DataSet() = default;
};

class PackedDataSource {
 public:
  // Shifts at third-level mesh codes (TKY2JGD, PatchJGD, SemiDyna, POS2JGD).
  class MeshSource final : public DataSet {
   public:
    struct Values {
      bool Found = false;
      double First = 0;
      double Second = 0;
      double Third = 0;
      friend bool operator==(const Values&, const Values&) = default;
    };

    // Tables of more than three columns are refused (std::invalid_argument):
    // no pack section has them.
    explicit MeshSource(packdata::MeshTable table);

    const packdata::MeshTable& Table() const { return table_; }

    // The stored values divided by the table's scale. With an event number
    // and more than one layer, the layer of that key; otherwise the only
    // layer, or the layer with key 0. Malformed text, an absent code or an
    // absent layer give Found false and all values 0.
    Values TryGet(std::string_view code, std::optional<std::int32_t> eventNo = std::nullopt) const;

    // Whether the table has a layer keyed `key`. TryGet answers a one-layer
    // table's only layer for any event number; callers that must not take one
    // event's shift for another's ask this first.
    bool HasLayer(std::int32_t key) const { return table_.GetLayer(key) != nullptr; }

    // Ascending keys of the layers holding any of the four codes; empty when
    // any text is not a code.
    std::vector<std::int32_t> YearNosForMesh(const std::array<std::string_view, 4>& codes) const;

    // Exactly eight ASCII digits.
    static std::optional<std::int32_t> TryParse(std::string_view text);

    // Test support: TryGet calls on this source while counting is on (off
    // unless a test switches it on, so look-ups share no counter).
    static void CountLookupsForTests(bool on);
    std::int64_t LookupCountForTests() const { return lookups_.load(std::memory_order_relaxed); }

   private:
    packdata::MeshTable table_;
    mutable std::atomic<std::int64_t> lookups_{0};
  };

  // Geoid heights at grid nodes.
  class GridSource final : public DataSet {
   public:
    struct Value {
      bool Found = false;
      double Height = 999;
      friend bool operator==(const Value&, const Value&) = default;
    };

    explicit GridSource(packdata::GridTable table) : table_(std::move(table)) {}

    const packdata::GridTable& Table() const { return table_; }

    // The stored value divided by the scale; (false, 999) outside the grid
    // or where the node has no data.
    Value TryGet(std::int32_t row, std::int32_t column) const;

   private:
    packdata::GridTable table_;
  };

  // One section read afresh for a whole-table scan.
  struct OpenedTable {
    bool Found = false;
    packdata::PackSection Section;
    std::optional<packdata::MeshTable> Mesh;
    std::optional<packdata::GridTable> Grid;
  };

  // The id of the pack this program accepts (its file name) and the
  // expected SHA-256 of the file.
  static std::string PackName();
  static std::string PackSha256();

  // The installed data provider: the data set of the name's file name
  // without extension, matched against the sections ignoring case; null when
  // the pack has no such section (nothing is remembered then). Pack failures
  // (packdata::PackedDataException) reach the caller and change nothing.
  static std::shared_ptr<const DataSet> Provide(std::string_view name);

  // The pack's directory, opening the pack first when needed.
  static packdata::PackDirectory ReadDirectory();

  // The section named `name` (ignoring case), else the first whose name
  // begins with it; its table is deciphered and parsed on every call.
  static OpenedTable OpenTable(std::string_view name);

  // "a/b/TKY2JGD.db" -> "TKY2JGD"; ".db" -> "".
  static std::string DataSetName(std::string_view name);
};

}  // namespace engine
