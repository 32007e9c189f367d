// The hand-over channel: round trips of empty requests ("raise the window")
// from the client to an in-process server, and the start of a server when
// nobody listens. Goals: 1,000 round trips in under 5 s; a start under
// 250 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/TovcOpenChannel.h"

namespace {

using support::TovcOpenChannel;

// A private temporary folder holding a stand-in executable; removed at the end.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/tovc-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    folder_ = pattern;
    ::setenv("TMPDIR", folder_.c_str(), 1);
    exe_ = folder_ + "/PlenvarJP";
    if (FILE* f = std::fopen(exe_.c_str(), "w")) std::fclose(f);
  }
  ~Scratch() {
    TovcOpenChannel::StopServers();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& Exe() const { return exe_; }

 private:
  std::string folder_;
  std::string exe_;
};

void BM_EmptyRequestRoundTrips(benchmark::State& state) {
  Scratch scratch;
  std::atomic<int> calls{0};
  if (!TovcOpenChannel::StartServer(
          scratch.Exe(), [&](const std::optional<std::string>&) { calls.fetch_add(1); }, nullptr)) {
    state.SkipWithError("the server did not start");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      if (!TovcOpenChannel::TrySend(scratch.Exe(), "", 3000)) {
        state.SkipWithError("a request was not answered");
        return;
      }
    }
  }
  state.counters["round_trips_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmptyRequestRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartWhenNobodyListens(benchmark::State& state) {
  Scratch scratch;
  for (auto _ : state) {
    if (!TovcOpenChannel::StartServer(scratch.Exe(), nullptr, nullptr)) {
      state.SkipWithError("the server did not start");
      return;
    }
    state.PauseTiming();
    TovcOpenChannel::StopServers();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartWhenNobodyListens)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
