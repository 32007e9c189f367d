// The reverse TKY2JGD and PatchJGD steps with heights over the in-memory
// provider, on one and on eight threads. Consecutive points lie 1 m apart.
// The counters give the share of calls by Newton passes; compare the per-call
// times of the 1- and 8-thread runs for the speed-up.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/CorrectionInverse.h"
#include "engine/GeoidCorrection.h"
#include "engine/JGD2011Correction.h"
#include "engine/TokyoJGDCorrection.h"
#include "support/InMemoryDataProvider.h"

namespace {

constexpr int kLineLength = 20000;
// The factors 0.6 and 0.8 split each 1 m step into its north and east parts. Thread 7 starts at
// 35.67 and ends near 35.778, still inside the fixture's latitudes; a longer line or more threads
// must keep to them.
double LatAt(long k, int thread) {
  return 35.6 + 0.01 * thread + static_cast<double>(k % kLineLength) * 9.0e-6 * 0.6;
}
// Thread 7 runs from 139.57 to about 139.746, short of the eastern edge at 140.125.
double LonAt(long k, int thread) {
  return 139.5 + 0.01 * thread + static_cast<double>(k % kLineLength) * 1.1e-5 * 0.8;
}

template <engine::EnginePoint (*Reverse)(double, double, double, double)>
void BM_Reverse(benchmark::State& state) {
  long k = 0;
  const int t = state.thread_index();
  // Each thread counts in its own array. The index is not checked, so a pass count must stay
  // between 0 and 20.
  std::array<std::int64_t, 21> passes{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(Reverse(LatAt(k, t), LonAt(k, t), 10.0, 36.7));
    // Read straight after the call, before the next point can replace the count.
    ++passes[static_cast<std::size_t>(engine::testing::LastInversePasses())];
    ++k;
  }
  // Slot 0 is counted but not reported, so the shares add up to less than 1 if a call made no
  // pass.
  for (std::size_t p = 1; p < passes.size(); ++p) {
    if (passes[p] != 0) {
      state.counters["passes_" + std::to_string(p)] =
          benchmark::Counter(static_cast<double>(passes[p]), benchmark::Counter::kAvgIterations);
    }
  }
}
// The iterations are per thread, so the run on eight threads makes 8,000,000 calls.
BENCHMARK(BM_Reverse<&engine::TokyoJGDCorrection::JGD2000ToTokyo>)
    ->Name("JGD2000ToTokyo")
    ->Iterations(1000000)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(BM_Reverse<&engine::JGD2011Correction::JGD2011ToJGD2000WithCorrection>)
    ->Name("JGD2011ToJGD2000WithCorrection")
    ->Iterations(1000000)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Filled before the databases are initialised below, as they load from it.
  enginetest::InMemoryDataProvider provider;
  // Linear fields over 35.5° to 36.08° N, 139.375° to 140.125° E.
  provider.AddMesh("TKY2JGD.db",
                   enginetest::MeshTableBuilder()
                       .AddBlock(0, 4260, 4330, 3150, 3210, {1165143, 37, -11, -1161831, -13, 29})
                       .Build());
  provider.AddMesh("jgdMerge2011.db",
                   enginetest::MeshTableBuilder()
                       .AddBlock(1, 4260, 4330, 3150, 3210, {200000, 11, -7, -150000, 5, 9})
                       .AddBlock(3, 4260, 4330, 3150, 3210, {-80000, -3, 13, 120000, 7, -4})
                       .AddBlock(7, 4260, 4330, 3150, 3210, {50000, 6, 2, 30000, -9, 3})
                       .Build());
  provider.AddGrid("gsigeo2011_ver2_2.db",
                   enginetest::MakeGrid(1000, 850, enginetest::LinearGridField{350000, 5, 11}));
  // Stops at the first failure; all three loads finish before any benchmark thread starts.
  if (!engine::TokyoJGDCorrection::InitializeDatabase() ||
      !engine::JGD2011Correction::InitializeDatabase() ||
      !engine::GeoidCorrection::InitializeGeoid2011Database()) {
    std::fputs("loading the in-memory data failed\n", stderr);
    return EXIT_FAILURE;
  }
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows, so what is left is an error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
