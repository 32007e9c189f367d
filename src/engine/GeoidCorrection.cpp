/*
 * Looks up geoid heights in two packed grids and rebalances a point's heights when its geoid
 * changes. Each grid lives in a Model together with its log texts and a per-thread copy of the
 * last cell used. The public functions pick a Model and, for positions, pass the matching area
 * test and locator from GeoidGrid to the shared Calculate. A grid must be loaded before a position
 * is asked for; after that, failures come back as 999, which IsValidGeoid rejects and ApplyGeoid
 * answers by leaving the heights alone.
 */
#include "engine/GeoidCorrection.h"

#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/GeoidGrid.h"
#include "engine/LogNumber.h"
#include "engine/PackDataSet.h"
#include "engine/ThreadLastCell.h"
#include "support/Log.h"

namespace engine {
namespace {

using Grid = PackedDataSource::GridSource;

// The last cell looked up on a thread: its south-west node and the values of
// its four nodes.
struct GeoidCell {
  // Row and column are the whole cache key. Nothing in it tells one loaded grid from another, so
  // the cell must be forgotten whenever the grid is replaced.
  std::int32_t row = 0;
  std::int32_t column = 0;
  double g00 = 0, g10 = 0, g01 = 0, g11 = 0;
};

struct Model {
  Model(const char* name, const char* label, const char* range, const char* invalid,
        const char* error, const char* notLoaded)
      : rangeText(range), invalidText(invalid), errorText(error), notLoadedText(notLoaded),
        grid(name, {.Failed = std::string("[") + label + "] InitializeDatabase エラー: ",
                    .PackageFile = "[Geoid] GetDatabasePathSync エラー: "}) {}

  const char* rangeText;    // "ジオイド2024補正範囲外: lat="
  const char* invalidText;  // "ジオイド2024補正：無効データ at ("
  const char* errorText;    // "ジオイド2024補正エラー: "
  const char* notLoadedText;

  PackDataSet<Grid> grid;
  ThreadLastCell<GeoidCell> lastCell;
};

// Created on first use and never deleted, so it remains usable while static objects are destroyed
// at exit.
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

// Folds "no grid" and "no such node" into the same 999, so callers test one value.
double NodeValue(const Grid* grid, std::int32_t row, std::int32_t column) {
  if (!grid) return GeoidCorrection::kNoGeoid;
  const auto value = grid->TryGet(row, column);
  return value.Found ? value.Height : GeoidCorrection::kNoGeoid;
}

// The loaded check comes first and lies outside the try, so an unloaded model raises even for a
// position outside the area. The area check must precede locate, which is only defined inside it.
// Exceptions from the lookup itself are logged and become 999.
template <class Locate>
double Calculate(Model& model, double latitude, double longitude, bool inArea, Locate locate) {
  const Grid* grid = model.grid.Get();
  if (!grid) throw std::logic_error(model.notLoadedText);
  if (!inArea) {
    support::Log::Debug(std::string(model.rangeText) + LogNumber(latitude) + ", lon=" + LogNumber(longitude));
    return GeoidCorrection::kNoGeoid;
  }
  try {
    const GeoidGrid::CellPosition cell = locate(latitude, longitude);
    const GeoidCell* last = model.lastCell.Find();
    // Neighbouring points often share a cell, and a hit saves four node reads. The nodes are read
    // before Store is called, so a read that throws leaves the former cell in place. Cells with
    // missing nodes are kept too: later hits skip the reads but still log the error.
    if (!last || last->row != cell.Row || last->column != cell.Column) {
      last = &model.lastCell.Store(GeoidCell{.row = cell.Row,
                                             .column = cell.Column,
                                             .g00 = NodeValue(grid, cell.Row, cell.Column),
                                             .g10 = NodeValue(grid, cell.Row + 1, cell.Column),
                                             .g01 = NodeValue(grid, cell.Row, cell.Column + 1),
                                             .g11 = NodeValue(grid, cell.Row + 1, cell.Column + 1)});
    }
    // The margin below 999 avoids an exact comparison of doubles. One missing node rejects the
    // cell, even where T or U is 0 and that node would carry no weight. At 50° N the 2024 model
    // gets row 2100 and so also needs row 2101.
    if (last->g00 > 998.99 || last->g10 > 998.99 || last->g01 > 998.99 || last->g11 > 998.99) {
      support::Log::Error(std::string(model.invalidText) + std::to_string(cell.Row) + ", " +
                          std::to_string(cell.Column) + ")");
      return GeoidCorrection::kNoGeoid;
    }
    return GeoidGrid::Bilinear(last->g00, last->g10, last->g01, last->g11, cell.T, cell.U);
  } catch (const std::exception& e) {
    support::Log::Error(model.errorText + std::string(e.what()));
    return GeoidCorrection::kNoGeoid;
  }
}

}  // namespace

bool GeoidCorrection::InitializeGeoid2024Database() { return Model2024().grid.Initialize(); }
bool GeoidCorrection::InitializeGeoid2011Database() { return Model2011().grid.Initialize(); }
bool GeoidCorrection::TryInitializeFromProvider2024() { return Model2024().grid.TryLoadFromProvider(); }
bool GeoidCorrection::TryInitializeFromProvider2011() { return Model2011().grid.TryLoadFromProvider(); }
bool GeoidCorrection::IsGeoid2024Loaded() { return Model2024().grid.IsLoaded(); }
bool GeoidCorrection::IsGeoid2011Loaded() { return Model2011().grid.IsLoaded(); }

double GeoidCorrection::CalculateGeoid2024(double latitude, double longitude) {
  return Calculate(Model2024(), latitude, longitude, GeoidGrid::InArea2024(latitude, longitude),
                   GeoidGrid::Locate2024);
}

double GeoidCorrection::CalculateGeoid2011(double latitude, double longitude) {
  return Calculate(Model2011(), latitude, longitude, GeoidGrid::InArea2011(latitude, longitude),
                   GeoidGrid::Locate2011);
}

// Unlike CalculateGeoid2024 this does not raise on an unloaded model, since NodeValue accepts a
// null grid.
double GeoidCorrection::GetGeoid2024Value(std::int32_t row, std::int32_t column) {
  return NodeValue(Model2024().grid.Get(), row, column);
}

double GeoidCorrection::GetGeoid2011Value(std::int32_t row, std::int32_t column) {
  return NodeValue(Model2011().grid.Get(), row, column);
}

// NaN and infinities fail the first test and 999 the second; negative heights pass.
bool GeoidCorrection::IsValidGeoid(double value) { return std::isfinite(value) && value < 900; }

std::pair<double, double> GeoidCorrection::ApplyGeoid(double height, double geoid, double newGeoid) {
  if (IsValidGeoid(newGeoid) && std::isfinite(height) && std::isfinite(geoid)) {
    // The ellipsoidal height stays fixed: H = 100 and N = 40 with a new N of 38.5 give 101.5 and
    // 38.5, both summing to 140.
    return {height + geoid - newGeoid, newGeoid};
  }
  support::Log::Debug("ApplyGeoid: ジオイド高が得られないため高さを変えない target=" + LogNumber(newGeoid) +
                      " geoid=" + LogNumber(geoid));
  return {height, geoid};
}

double GeoidCorrection::ResolveBaseGeoid(double latitude, double longitude, double geoid) {
  // A geoid of 0 or 0.00005 counts as not given and is looked up, while -0.5 is returned as it is.
  // NaN fails the comparison and is looked up as well. The lookup raises when the 2011 model is
  // not loaded.
  if (std::fabs(geoid) >= 0.0001) return geoid;
  const double n = CalculateGeoid2011(latitude, longitude);
  // NaN rather than 999, so that ApplyGeoid's finite test on the old geoid fails and the height is
  // left unchanged.
  return IsValidGeoid(n) ? n : std::numeric_limits<double>::quiet_NaN();
}

namespace testing {

void ResetGeoidModelsForTests() {
  for (Model* m : {&Model2024(), &Model2011()}) {
    // Both go together: a kept cell would go on answering with the old grid's values after another
    // pack is loaded.
    m->grid.ResetForTests();
    m->lastCell.Forget();
  }
}

}  // namespace testing

}  // namespace engine
