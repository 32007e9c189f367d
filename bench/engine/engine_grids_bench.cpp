// Corner interpolation and geoid look-ups over the in-memory provider, on one
// and on eight threads. Consecutive points lie 1 m apart, so most calls hit
// the last cell. Compare the per-call times of the 1- and 8-thread runs for
// the speed-up (no global lock on these paths).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "engine/GeoidCorrection.h"
#include "support/InMemoryDataProvider.h"
#include "support/TestMeshStep.h"

namespace {

enginetest::TestManager* gManager = nullptr;

// 1 m is about 9.0e-6 degrees of latitude and 1.1e-5 of longitude here; the
// line runs north-east and starts over after 20 km.
constexpr int kLineLength = 20000;
double LatAt(long k, int thread) { return 35.45 + 0.02 * thread + static_cast<double>(k % kLineLength) * 9.0e-6 * 0.6; }
double LonAt(long k, int thread) { return 139.40 + 0.02 * thread + static_cast<double>(k % kLineLength) * 1.1e-5 * 0.8; }

void BM_CalculateBilinearCorrection(benchmark::State& state) {
  long k = 0;
  const int t = state.thread_index();
  for (auto _ : state) {
    benchmark::DoNotOptimize(gManager->CalculateBilinearCorrection(std::nullopt, LatAt(k, t), LonAt(k, t)));
    ++k;
  }
}
BENCHMARK(BM_CalculateBilinearCorrection)->Iterations(1000000)->Threads(1)->Threads(8)->UseRealTime();

void BM_CalculateGeoid2024(benchmark::State& state) {
  long k = 0;
  const int t = state.thread_index();
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::GeoidCorrection::CalculateGeoid2024(LatAt(k, t), LonAt(k, t)));
    ++k;
  }
}
BENCHMARK(BM_CalculateGeoid2024)->Iterations(1000000)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  enginetest::InMemoryDataProvider provider;
  // TKY2JGD-like linear field over 35.5° to 36° N, 139.375° to 140.125° E.
  const enginetest::LinearMeshField field{1165143, 37, -11, -1161831, -13, 29};
  provider.AddMesh("TKY2JGD.db", enginetest::MeshTableBuilder().AddBlock(0, 4260, 4330, 3150, 3210, field).Build());
  provider.AddGrid("JPGEO2024.db", enginetest::MakeGrid(2100, 1600, enginetest::LinearGridField{300000, 7, -3}));
  enginetest::TestManager manager;
  gManager = &manager;
  if (!manager.Initialize() || !engine::GeoidCorrection::InitializeGeoid2024Database()) {
    std::fputs("loading the in-memory data failed\n", stderr);
    return EXIT_FAILURE;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gManager = nullptr;
  return EXIT_SUCCESS;
}
