// The earthquake-gap pre-test and lookup of one converted vertex over the
// sample pack: 10^6 calls far from every excluded area (must neither convert
// nor lock) and 10^5 near the sample's areas (converts to JGD2000 and JGD2024
// and looks the events up), each on 1 and on 8 threads. The counter
// "conversions" is the share of calls that converted the position.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/EngineService.h"
#include "engine/EngineTesting.h"
#include "engine/PackIdentity.h"
#include "engine/QuakeLookup.h"
#include "engine/VelkorDesktop.h"

namespace {

constexpr int kLine = 10000;

void BM_GapsFar(benchmark::State& state) {
  const std::int64_t before = engine::testing::QuakeWgs84ConversionCount();
  long k = 0;
  const int t = state.thread_index();
  for (auto _ : state) {
    // Around Tokyo, hundreds of kilometres from the sample's areas.
    const double lat = 35.6 + 0.001 * t + static_cast<double>(k % kLine) * 1e-6;
    const double lon = 139.5 + 0.001 * t + static_cast<double>(k % kLine) * 1e-6;
    benchmark::DoNotOptimize(engine::QuakeLookup::GapsOnPathWgs84("tokyo", "jgd2024b", lat, lon));
    ++k;
  }
  if (t == 0) {
    state.counters["conversions"] = benchmark::Counter(
        static_cast<double>(engine::testing::QuakeWgs84ConversionCount() - before),
        benchmark::Counter::kAvgIterations);
  }
}
BENCHMARK(BM_GapsFar)->Iterations(1000000)->Threads(1)->Threads(8)->UseRealTime();

void BM_GapsNear(benchmark::State& state) {
  long k = 0;
  const int t = state.thread_index();
  for (auto _ : state) {
    // Across the cells 49372255 to 49372666 (the sample's three areas).
    const double lat = 32.875 + static_cast<double>((k + t) % 100) * 1e-4;
    const double lon = 137.30 + static_cast<double>(k % kLine) * 5.5e-5;
    benchmark::DoNotOptimize(engine::QuakeLookup::GapsOnPathWgs84("tokyo", "jgd2024b", lat, lon));
    ++k;
  }
}
BENCHMARK(BM_GapsNear)->Iterations(100000)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
#ifdef TOVC_SAMPLE_PACK_DIR
  namespace fs = std::filesystem;
  if (engine::CompiledPackName().empty() ||
      !fs::is_regular_file(fs::path(TOVC_SAMPLE_PACK_DIR) /
                           std::string(engine::CompiledPackName()))) {
    std::fputs("this build has no sample pack\n", stderr);
    return EXIT_FAILURE;
  }
  const fs::path appData =
      fs::temp_directory_path() / ("tovc-quake-bench-" + std::to_string(::getpid()));
  engine::VelkorDesktop::Configure(appData.string(), TOVC_SAMPLE_PACK_DIR);
  if (!engine::EngineService::Initialize().empty() || engine::QuakeLookup::Bounds().empty()) {
    std::fputs("loading the sample pack failed\n", stderr);
    return EXIT_FAILURE;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(appData, ec);
  return EXIT_SUCCESS;
#else
  (void)argc;
  (void)argv;
  std::fputs("this build has no sample pack\n", stderr);
  return EXIT_FAILURE;
#endif
}
