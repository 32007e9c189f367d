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

#include "bench_folder.h"
#include "support/TovcOpenChannel.h"

namespace {

using support::TovcOpenChannel;

// A private temporary folder (TMPDIR points into it) holding a stand-in
// executable; the servers started in it are stopped at the end.
class Scratch {
 public:
  Scratch() : exe_(folder_.Root() + "/PlenvarJP") {
    ::setenv("TMPDIR", folder_.Root().c_str(), 1);
    support::bench::TouchFile(exe_);
  }
  ~Scratch() { TovcOpenChannel::StopServers(); }
  const std::string& Exe() const { return exe_; }

 private:
  support::bench::BenchFolder folder_;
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
