// Resolution of typed event names ("--event"): 10^5 texts through
// QuakeLookup::Resolve, a mix of ids in several spellings, whole and partial
// names, ambiguous names and unknown texts, as people and the MCP server
// type them. Needs no pack: the event catalogue is built in.

#include <benchmark/benchmark.h>

#include <array>
#include <string_view>
#include <vector>

#include "engine/QuakeLookup.h"

namespace {

constexpr std::array<std::string_view, 12> kTexts = {
    "jgd2011:7",        " JGD2011-7 ",      "ｊｇｄ２０１１：７", "jgd2024b : 4",
    "東北",             "令和８年熊本地震", "東北地方太平洋沖地震", "能登半島地震",
    "熊本",             "xyz",              "十勝沖",           "  ",
};

void BM_Resolve(benchmark::State& state) {
  std::vector<engine::QuakeEvent> candidates;
  std::size_t k = 0;
  std::int64_t found = 0;
  for (auto _ : state) {
    const auto event = engine::QuakeLookup::Resolve(kTexts[k % kTexts.size()], candidates);
    found += event.has_value() ? 1 : 0;
    benchmark::DoNotOptimize(candidates.data());
    ++k;
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Resolve)->Iterations(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
