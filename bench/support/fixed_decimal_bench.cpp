// Cost of the fixed-decimal text that every writer produces per coordinate.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "support/FixedDecimal.h"

namespace {

// The fixed seed yields the same 4096 values on each run, spread evenly from -scale to scale, so
// both benchmarks format the same numbers for the same decimals.
std::vector<double> Values(double scale) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> d(-scale, scale);
  std::vector<double> values(4096);
  for (double& v : values) v = d(rng);
  return values;
}

void BM_WriteFixed(benchmark::State& state) {
  const int decimals = static_cast<int>(state.range(0));
  const auto values = Values(decimals >= 7 ? 180.0 : 100000.0);
  // Sized for the largest decimal count, so the buffer fits whichever argument is run.
  char buffer[support::FixedTextCapacity(support::kMaxFixedDecimals)];
  std::size_t i = 0;
  for (auto _ : state) {
    // 4096 is a power of two, so the mask wraps the index: after values[4095] comes values[0].
    char* end = support::WriteFixed(buffer, buffer + sizeof buffer, values[i++ & 4095], decimals);
    benchmark::DoNotOptimize(end);
  }
}

void BM_AppendFixed(benchmark::State& state) {
  const int decimals = static_cast<int>(state.range(0));
  const auto values = Values(decimals >= 7 ? 180.0 : 100000.0);
  std::string out;
  out.reserve(64);
  std::size_t i = 0;
  for (auto _ : state) {
    // clear() keeps the reserved capacity, so short results are appended without allocating.
    out.clear();
    support::AppendFixed(out, values[i++ & 4095], decimals);
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_WriteFixed)->Arg(2)->Arg(3)->Arg(9);
BENCHMARK(BM_AppendFixed)->Arg(3)->Arg(9);

}  // namespace

BENCHMARK_MAIN();
