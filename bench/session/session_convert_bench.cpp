// Converting a 100,000-point CSV file into three references with the real
// engine over the sample pack: points per second for one session, and for
// eight sessions on eight threads that share only the engine (the speed-up
// shows whether anything serialises them). Also counts the Progress calls of
// a run, which the 0.05 s throttle keeps at most seconds / 0.05 + 2.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/PackIdentity.h"
#include "engine/VelkorDesktop.h"
#include "engine/VelkorTransformer.h"
#include "session/FileConversionSession.h"

namespace {

namespace fs = std::filesystem;
using geodata::CoordRef;
using geodata::Datum;
using geodata::Zone;

constexpr int kPoints = 100000;

struct Setup {
  bool Ready = false;
  std::string Folder;
  std::string Input;
};

const Setup& Prepared() {
  static const Setup setup = [] {
    Setup s;
#ifdef TOVC_SAMPLE_PACK_DIR
    const std::string id(engine::CompiledPackName());
    if (id.empty() || !fs::is_regular_file(fs::path(TOVC_SAMPLE_PACK_DIR) / id)) return s;
    char pattern[] = "/tmp/tovc-convert-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return s;
    s.Folder = pattern;
    fs::create_directories(s.Folder + "/appdata");
    engine::VelkorDesktop::Configure(s.Folder + "/appdata", TOVC_SAMPLE_PACK_DIR);
    s.Input = s.Folder + "/pts.csv";
    std::ofstream csv(s.Input, std::ios::binary);
    csv << "点名,lat,lon,h\n";
    for (int i = 0; i < kPoints; ++i) {
      csv << 'P' << i << ',' << 35.0 + (i % 1000) * 0.0005 << ',' << 139.3 + (i / 1000) * 0.005 << ','
          << (i % 100) << '\n';
    }
    csv.close();
    std::ofstream(s.Input + ".acrs") << R"({"crs":{"datum":"JGD2011","system":"geographic"},"height":{"datum":"TP"}})";
    s.Ready = true;
#endif
    return s;
  }();
  return setup;
}

// One run; returns the number of Progress calls, or -1 on failure.
int RunOnce(engine::ICoordinateTransformer& engine, const std::string& outputName) {
  const Setup& setup = Prepared();
  session::FileConversionSession s{engine};
  s.LoadFile(setup.Input, false);
  if (s.ErrorMessage) return -1;
  s.Columns.Height = "h";
  s.OutputFormat = geodata::GeoFileFormat::Csv;
  s.MainOutputRef = {Datum::Jgd2011, Zone::Jp(9)};
  s.AdditionalOutputRefs = {{Datum::Wgs84, Zone::Geographic}, {Datum::Jgd2000, Zone::JpAuto}};
  s.OutputFolder = setup.Folder;
  s.OutputFileName = outputName;
  s.WritesSidecar = false;
  int calls = 0;
  s.Progress = [&calls](double) { ++calls; };
  return s.ConvertFile() ? calls : -1;
}

void BM_OneSession(benchmark::State& state) {
  if (!Prepared().Ready) {
    state.SkipWithError("no sample pack in this build");
    return;
  }
  engine::VelkorTransformer engine;
  int calls = 0;
  double worstAllowance = 1e9;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    calls = RunOnce(engine, "one.csv");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (calls < 0) {
      state.SkipWithError("the run failed");
      return;
    }
    worstAllowance = std::min(worstAllowance, seconds / 0.05 + 2 - calls);
  }
  state.counters["points/s"] = benchmark::Counter(static_cast<double>(kPoints) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
  state.counters["progress_calls"] = calls;
  // Negative would mean more Progress calls than the throttle allows.
  state.counters["progress_headroom"] = worstAllowance;
}
BENCHMARK(BM_OneSession)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_EightSessions(benchmark::State& state) {
  if (!Prepared().Ready) {
    state.SkipWithError("no sample pack in this build");
    return;
  }
  engine::VelkorTransformer engine;
  std::atomic<int> failures{0};
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        if (RunOnce(engine, "par" + std::to_string(t) + ".csv") < 0) ++failures;
      });
    }
    for (auto& th : threads) th.join();
  }
  if (failures > 0) state.SkipWithError("a run failed");
  state.counters["points/s"] = benchmark::Counter(8.0 * kPoints * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EightSessions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
