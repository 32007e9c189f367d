#pragma once
// Test support for the engine: a data provider over mesh and grid tables
// built in memory, linear test fields whose interpolated values are known in
// closed form, and a capture of the log's console lines.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/PackedDataSource.h"
#include "packdata/GridTable.h"
#include "packdata/MeshTable.h"

namespace enginetest {

// Third-level cell indices: i = 80·pp + 10·q + r (northward), j = 80·uu +
// 10·v + w (eastward), and back.
struct MeshIndex {
  std::int32_t I = 0;
  std::int32_t J = 0;
};
MeshIndex IndexOfCode(std::string_view code);
std::string CodeOfIndex(std::int32_t i, std::int32_t j);

// A stored mesh value (integers at scale 100000) that is linear in the
// indices: a + b·i + c·j per column. The interpolated shift in seconds at
// (φ, λ) is then a + 120·b·φ + 80·c·(λ − 100), with a, b, c divided by 100000.
struct LinearMeshField {
  std::int64_t ALat = 0, BLat = 0, CLat = 0;
  std::int64_t ALon = 0, BLon = 0, CLon = 0;

  std::int32_t StoredLat(std::int32_t i, std::int32_t j) const;
  std::int32_t StoredLon(std::int32_t i, std::int32_t j) const;
  // Closed forms in seconds of arc.
  double LatSec(double latitude, double longitude) const;
  double LonSec(double latitude, double longitude) const;
};

// Builds a two-column mesh table at scale 100000, layer by layer.
class MeshTableBuilder {
 public:
  // Every corner code with i in [i0, i1] and j in [j0, j1] from the field.
  MeshTableBuilder& AddBlock(std::int32_t key, std::int32_t i0, std::int32_t i1, std::int32_t j0,
                             std::int32_t j1, const LinearMeshField& field);
  MeshTableBuilder& Set(std::int32_t key, std::string_view code, std::int32_t lat, std::int32_t lon);
  MeshTableBuilder& Remove(std::int32_t key, std::string_view code);
  MeshTableBuilder& RemoveLayer(std::int32_t key);
  packdata::MeshTable Build() const;

 private:
  std::map<std::int32_t, std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>>> layers_;
};

// A grid node value linear in row and column: a + b·row + c·column, stored at
// scale 10000.
struct LinearGridField {
  std::int64_t A = 0, B = 0, C = 0;
  std::int32_t Stored(std::int32_t row, std::int32_t column) const;
};

// Rows and columns from 0 to lastRow and lastColumn; `noData` nodes hold the
// no-data marker.
packdata::GridTable MakeGrid(std::int32_t lastRow, std::int32_t lastColumn, const LinearGridField& field,
                             const std::vector<std::pair<std::int32_t, std::int32_t>>& noData = {});

// A data provider over in-memory data sets, installed as the engine's
// provider for its lifetime. Names are matched exactly.
class InMemoryDataProvider {
 public:
  InMemoryDataProvider();
  ~InMemoryDataProvider();
  InMemoryDataProvider(const InMemoryDataProvider&) = delete;
  InMemoryDataProvider& operator=(const InMemoryDataProvider&) = delete;

  std::shared_ptr<const engine::PackedDataSource::MeshSource> AddMesh(const std::string& name,
                                                                      packdata::MeshTable table);
  std::shared_ptr<const engine::PackedDataSource::GridSource> AddGrid(const std::string& name,
                                                                      packdata::GridTable table);
  void Remove(const std::string& name);
  // Requests for the name raise packdata::PackedDataException(message).
  void ThrowOn(const std::string& name, const std::string& message);

  // Requests for the name since creation.
  std::int64_t Requests(const std::string& name) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Counts TryGet calls of every mesh source while alive.
class MeshLookupCounting {
 public:
  MeshLookupCounting() { engine::PackedDataSource::MeshSource::CountLookupsForTests(true); }
  ~MeshLookupCounting() { engine::PackedDataSource::MeshSource::CountLookupsForTests(false); }
};

// Captures the log's console lines ("[DEBUG] ...") at level Debug while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const;
  // Lines holding `text`.
  std::int64_t Count(std::string_view text) const;
  bool Has(std::string_view line) const;  // an exact line
  void Clear();

 private:
  struct State;
  std::shared_ptr<State> state_;
  int previousLevel_;
};

}  // namespace enginetest
