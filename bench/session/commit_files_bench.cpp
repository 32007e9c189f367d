// Committing 1,000 small outputs, each a data file with its correction-quality
// report and sidecar (three files, a few hundred bytes each), into one folder
// on the disk: first as new files, then over the older set. Every commit
// flushes its files and folder, so this measures the cost of the safe commit
// itself (temporaries, backups, journal, recovery scan) rather than any
// conversion. The folder is made under $TOVC_BENCH_DIR, else the working
// folder (a real disk: a temporary folder in memory would hide the flushes).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "session/CommitFiles.h"
#include "support/FileSystem.h"

namespace {

constexpr int kOutputs = 1000;

std::filesystem::path BenchFolder() {
  const char* base = std::getenv("TOVC_BENCH_DIR");
  const std::filesystem::path root =
      base != nullptr && *base != '\0' ? base : std::filesystem::current_path();
  return root / ("commit-bench-" + std::to_string(::getpid()));
}

std::vector<session::OutputFile> Outputs(const std::string& folder, int n, char fill) {
  const std::string stem = folder + "/out" + std::to_string(n);
  return {{stem + ".csv", support::Bytes(400, static_cast<std::uint8_t>(fill))},
          {stem + "_ccq.csv", support::Bytes(200, static_cast<std::uint8_t>(fill))},
          {stem + ".csv.acrs", support::Bytes(300, static_cast<std::uint8_t>(fill))}};
}

void CommitAll(const std::string& folder, char fill) {
  for (int n = 0; n < kOutputs; ++n) {
    session::CommitFiles(Outputs(folder, n, fill), true, {}, support::RealFileSystem());
  }
}

void BM_Commit1000New(benchmark::State& state) {
  const auto folder = BenchFolder();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    state.ResumeTiming();
    CommitAll(folder, 'a');
  }
  std::filesystem::remove_all(folder);
}

void BM_Commit1000OverOlder(benchmark::State& state) {
  const auto folder = BenchFolder();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  CommitAll(folder, 'a');
  char fill = 'b';
  for (auto _ : state) {
    CommitAll(folder, fill);
    fill = fill == 'b' ? 'c' : 'b';
  }
  std::filesystem::remove_all(folder);
}

// The same outputs written without their sidecar over the older set, whose
// sidecars go with the old files in the same commit.
void BM_Commit1000WithdrawingOldSidecars(benchmark::State& state) {
  const auto folder = BenchFolder();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  CommitAll(folder, 'a');
  char fill = 'b';
  for (auto _ : state) {
    state.PauseTiming();
    for (int n = 0; n < kOutputs; ++n) {
      const auto sidecar = Outputs(folder, n, fill)[2];
      session::CommitFiles({sidecar}, true, {}, support::RealFileSystem());
    }
    state.ResumeTiming();
    for (int n = 0; n < kOutputs; ++n) {
      auto files = Outputs(folder, n, fill);
      files.pop_back();
      session::CommitFiles(files, true, {}, support::RealFileSystem(), {.WithdrawsOldSidecars = true});
    }
    fill = fill == 'b' ? 'c' : 'b';
  }
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_Commit1000New)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Commit1000OverOlder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Commit1000WithdrawingOldSidecars)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
