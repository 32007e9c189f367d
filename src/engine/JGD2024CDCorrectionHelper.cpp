#include "engine/JGD2024CDCorrectionHelper.h"

#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

#include "engine/CornerInterpolation.h"
#include "engine/CornerStepRecorder.h"
#include "engine/SQLiteConnection.h"
#include "engine/VelkorContext.h"
#include "engine/VelkorDesktop.h"
#include "support/Log.h"

namespace engine {
namespace {

std::atomic<std::uint64_t> gNextHelperId{1};

struct ThreadCell {
  std::uint64_t helperId = 0;
  std::uint64_t generation = 0;
  CurrentEpochCorrectionCore::LastCell cell;
};

// The semi-dynamic grid and up to five POS2JGD versions; a linear search is
// the fastest, and the oldest entry goes once there are many.
constexpr std::size_t kMaxThreadCells = 16;
thread_local std::vector<ThreadCell> tlsLastCells;

}  // namespace

CurrentEpochCorrectionCore::CurrentEpochCorrectionCore(std::string dbFileName, std::string label)
    : dbFileName_(std::move(dbFileName)),
      label_(std::move(label)),
      id_(gNextHelperId.fetch_add(1)) {}

CurrentEpochCorrectionCore::~CurrentEpochCorrectionCore() = default;

CurrentEpochCorrectionCore::LastCell* CurrentEpochCorrectionCore::ThreadLastCell() const {
  for (ThreadCell& entry : tlsLastCells) {
    if (entry.helperId == id_) {
      return entry.generation == generation_.load(std::memory_order_acquire) ? &entry.cell
                                                                             : nullptr;
    }
  }
  return nullptr;
}

void CurrentEpochCorrectionCore::StoreThreadLastCell(LastCell cell) const {
  const std::uint64_t generation = generation_.load(std::memory_order_acquire);
  for (ThreadCell& entry : tlsLastCells) {
    if (entry.helperId == id_) {
      entry.generation = generation;
      entry.cell = std::move(cell);
      return;
    }
  }
  if (tlsLastCells.size() >= kMaxThreadCells) tlsLastCells.erase(tlsLastCells.begin());
  tlsLastCells.push_back(ThreadCell{id_, generation, std::move(cell)});
}

std::optional<CurrentEpochCorrectionCore::LastCell>
CurrentEpochCorrectionCore::LastCellOfThisThread() const {
  if (const LastCell* cell = ThreadLastCell()) return *cell;
  return std::nullopt;
}

void CurrentEpochCorrectionCore::ResetForTests() {
  std::lock_guard guard(loadLock_);
  loaded_.store(false, std::memory_order_release);
  dataSet_.reset();
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

bool CurrentEpochCorrectionCore::TryInitializeFromProvider() {
  auto source = VelkorContext::MeshDataFor(dbFileName_);
  if (!source) return false;
  std::lock_guard guard(loadLock_);
  if (!loaded_.load(std::memory_order_relaxed)) {
    dataSet_ = std::move(source);
    loaded_.store(true, std::memory_order_release);
  }
  return true;
}

bool CurrentEpochCorrectionCore::InitializeDatabase() {
  if (IsLoaded()) return true;
  const std::string prefix = "[" + label_ + "] ";
  try {
    if (TryInitializeFromProvider()) return true;
  } catch (const std::exception& e) {
    // A broken pack: one line and no fallback.
    support::Log::Error(prefix + "InitializeDatabase エラー: " + e.what());
    return false;
  }
  // The older per-file path. Nothing is copied: the copy could never be
  // opened, because the database access refuses every file.
  try {
    (void)VelkorDesktop::OpenPackageFileAsync(dbFileName_);
  } catch (const std::exception& e) {
    support::Log::Error(prefix + "GetDatabasePathSync エラー: " + e.what());
    return false;
  }
  try {
    SQLiteConnection connection(dbFileName_);
  } catch (const std::exception& e) {
    support::Log::Error(prefix + "InitializeDatabase エラー: " + e.what());
  }
  return false;
}

std::optional<CurrentEpochCorrectionCore::Corner> CurrentEpochCorrectionCore::QueryCorner(
    std::string_view code) const {
  const auto* source = Source();
  if (!source) return std::nullopt;
  const auto values = source->TryGet(code);
  if (!values.Found) return std::nullopt;
  return Corner{values.First, values.Second, values.Third};
}

std::optional<CurrentEpochCorrectionCore::FourCornerCorrections>
CurrentEpochCorrectionCore::GetFourCornerCorrections(std::string_view code) {
  if (!IsLoaded()) return std::nullopt;
  if (const LastCell* last = ThreadLastCell(); last && last->MeshCode == code)
    return last->Corrections;
  try {
    const auto codes = GetAdjacentMeshCodes5x(code);
    std::optional<Corner> corners[4];
    bool any = false;
    for (std::size_t i = 0; i < 4; ++i) {
      corners[i] = QueryCorner(codes[i]);
      any = any || corners[i].has_value();
    }
    std::optional<FourCornerCorrections> result;
    if (any) {
      result = FourCornerCorrections{corners[0].value_or(Corner{}), corners[1].value_or(Corner{}),
                                     corners[2].value_or(Corner{}), corners[3].value_or(Corner{})};
    }
    StoreThreadLastCell(LastCell{std::string(code), result});
    return result;
  } catch (const std::exception& e) {
    support::Log::Debug(std::string("4隅の補正値取得エラー: ") + e.what());
    return std::nullopt;
  }
}

std::tuple<double, double, double> CurrentEpochCorrectionCore::GetCorrectionValues(
    double latitude, double longitude) {
  if (!IsLoaded()) return {0.0, 0.0, 0.0};
  const std::string code = LatLonToMeshCode5x(latitude, longitude);
  const auto corners = GetFourCornerCorrections(code);
  if (!corners) return {0.0, 0.0, 0.0};
  const auto [fy, fx] = GetRelativePosition5x(code, latitude, longitude);
  const FourCornerCorrections& c = *corners;
  using CornerInterpolation::Bilinear;
  const double dB =
      Bilinear(c.SouthWest.DbSec, c.SouthEast.DbSec, c.NorthWest.DbSec, c.NorthEast.DbSec, fy, fx);
  const double dL =
      Bilinear(c.SouthWest.DlSec, c.SouthEast.DlSec, c.NorthWest.DlSec, c.NorthEast.DlSec, fy, fx);
  const double dH =
      Bilinear(c.SouthWest.DhM, c.SouthEast.DhM, c.NorthWest.DhM, c.NorthEast.DhM, fy, fx);
  return {dB / 3600, dL / 3600, dH};
}

EnginePoint CurrentEpochCorrectionCore::KonkiToGenkiWithCorrection(double latitude,
                                                                   double longitude, double height,
                                                                   double geoid) {
  if (!IsLoaded()) throw std::logic_error(kNotInitialized);
  const auto [dB, dL, dH] = GetCorrectionValues(latitude, longitude);
  const double h = height == EnginePoint::kNoHeight ? EnginePoint::kNoHeight : height - dH;
  return EnginePoint{latitude - dB, longitude - dL, h, geoid};
}

EnginePoint CurrentEpochCorrectionCore::GenkiToKonkiWithCorrection(double latitude,
                                                                   double longitude, double height,
                                                                   double geoid) {
  if (!IsLoaded()) throw std::logic_error(kNotInitialized);
  using CoordinateConverter::CornerStepRecorder;
  // These steps record no corners; the record is still cut back per pass so
  // that the iteration keeps the same shape as the other reverse steps.
  const std::int32_t mark = CornerStepRecorder::Mark();
  double x = latitude;
  double y = longitude;
  double h = height;
  for (int pass = 0; pass < 6; ++pass) {
    CornerStepRecorder::Truncate(mark);
    const EnginePoint back = KonkiToGenkiWithCorrection(x, y, h, geoid);
    const double eLat = latitude - back.Latitude;
    const double eLon = longitude - back.Longitude;
    const double eH = height - back.Height;
    x += eLat;
    y += eLon;
    h += eH;
    if (std::fabs(eLat) * 3600 < 0.001 && std::fabs(eLon) * 3600 < 0.001 && std::fabs(eH) < 0.001)
      break;
  }
  return EnginePoint{x, y, h, geoid};
}

}  // namespace engine
