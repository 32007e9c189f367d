/*
 * Supplies the engine tests with data and log output that they control. Linear fields are written
 * into mesh and grid tables, the tables are wrapped as sources, and the provider hands them to the
 * engine by name through a callback installed in VelkorContext. The closed forms of the same
 * fields then give the values a test expects after interpolation. The provider and the log capture
 * each keep their data in a shared state behind a mutex, and their callbacks hold it only weakly.
 * Both install themselves on construction and uninstall on destruction, so they must outlive the
 * engine calls under test.
 */
#include "support/InMemoryDataProvider.h"

#include <cmath>
#include <stdexcept>

#include "engine/VelkorContext.h"
#include "packdata/PackedDataException.h"
#include "support/ConsoleSink.h"
#include "support/Log.h"

namespace enginetest {

// Digits 5 and 7 belong to the northward index, 6 and 8 to the eastward one. For 53394547, I =
// 80·53 + 10·4 + 4 = 4284 and J = 80·39 + 10·5 + 7 = 3177. Only the length is checked, so the
// caller must pass digits.
MeshIndex IndexOfCode(std::string_view code) {
  if (code.size() != 8) throw std::invalid_argument("not a mesh code");
  auto d = [&](std::size_t k) { return static_cast<std::int32_t>(code[k] - '0'); };
  return {80 * (d(0) * 10 + d(1)) + 10 * d(4) + d(6), 80 * (d(2) * 10 + d(3)) + 10 * d(5) + d(7)};
}

// Inverse of IndexOfCode, for indices from 0 to 7999, as the leading parts have two digits each.
// For example, (4270, 3150) splits into 53, 3, 0 and 39, 3, 0 and gives 53393300.
std::string CodeOfIndex(std::int32_t i, std::int32_t j) {
  const std::int32_t pp = i / 80, q = (i % 80) / 10, r = i % 10;
  const std::int32_t uu = j / 80, v = (j % 80) / 10, w = j % 10;
  std::string s(8, '0');
  s[0] = static_cast<char>('0' + pp / 10);
  s[1] = static_cast<char>('0' + pp % 10);
  s[2] = static_cast<char>('0' + uu / 10);
  s[3] = static_cast<char>('0' + uu % 10);
  s[4] = static_cast<char>('0' + q);
  s[5] = static_cast<char>('0' + v);
  s[6] = static_cast<char>('0' + r);
  s[7] = static_cast<char>('0' + w);
  return s;
}

namespace {
// Tests the 64-bit result before narrowing, so a field with too steep coefficients fails loudly
// instead of wrapping. INT32_MIN itself is refused too.
std::int32_t Checked(std::int64_t v) {
  if (v < INT32_MIN + 1 || v > INT32_MAX) throw std::out_of_range("test field value beyond 32 bits");
  return static_cast<std::int32_t>(v);
}
}  // namespace

std::int32_t LinearMeshField::StoredLat(std::int32_t i, std::int32_t j) const {
  return Checked(ALat + BLat * i + CLat * j);
}
std::int32_t LinearMeshField::StoredLon(std::int32_t i, std::int32_t j) const {
  return Checked(ALon + BLon * i + CLon * j);
}
// Puts i = 120·φ and j = 80·(λ − 100) into the stored formula; bilinear interpolation reproduces a
// linear field, so no cell lookup is needed. With kTokyo at 35.7, 139.7: (1165143 + 158508 −
// 34936) / 100000 = 12.88715 seconds.
double LinearMeshField::LatSec(double latitude, double longitude) const {
  return (static_cast<double>(ALat) + 120.0 * static_cast<double>(BLat) * latitude +
          80.0 * static_cast<double>(CLat) * (longitude - 100)) /
         100000;
}
double LinearMeshField::LonSec(double latitude, double longitude) const {
  return (static_cast<double>(ALon) + 120.0 * static_cast<double>(BLon) * latitude +
          80.0 * static_cast<double>(CLon) * (longitude - 100)) /
         100000;
}

// Both bounds are included, so 4270 to 4330 gives 61 rows. Codes already in the layer are
// overwritten, the others stay.
MeshTableBuilder& MeshTableBuilder::AddBlock(std::int32_t key, std::int32_t i0, std::int32_t i1, std::int32_t j0,
                                             std::int32_t j1, const LinearMeshField& field) {
  auto& layer = layers_[key];
  for (std::int32_t i = i0; i <= i1; ++i) {
    for (std::int32_t j = j0; j <= j1; ++j) {
      const std::string code = CodeOfIndex(i, j);
      layer[std::stoi(code)] = {field.StoredLat(i, j), field.StoredLon(i, j)};
    }
  }
  return *this;
}

MeshTableBuilder& MeshTableBuilder::Set(std::int32_t key, std::string_view code, std::int32_t lat,
                                        std::int32_t lon) {
  layers_[key][std::stoi(std::string(code))] = {lat, lon};
  return *this;
}

// Takes out one corner and keeps the layer, even when it becomes empty; RemoveLayer drops the
// whole key.
MeshTableBuilder& MeshTableBuilder::Remove(std::int32_t key, std::string_view code) {
  layers_[key].erase(std::stoi(std::string(code)));
  return *this;
}

MeshTableBuilder& MeshTableBuilder::RemoveLayer(std::int32_t key) {
  layers_.erase(key);
  return *this;
}

packdata::MeshTable MeshTableBuilder::Build() const {
  std::vector<packdata::MeshTable::Layer> layers;
  // The maps iterate in ascending order, so layers come out sorted by key and codes sorted within
  // each. Codes and both value columns are filled together and stay parallel.
  for (const auto& [key, codes] : layers_) {
    packdata::MeshTable::Layer layer;
    layer.Key = key;
    layer.Values.resize(2);
    for (const auto& [code, values] : codes) {
      layer.Codes.push_back(code);
      layer.Values[0].push_back(values.first);
      layer.Values[1].push_back(values.second);
    }
    layers.push_back(std::move(layer));
  }
  return packdata::MeshTable(2, 100000, std::move(layers));
}

std::int32_t LinearGridField::Stored(std::int32_t row, std::int32_t column) const {
  return Checked(A + B * row + C * column);
}

packdata::GridTable MakeGrid(std::int32_t lastRow, std::int32_t lastColumn, const LinearGridField& field,
                             const std::vector<std::pair<std::int32_t, std::int32_t>>& noData) {
  // The last indices are included, hence the + 1. Values are stored row by row, so with lastColumn
  // 850 node (2, 3) is at 2 · 851 + 3 = 1705.
  const std::int64_t columns = static_cast<std::int64_t>(lastColumn) + 1;
  std::vector<std::int32_t> values;
  values.reserve(static_cast<std::size_t>((static_cast<std::int64_t>(lastRow) + 1) * columns));
  for (std::int32_t r = 0; r <= lastRow; ++r) {
    for (std::int32_t c = 0; c <= lastColumn; ++c) values.push_back(field.Stored(r, c));
  }
  // Runs after the fill, since it overwrites finished nodes. Each pair must lie inside the grid,
  // as the index is not checked.
  for (const auto& [r, c] : noData) {
    values[static_cast<std::size_t>(r * columns + c)] = packdata::GridTable::kNoData;
  }
  return packdata::GridTable(0, lastRow, 0, lastColumn, 10000, std::move(values));
}

// The mutex guards all three maps, which the engine's callback and the test's own calls both use.
struct InMemoryDataProvider::State {
  mutable std::mutex lock;
  std::map<std::string, std::shared_ptr<const engine::DataSet>> sets;
  std::map<std::string, std::string> failures;
  std::map<std::string, std::int64_t> requests;
};

InMemoryDataProvider::InMemoryDataProvider() : state_(std::make_shared<State>()) {
  // The callback must not keep the state alive: if it is called after the provider is gone, it
  // finds nothing and returns null.
  std::weak_ptr<State> weak = state_;
  engine::VelkorContext::SetDataProvider([weak](std::string_view name) -> std::shared_ptr<const engine::DataSet> {
    const auto state = weak.lock();
    if (!state) return nullptr;
    std::lock_guard guard(state->lock);
    const std::string key(name);
    // Counted before the outcome is known, so requests that throw or find nothing count as well.
    ++state->requests[key];
    // A registered failure wins over a data set of the same name.
    if (const auto f = state->failures.find(key); f != state->failures.end()) {
      throw packdata::PackedDataException(f->second);
    }
    const auto it = state->sets.find(key);
    return it == state->sets.end() ? nullptr : it->second;
  });
}

// Clears whatever provider is installed, so two instances must not overlap in time.
InMemoryDataProvider::~InMemoryDataProvider() { engine::VelkorContext::SetDataProvider(nullptr); }

// Replaces an earlier set of that name. The returned pointer shares ownership, so the source stays
// usable after Remove.
std::shared_ptr<const engine::PackedDataSource::MeshSource> InMemoryDataProvider::AddMesh(
    const std::string& name, packdata::MeshTable table) {
  auto source = std::make_shared<const engine::PackedDataSource::MeshSource>(std::move(table));
  std::lock_guard guard(state_->lock);
  state_->sets[name] = source;
  return source;
}

std::shared_ptr<const engine::PackedDataSource::GridSource> InMemoryDataProvider::AddGrid(
    const std::string& name, packdata::GridTable table) {
  auto source = std::make_shared<const engine::PackedDataSource::GridSource>(std::move(table));
  std::lock_guard guard(state_->lock);
  state_->sets[name] = source;
  return source;
}

// Also lifts a failure set by ThrowOn, so the name is simply not found afterwards. Its request
// count stays.
void InMemoryDataProvider::Remove(const std::string& name) {
  std::lock_guard guard(state_->lock);
  state_->sets.erase(name);
  state_->failures.erase(name);
}

void InMemoryDataProvider::ThrowOn(const std::string& name, const std::string& message) {
  std::lock_guard guard(state_->lock);
  state_->failures[name] = message;
}

std::int64_t InMemoryDataProvider::Requests(const std::string& name) const {
  std::lock_guard guard(state_->lock);
  const auto it = state_->requests.find(name);
  return it == state_->requests.end() ? 0 : it->second;
}

struct LogCapture::State {
  mutable std::mutex lock;
  std::vector<std::string> lines;
};

LogCapture::LogCapture()
    : state_(std::make_shared<State>()), previousLevel_(static_cast<int>(support::Log::MinimumLevel())) {
  // The level change logs a line of its own, which is not captured.
  support::Log::SetLogLevel(support::LogLevel::Debug);
  std::weak_ptr<State> weak = state_;
  support::SetConsoleSink([weak](std::string_view line) {
    if (const auto state = weak.lock()) {
      std::lock_guard guard(state->lock);
      state->lines.emplace_back(line);
    }
  });
}

// The sink goes first, so a line logged by restoring the level no longer reaches this capture.
LogCapture::~LogCapture() {
  support::SetConsoleSink(nullptr);
  support::Log::SetLogLevel(static_cast<support::LogLevel>(previousLevel_));
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard guard(state_->lock);
  return state_->lines;
}

// Counts lines, not occurrences: a line holding the text twice adds 1.
std::int64_t LogCapture::Count(std::string_view text) const {
  std::lock_guard guard(state_->lock);
  std::int64_t n = 0;
  for (const auto& line : state_->lines) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

bool LogCapture::Has(std::string_view line) const {
  std::lock_guard guard(state_->lock);
  for (const auto& l : state_->lines) {
    if (l == line) return true;
  }
  return false;
}

void LogCapture::Clear() {
  std::lock_guard guard(state_->lock);
  state_->lines.clear();
}

}  // namespace enginetest
