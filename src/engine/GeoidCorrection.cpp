#include "engine/GeoidCorrection.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "engine/GeoidGrid.h"
#include "engine/LogNumber.h"
#include "engine/PackedDataSource.h"
#include "engine/SQLiteConnection.h"
#include "engine/VelkorContext.h"
#include "engine/VelkorDesktop.h"
#include "support/Log.h"

namespace engine {
namespace {

using Grid = PackedDataSource::GridSource;

struct Model {
  Model(const char* name, const char* lbl, const char* range, const char* invalid, const char* error,
        const char* notLoaded)
      : dataSetName(name), label(lbl), rangeText(range), invalidText(invalid), errorText(error),
        notLoadedText(notLoaded) {}

  const char* dataSetName;
  const char* label;        // "Geoid2024"
  const char* rangeText;    // "ジオイド2024補正範囲外: lat="
  const char* invalidText;  // "ジオイド2024補正：無効データ at ("
  const char* errorText;    // "ジオイド2024補正エラー: "
  const char* notLoadedText;

  std::mutex loadLock;
  // Written once under loadLock before `loaded` is stored with release.
  std::shared_ptr<const Grid> grid;
  std::atomic<bool> loaded{false};

  const Grid* Loaded() const { return loaded.load(std::memory_order_acquire) ? grid.get() : nullptr; }
};

Model& Model2024() {
  static Model* m = new Model("JPGEO2024.db",
                              "Geoid2024",
                              "ジオイド2024補正範囲外: lat=",
                              "ジオイド2024補正：無効データ at (",
                              "ジオイド2024補正エラー: ",
                              "ジオイド2024データベースが初期化されていません。");
  return *m;
}

Model& Model2011() {
  static Model* m = new Model("gsigeo2011_ver2_2.db",
                              "Geoid2011",
                              "ジオイド2011補正範囲外: lat=",
                              "ジオイド2011補正：無効データ at (",
                              "ジオイド2011補正エラー: ",
                              "ジオイド2011データベースが初期化されていません。");
  return *m;
}

// Bumped by the test reset so that every thread's last cell is forgotten.
std::atomic<std::uint64_t> gGeneration{1};

// The last cell looked up on this thread, per model.
struct LastGeoidCell {
  std::uint64_t generation = 0;  // 0: not filled
  const Grid* grid = nullptr;
  std::int32_t row = 0;
  std::int32_t column = 0;
  double g00 = 0, g10 = 0, g01 = 0, g11 = 0;
};
thread_local LastGeoidCell tlsLast2024;
thread_local LastGeoidCell tlsLast2011;

bool TryInitialize(Model& model) {
  auto grid = VelkorContext::GridDataFor(model.dataSetName);
  if (!grid) return false;
  std::lock_guard guard(model.loadLock);
  if (!model.loaded.load(std::memory_order_relaxed)) {
    model.grid = std::move(grid);
    model.loaded.store(true, std::memory_order_release);
  }
  return true;
}

bool Initialize(Model& model) {
  if (model.Loaded()) return true;
  const std::string initError = std::string("[") + model.label + "] InitializeDatabase エラー: ";
  try {
    if (TryInitialize(model)) return true;
  } catch (const std::exception& e) {
    // A broken pack: one line and no fallback.
    support::Log::Error(initError + e.what());
    return false;
  }
  // The older per-file path: it can never load a grid, only say why.
  try {
    (void)VelkorDesktop::OpenPackageFileAsync(model.dataSetName);
  } catch (const std::exception& e) {
    support::Log::Error(std::string("[Geoid] GetDatabasePathSync エラー: ") + e.what());
    return false;
  }
  try {
    SQLiteConnection connection(model.dataSetName);
  } catch (const std::exception& e) {
    support::Log::Error(initError + e.what());
  }
  return false;
}

double NodeValue(const Grid* grid, std::int32_t row, std::int32_t column) {
  if (!grid) return GeoidCorrection::kNoGeoid;
  const auto value = grid->TryGet(row, column);
  return value.Found ? value.Height : GeoidCorrection::kNoGeoid;
}

template <class Locate>
double Calculate(Model& model, LastGeoidCell& last, double latitude, double longitude, bool inArea,
                 Locate locate) {
  const Grid* grid = model.Loaded();
  if (!grid) throw std::logic_error(model.notLoadedText);
  if (!inArea) {
    support::Log::Debug(std::string(model.rangeText) + LogNumber(latitude) + ", lon=" + LogNumber(longitude));
    return GeoidCorrection::kNoGeoid;
  }
  try {
    const GeoidGrid::CellPosition cell = locate(latitude, longitude);
    const std::uint64_t generation = gGeneration.load(std::memory_order_acquire);
    if (last.generation != generation || last.grid != grid || last.row != cell.Row ||
        last.column != cell.Column) {
      last.g00 = NodeValue(grid, cell.Row, cell.Column);
      last.g10 = NodeValue(grid, cell.Row + 1, cell.Column);
      last.g01 = NodeValue(grid, cell.Row, cell.Column + 1);
      last.g11 = NodeValue(grid, cell.Row + 1, cell.Column + 1);
      last.row = cell.Row;
      last.column = cell.Column;
      last.grid = grid;
      last.generation = generation;
    }
    if (last.g00 > 998.99 || last.g10 > 998.99 || last.g01 > 998.99 || last.g11 > 998.99) {
      support::Log::Error(std::string(model.invalidText) + std::to_string(cell.Row) + ", " +
                          std::to_string(cell.Column) + ")");
      return GeoidCorrection::kNoGeoid;
    }
    return GeoidGrid::Bilinear(last.g00, last.g10, last.g01, last.g11, cell.T, cell.U);
  } catch (const std::exception& e) {
    support::Log::Error(model.errorText + std::string(e.what()));
    return GeoidCorrection::kNoGeoid;
  }
}

}  // namespace

bool GeoidCorrection::InitializeGeoid2024Database() { return Initialize(Model2024()); }
bool GeoidCorrection::InitializeGeoid2011Database() { return Initialize(Model2011()); }
bool GeoidCorrection::TryInitializeFromProvider2024() { return TryInitialize(Model2024()); }
bool GeoidCorrection::TryInitializeFromProvider2011() { return TryInitialize(Model2011()); }
bool GeoidCorrection::IsGeoid2024Loaded() { return Model2024().Loaded() != nullptr; }
bool GeoidCorrection::IsGeoid2011Loaded() { return Model2011().Loaded() != nullptr; }

double GeoidCorrection::CalculateGeoid2024(double latitude, double longitude) {
  return Calculate(Model2024(), tlsLast2024, latitude, longitude, GeoidGrid::InArea2024(latitude, longitude),
                   GeoidGrid::Locate2024);
}

double GeoidCorrection::CalculateGeoid2011(double latitude, double longitude) {
  return Calculate(Model2011(), tlsLast2011, latitude, longitude, GeoidGrid::InArea2011(latitude, longitude),
                   GeoidGrid::Locate2011);
}

double GeoidCorrection::GetGeoid2024Value(std::int32_t row, std::int32_t column) {
  return NodeValue(Model2024().Loaded(), row, column);
}

double GeoidCorrection::GetGeoid2011Value(std::int32_t row, std::int32_t column) {
  return NodeValue(Model2011().Loaded(), row, column);
}

bool GeoidCorrection::IsValidGeoid(double value) { return std::isfinite(value) && value < 900; }

std::pair<double, double> GeoidCorrection::ApplyGeoid(double height, double geoid, double newGeoid) {
  if (IsValidGeoid(newGeoid) && std::isfinite(height) && std::isfinite(geoid)) {
    return {height + geoid - newGeoid, newGeoid};
  }
  support::Log::Debug("ApplyGeoid: ジオイド高が得られないため高さを変えない target=" + LogNumber(newGeoid) +
                      " geoid=" + LogNumber(geoid));
  return {height, geoid};
}

double GeoidCorrection::ResolveBaseGeoid(double latitude, double longitude, double geoid) {
  if (std::fabs(geoid) >= 0.0001) return geoid;
  const double n = CalculateGeoid2011(latitude, longitude);
  return IsValidGeoid(n) ? n : std::numeric_limits<double>::quiet_NaN();
}

namespace testing {

void ResetGeoidModelsForTests() {
  for (Model* m : {&Model2024(), &Model2011()}) {
    std::lock_guard guard(m->loadLock);
    m->loaded.store(false, std::memory_order_release);
    m->grid.reset();
  }
  gGeneration.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace testing

}  // namespace engine
