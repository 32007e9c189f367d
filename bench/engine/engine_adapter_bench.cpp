// The file-conversion hot path of the engine adapter over the sample pack:
// per vertex ToWgs84 once, then per output ConvertFromWgs84, ComputeCcq
// (which converts again) and QuakeGaps. 100,000 vertices in all (split over
// the threads) from (tokyo, jp:9) with heights into (jgd2024bd, geographic),
// (jgd2011, utm:54) and (wgs84, geographic), on one and on eight threads.
// Consecutive vertices lie about 1 m apart inside the sample's test block.
// After the runs the speed-up of eight threads over one is printed; on a
// machine with at least eight cores a speed-up below 4 ends with exit code 1.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineService.h"
#include "engine/JapanToday.h"
#include "engine/VelkorDesktop.h"
#include "engine/VelkorTransformer.h"
#include "geodata/GaussKrugerProjection.h"
#include "SpeedUpReporter.h"
#include "support/SamplePackFolder.h"

namespace {

namespace fs = std::filesystem;
using geodata::CoordRef;
using geodata::Datum;
using geodata::Zone;

constexpr long kVertices = 100000;
constexpr int kLineLength = 20000;

const CoordRef kSource(Datum::Tokyo, Zone::Jp(9));
const CoordRef kTargets[] = {CoordRef(Datum::Jgd2024BD), CoordRef(Datum::Jgd2011, Zone::Utm(54)),
                             CoordRef(Datum::Wgs84)};

// Plane coordinates of a Tokyo-datum point inside the test block; each
// thread walks its own line.
geodata::PlanePoint VertexAt(long k, int thread) {
  const double lat = 32.70 + 0.05 * thread + static_cast<double>(k % kLineLength) * 9.0e-6 * 0.6;
  const double lon = 137.02 + 0.05 * thread + static_cast<double>(k % kLineLength) * 1.1e-5 * 0.8;
  return *geodata::GaussKrugerProjection::ToPlaneRectangular(9, geodata::Ellipsoid::Bessel, lat,
                                                            lon);
}

void BM_FileVertices(benchmark::State& state) {
  engine::VelkorTransformer t;
  const int thread = state.thread_index();
  long k = 0;
  long converted = 0;
  for (auto _ : state) {
    const geodata::PlanePoint xy = VertexAt(k, thread);
    const auto w = t.ToWgs84(12.5, 36.7, kSource, xy.X, xy.Y);
    if (w) {
      ++converted;
      for (const CoordRef& target : kTargets) {
        benchmark::DoNotOptimize(
            t.ConvertFromWgs84(w->OrthometricHeight, w->GeoidHeight, target, w->Latitude, w->Longitude));
        benchmark::DoNotOptimize(t.ComputeCcq(kSource, 12.5, 36.7, xy.X, xy.Y, w->Latitude,
                                              w->Longitude, target));
        benchmark::DoNotOptimize(t.QuakeGaps(kSource, target, w->Latitude, w->Longitude));
      }
    }
    ++k;
  }
  if (converted != k) state.SkipWithError("a vertex did not convert");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileVertices)
    ->Name("FileVertices/threads:1")
    ->Iterations(kVertices)
    ->Threads(1)
    ->UseRealTime();
BENCHMARK(BM_FileVertices)
    ->Name("FileVertices/threads:8")
    ->Iterations(kVertices / 8)
    ->Threads(8)
    ->UseRealTime();


}  // namespace

int main(int argc, char** argv) {
  const std::optional<std::string> folder = engine::test_support::SamplePackFolder();
  if (!folder) {
    std::fprintf(stderr, "no sample pack in this build\n");
    return 2;
  }
  const fs::path appData = fs::temp_directory_path() / "engine-adapter-bench";
  fs::create_directories(appData);
  engine::testing::FixJapanToday(
      std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::May, std::chrono::day{1}});
  engine::VelkorDesktop::Configure(appData.string(), *folder);
  const auto failed = engine::EngineService::Initialize();
  if (!failed.empty()) {
    std::fprintf(stderr, "the sample pack did not load: %s\n", failed.front().c_str());
    return 2;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  enginebench::SpeedUpReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fs::remove_all(appData);

  return reporter.Judge({"FileVertices"}, 4);
}
