/*
 * Finds nationwide extremes by walking whole correction tables and geoid grids, and tests single
 * positions against the TKY2JGD mesh. Current looks in a locked map and on a miss runs
 * ComputeCurrent over one mesh table, while GeoidDiff runs ComputeGeoid through a load-once slot.
 * Both scans compare unrounded values and round only when the result is built. The scans and the
 * land test start the engine service themselves before opening data. The two caches are
 * function-local statics shared by the process, so a test that switches data has to clear both,
 * together with the engine's version records.
 */
#include "tovc/calc/NationalMax.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>

#include "engine/EngineService.h"
#include "engine/LoadOnce.h"
#include "engine/MeshCodeUtility.h"
#include "engine/PackedDataSource.h"
#include "engine/QuakeLookup.h"
#include "engine/VelkorContext.h"
#include "tovc/calc/CalcNumbers.h"

namespace tovc::NationalMax {
namespace {

// A stored nullopt means that a scan found nothing, which is different from a missing key, so an
// empty answer is not scanned for again.
struct CurrentCache {
  std::mutex lock;
  std::map<std::string, std::optional<CurrentMax>, std::less<>> entries;
};

CurrentCache& Cache() {
  static CurrentCache cache;
  return cache;
}

// The slot holds an optional, so "computed, but no result" is a kept value distinct from "not
// loaded yet".
engine::LoadOnce<std::optional<GeoidDiffMax>>& GeoidSlot() {
  static engine::LoadOnce<std::optional<GeoidDiffMax>> slot(engine::OnLoadError::Keep);
  return slot;
}

// The number loses leading zeros, so a code such as 1234567 becomes "01234567" again.
std::string MeshText(std::int32_t code) {
  std::string text = std::to_string(code);
  if (text.size() < 8) text.insert(0, 8 - text.size(), '0');
  return text;
}

// Also used for mesh corners in degrees: a latitude step of 1/120 = 0.008333 becomes 0.0083, so
// the mesh code, not Lat and Lon, identifies the cell exactly.
double R4(double v) { return RoundEven(v, 4); }

}  // namespace

// East is the first argument of atan2, which makes the angle clockwise from north. Adding 360
// before fmod folds negative angles: East -1, North 0 gives -90, then 270. Horizontal is already
// rounded, so a shift that rounds to 0.0000 also gives 0.
double CurrentMax::Azimuth() const {
  if (Horizontal == 0) return 0;
  return std::fmod(std::atan2(East, North) * 180.0 / std::numbers::pi + 360.0, 360.0);
}

std::optional<CurrentMax> Current(std::string_view id, std::optional<std::string_view> pos2jgdVersion) {
  std::string key(id);
  // Only this set depends on a version. The key carries the resolved section, so different
  // arguments that lead to one section share one scan.
  if (id == "jgd2024d") key += "@" + engine::NationalMax::Pos2JgdSection(pos2jgdVersion);
  CurrentCache& cache = Cache();
  std::lock_guard guard(cache.lock);
  if (const auto it = cache.entries.find(key); it != cache.entries.end()) return it->second;
  // Computed inside the lock: one scan at a time, and callers of the same
  // key wait for the one scan rather than repeating it.
  std::optional<CurrentMax> result = ComputeCurrent(id, pos2jgdVersion);
  // Reached only when the scan did not throw, so after a failure the next call scans again.
  cache.entries.emplace(std::move(key), result);
  return result;
}

std::optional<CurrentMax> ComputeCurrent(std::string_view id, std::optional<std::string_view> pos2jgdVersion) {
  std::string section;
  std::string label;
  if (id == "jgd2024c") {
    section = "SemiDyna";
    label = "セミ・ダイナミック補正（JGD2011→JGD2024・毎年更新）";
  } else if (id == "jgd2024d") {
    section = engine::NationalMax::Pos2JgdSection(pos2jgdVersion);
    label = "定常時地殻変動補正（POS2JGD・2 か月ごと更新）";
  } else {
    throw std::invalid_argument("今期座標の補正は jgd2024c・jgd2024d です");
  }
  engine::EngineService::Initialize();
  std::optional<CurrentMax> result;
  {
    // The table lives only for the scan.
    engine::PackedDataSource::OpenedTable opened = engine::PackedDataSource::OpenTable(section);
    if (!opened.Found || !opened.Mesh) return std::nullopt;
    const packdata::MeshTable& table = *opened.Mesh;
    const double scale = table.Scale();
    // With two columns every height shift counts as 0, so the vertical maximum stays at the first
    // record with VUp 0.
    const bool hasHeight = table.ColumnCount() >= 3;

    std::int32_t points = 0;
    bool any = false;
    std::int32_t bestCode = 0;
    double bestNorth = 0, bestEast = 0, bestHorizontal = -1, bestUp = 0;
    std::int32_t upCode = 0;
    double upValue = 0, upMagnitude = -1;
    for (const auto& layer : table.Layers()) {
      for (std::size_t r = 0; r < layer.Codes.size(); ++r) {
        const std::int32_t code = layer.Codes[r];
        const double dLat = layer.Values[0][r] / scale;
        const double dLon = layer.Values[1][r] / scale;
        const double dH = hasHeight ? layer.Values[2][r] / scale : 0.0;
        // The south-west corner's latitude stands for the whole cell when the angular shift is
        // turned into metres.
        const auto metres = engine::QuakeLookup::Meters(MeshSouthWest(code).first, dLat, dLon);
        const double horizontal = std::sqrt(metres.North * metres.North + metres.East * metres.East);
        ++points;
        // The strict comparison keeps the first record on a tie. bestUp belongs to this same
        // record and is not the largest height shift.
        if (!any || horizontal > bestHorizontal) {
          bestCode = code;
          bestNorth = metres.North;
          bestEast = metres.East;
          bestHorizontal = horizontal;
          bestUp = dH;
        }
        // A separate search, which may end at another mesh. Magnitudes are compared but the sign
        // is kept: -0.5 beats 0.3 and is reported as -0.5.
        if (!any || std::abs(dH) > upMagnitude) {
          upCode = code;
          upValue = dH;
          upMagnitude = std::abs(dH);
        }
        any = true;
      }
    }
    if (!any) return std::nullopt;

    const auto [lat, lon] = MeshSouthWest(bestCode);
    const auto [vLat, vLon] = MeshSouthWest(upCode);
    result = CurrentMax{
        .Id = std::string(id),
        .Label = std::move(label),
        .Version = engine::NationalMax::Version(opened.Section),
        .Mesh = MeshText(bestCode),
        .Lat = R4(lat),
        .Lon = R4(lon),
        .North = R4(bestNorth),
        .East = R4(bestEast),
        .Horizontal = R4(bestHorizontal),
        .Up = R4(bestUp),
        .VMesh = MeshText(upCode),
        .VLat = R4(vLat),
        .VLon = R4(vLon),
        .VUp = R4(upValue),
        .Points = points,
    };
  }
  return result;
}

bool OnLand(double latitude, double longitude) noexcept {
  try {
    engine::EngineService::Initialize();
    const auto source = engine::VelkorContext::MeshDataFor("TKY2JGD.db");
    if (!source) return true;
    const std::string code = engine::MeshCodeUtility::LatLonToMeshCode(latitude, longitude);
    // One corner with a record is enough, so cells along the coast count as land.
    for (const auto& corner : engine::MeshCodeUtility::GetAdjacentMeshCodes(code)) {
      if (source->TryGet(corner).Found) return true;
    }
    return false;
  } catch (...) {
    // Only a mark for points at sea: never a reason to fail.
    return true;
  }
}

// Integer division picks out the digits. For 53394611 the latitude is 53/1.5 + 4/12 + 1/120 =
// 35.675 and the longitude is 39 + 100 + 6 * 0.125 + 1/80 = 139.7625.
std::pair<double, double> MeshSouthWest(std::int32_t code) {
  const double latitude = (code / 1000000) / 1.5 + ((code / 1000) % 10) / 12.0 + ((code / 10) % 10) / 120.0;
  const double longitude = (code / 10000) % 100 + 100 + ((code / 100) % 10) * 0.125 + (code % 10) / 80.0;
  return {latitude, longitude};
}

std::optional<GeoidDiffMax> ComputeGeoid() {
  engine::EngineService::Initialize();
  // One table at a time where possible: the 2011 grid must be there before
  // the 2024 grid is read.
  engine::PackedDataSource::OpenedTable g11 = engine::PackedDataSource::OpenTable("gsigeo2011");
  if (!g11.Grid) return std::nullopt;
  engine::PackedDataSource::OpenedTable g24 = engine::PackedDataSource::OpenTable("JPGEO2024");
  if (!g24.Grid) return std::nullopt;
  const packdata::GridTable& a = *g11.Grid;
  const packdata::GridTable& b = *g24.Grid;
  const double scaleA = a.Scale();
  const double scaleB = b.Scale();

  bool any = false;
  std::int32_t points = 0;
  std::int32_t maxRow = 0, maxColumn = 0, minRow = 0, minColumn = 0;
  double maxDiff = 0, maxA = 0, maxB = 0, minDiff = 0, minA = 0, minB = 0;
  for (std::int32_t row = a.FirstRow(); row <= a.LastRow(); ++row) {
    for (std::int32_t column = a.FirstColumn(); column <= a.LastColumn(); ++column) {
      const auto [foundA, storedA] = a.TryGet(row, column);
      if (!foundA) continue;
      // Rows are 1/60 degree apart, so 300 rows are 5 degrees of latitude; the column index is the
      // same in both grids.
      const auto [foundB, storedB] = b.TryGet(row + 300, column);
      if (!foundB) continue;
      const double valueA = storedA / scaleA;
      const double valueB = storedB / scaleB;
      // The negated comparison also rejects NaN. A cell dropped here counts neither for the
      // extremes nor for Points.
      if (!std::isfinite(valueA) || !(valueA < 900) || !std::isfinite(valueB) || !(valueB < 900)) continue;
      const double d = valueB - valueA;
      ++points;
      // Differences are signed, so if all are negative the maximum is the one closest to zero. The
      // first cell sets both extremes.
      if (!any || d > maxDiff) {
        maxDiff = d, maxA = valueA, maxB = valueB, maxRow = row, maxColumn = column;
      }
      if (!any || d < minDiff) {
        minDiff = d, minA = valueA, minB = valueB, minRow = row, minColumn = column;
      }
      any = true;
    }
  }
  if (!any) return std::nullopt;
  // Row 941 gives 20 + 941/60 = 35.683333, and column 790 gives 120 + 790/40 = 139.75.
  const auto latOf = [](std::int32_t row) { return RoundEven(20 + row / 60.0, 6); };
  const auto lonOf = [](std::int32_t column) { return RoundEven(120 + column / 40.0, 6); };
  return GeoidDiffMax{
      .MaxLat = latOf(maxRow),
      .MaxLon = lonOf(maxColumn),
      .MaxDiff = R4(maxDiff),
      .MaxG11 = R4(maxA),
      .MaxG24 = R4(maxB),
      .MinLat = latOf(minRow),
      .MinLon = lonOf(minColumn),
      .MinDiff = R4(minDiff),
      .MinG11 = R4(minA),
      .MinG24 = R4(minB),
      .Points = points,
      .V2011 = engine::NationalMax::Version(g11.Section),
      .V2024 = engine::NationalMax::Version(g24.Section),
  };
}

// Callers get a reference to the object kept by the slot, not a copy, so it must not be held
// across ResetNationalMaxForTests.
const std::optional<GeoidDiffMax>& GeoidDiff() {
  return *GeoidSlot().Load([] { return std::make_shared<const std::optional<GeoidDiffMax>>(ComputeGeoid()); });
}

}  // namespace tovc::NationalMax

namespace tovc::testing {

// Has to stay in this source file, because Cache and GeoidSlot have internal linkage.
void ResetNationalMaxForTests() {
  {
    auto& cache = NationalMax::Cache();
    std::lock_guard guard(cache.lock);
    cache.entries.clear();
  }
  NationalMax::GeoidSlot().Reset();
  engine::NationalMax::ResetVersionsForTests();
}

}  // namespace tovc::testing
