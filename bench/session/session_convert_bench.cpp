// Converting a 100,000-point CSV file into three references with the real
// engine over the sample pack: points per second for one session, and for
// eight sessions on eight threads that share only the engine (the speed-up
// shows whether anything serialises them). Also counts the Progress calls of
// a run, which the 0.05 s throttle keeps at most seconds / 0.05 + 2.
//
// A GeoJSON of 200 polygons of 5,000 vertices (1 M vertices, 27 MB) into
// zone 9, written as CSV and as GeoJSON: read as packed numbers, the run
// converts straight from them and keeps the results compactly; the same
// document with an escaped member name is read as records and takes the
// general path, a record per vertex, for comparison. Counters: vertices per
// second and the run's peak resident memory above what the process held
// before it, with the input loaded (the input itself not counted).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/PackIdentity.h"
#include "engine/VelkorDesktop.h"
#include "engine/VelkorTransformer.h"
#include "session/FileConversionSession.h"
#include "support/HugePages.h"

#include "../support/memory_probe.h"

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


// ---- a large GeoJSON of polygons -------------------------------------------

constexpr int kPolygons = 200;
constexpr int kRingVertices = 5000;

// The document, as packed numbers or (records) with an escaped member name
// that makes the reader take its general path; returns its path.
std::string PolygonInput(bool records) {
  const std::string path = Prepared().Folder + (records ? "/poly-records.geojson" : "/poly.geojson");
  if (fs::exists(path)) return path;
  std::string doc = R"({"type":"FeatureCollection",)";
  if (records) doc += R"("\u0078":0,)";
  doc += R"("features":[)";
  char number[64];
  for (int f = 0; f < kPolygons; ++f) {
    if (f > 0) doc += ",\n";
    doc += R"({"type":"Feature","properties":{"name":"F)" + std::to_string(f) +
           R"("},"geometry":{"type":"Polygon","coordinates":[[)";
    const double lon = 139.0 + 0.01 * (f % 40);
    const double lat = 35.0 + 0.01 * (f / 40);
    for (int i = 0; i <= kRingVertices; ++i) {
      const double a = 2 * M_PI * (i % kRingVertices) / kRingVertices;
      std::snprintf(number, sizeof number, "%s[%.8f,%.8f]", i > 0 ? "," : "", lon + 0.004 * std::cos(a),
                    lat + 0.004 * std::sin(a));
      doc += number;
    }
    doc += "]]}}";
  }
  doc += "]}";
  std::ofstream(path, std::ios::binary) << doc;
  std::ofstream(path + ".acrs") << R"({"crs":{"datum":"JGD2011","system":"geographic"}})";
  return path;
}

// Arguments: output format (0 CSV, 1 GeoJSON), input read as records (1) or
// packed (0).
void BM_PolygonGeoJson(benchmark::State& state) {
  if (!Prepared().Ready) {
    state.SkipWithError("no sample pack in this build");
    return;
  }
  const bool records = state.range(1) != 0;
  const auto format = state.range(0) == 0 ? geodata::GeoFileFormat::Csv : geodata::GeoFileFormat::Geojson;
  const std::string input = PolygonInput(records);
  engine::VelkorTransformer engine;
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    session::FileConversionSession s{engine};
    s.LoadFile(input, false);
    if (s.ErrorMessage) {
      state.SkipWithError("the input did not load");
      return;
    }
    s.OutputFormat = format;
    s.MainOutputRef = {Datum::Jgd2011, Zone::Jp(9)};
    s.OutputFolder = Prepared().Folder;
    s.OutputFileName = format == geodata::GeoFileFormat::Csv ? "poly_out.csv" : "poly_out.geojson";
    s.WritesSidecar = false;
    // Pages an earlier case freed would otherwise hide part of this run's use.
    support::ReturnFreedMemory();
    const double before = support::bench::CurrentMiB();
    support::bench::ResetPeak();
    state.ResumeTiming();
    const bool ok = s.ConvertFile();
    state.PauseTiming();
    peak = std::max(peak, support::bench::PeakMiB() - before);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("the run failed");
      return;
    }
  }
  state.counters["vertices/s"] = benchmark::Counter(static_cast<double>(kPolygons) * (kRingVertices + 1) *
                                                        static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
  state.counters["run_peak_MiB"] = peak;
}
BENCHMARK(BM_PolygonGeoJson)
    ->ArgNames({"geojson_out", "records"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
