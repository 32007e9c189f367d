// One point in every datum and the longest single chain, over the in-memory
// fixtures of every data set, on one and on eight threads:
//   ConvertAll: 100,000 points in all (split over the threads), from JGD2011
//     with a height and zone 9, ten datums each;
//   WGS84ToJGD2024BD: 10^6 calls in all (inverse and forward PatchJGD inside
//     the reverse step, then up to six fixed-point passes of POS2JGD).
// Consecutive points lie about 1 m apart, as the vertices of a file do.
// After the runs the speed-up of eight threads over one is printed; on a
// machine with at least eight cores a speed-up below 4 ends with exit code 1.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/CoordinateConverter.h"
#include "engine/GeoidCorrection.h"
#include "engine/JGD2011Correction.h"
#include "engine/JGD2024BCorrection.h"
#include "engine/JGD2024CCorrection.h"
#include "engine/JGD2024DCorrection.h"
#include "engine/JapanToday.h"
#include "engine/PointConverter.h"
#include "engine/TokyoJGDCorrection.h"
#include "SpeedUpReporter.h"
#include "support/DatumFixtures.h"
#include "support/InMemoryDataProvider.h"

namespace {

constexpr int kLineLength = 20000;
constexpr long kConvertAllPoints = 100000;
constexpr long kChainCalls = 1000000;

// Inside the fixture block; each thread walks its own line.
double LatAt(long k, int thread) {
  return 35.62 + 0.04 * thread + static_cast<double>(k % kLineLength) * 9.0e-6 * 0.6;
}
double LonAt(long k, int thread) {
  return 139.42 + 0.02 * thread + static_cast<double>(k % kLineLength) * 1.1e-5 * 0.8;
}

void BM_ConvertAll(benchmark::State& state) {
  long k = 0;
  const int t = state.thread_index();
  for (auto _ : state) {
    auto all = engine::PointConverter::ConvertAll(geodata::Datum::Jgd2011, 10.0, 9, std::nullopt,
                                                  LatAt(k, t), LonAt(k, t));
    benchmark::DoNotOptimize(all);
    ++k;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertAll)
    ->Name("ConvertAll/threads:1")
    ->Iterations(kConvertAllPoints)
    ->Threads(1)
    ->UseRealTime();
BENCHMARK(BM_ConvertAll)
    ->Name("ConvertAll/threads:8")
    ->Iterations(kConvertAllPoints / 8)
    ->Threads(8)
    ->UseRealTime();

void BM_WGS84ToJGD2024BD(benchmark::State& state) {
  long k = 0;
  const int t = state.thread_index();
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::CoordinateConverter::WGS84ToJGD2024BD(
        std::nullopt, LatAt(k, t), LonAt(k, t), 10.0, 36.7));
    ++k;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WGS84ToJGD2024BD)
    ->Name("WGS84ToJGD2024BD/threads:1")
    ->Iterations(kChainCalls)
    ->Threads(1)
    ->UseRealTime();
BENCHMARK(BM_WGS84ToJGD2024BD)
    ->Name("WGS84ToJGD2024BD/threads:8")
    ->Iterations(kChainCalls / 8)
    ->Threads(8)
    ->UseRealTime();


}  // namespace

int main(int argc, char** argv) {
  engine::testing::FixJapanToday(
      std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::May, std::chrono::day{1}});
  enginetest::InMemoryDataProvider provider;
  enginetest::datum::AddAll(provider);
  if (!engine::TokyoJGDCorrection::InitializeDatabase() ||
      !engine::JGD2011Correction::InitializeDatabase() ||
      !engine::JGD2024BCorrection::InitializeDatabase() ||
      !engine::GeoidCorrection::InitializeGeoid2024Database() ||
      !engine::GeoidCorrection::InitializeGeoid2011Database() ||
      !engine::JGD2024CCorrection::InitializeDatabase() ||
      !engine::JGD2024DCorrection::InitializeDatabase()) {
    std::fprintf(stderr, "the fixtures did not load\n");
    return 2;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  enginebench::SpeedUpReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  return reporter.Judge({"ConvertAll", "WGS84ToJGD2024BD"}, 4);
}
