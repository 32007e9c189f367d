// tovc geometry on one polygon of 20,000 vertices in longitude and latitude,
// by each method (an inverse projection per vertex and the crossing test,
// which sweeps the edges in order, dominate; goal: under 2 s each), and on a SIMA file
// of 10,000 parcels in plane zone 9 (goal: under 5 s). The counter
// peak_bytes_per_vertex is the peak memory of a whole run per vertex,
// reading the file included; the measurement itself adds two coordinate
// pairs (32 bytes) per vertex, reading the figures where the file check
// loaded them rather than from a copy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>

#include "../support/bench_folder.h"
#include "../support/memory_probe.h"
#include "engine/EngineService.h"
#include "geodata/CoordRef.h"
#include "tovc/calc/GeometryCommand.h"

namespace {

using tovc::GeometryCommand::Method;

class Files {
 public:
  Files() {
    WritePolygon();
    WriteSima();
    (void)engine::EngineService::Initialize();
  }
  std::string Polygon() const { return folder_.Root() + "/big.geojson"; }
  std::string Sima() const { return folder_.Root() + "/parcels.sim"; }

 private:
  // A circle of about 1 km radius around Tokyo Station.
  void WritePolygon() const {
    std::ofstream out(Polygon());
    out << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"C"},)"
        << R"("geometry":{"type":"Polygon","coordinates":[[)";
    char buffer[64];
    for (int i = 0; i <= kVertices; ++i) {
      const double a = 2 * std::numbers::pi * (i % kVertices) / kVertices;
      std::snprintf(buffer, sizeof buffer, "%s[%.9f,%.9f]", i > 0 ? "," : "", 139.7671 + 0.011 * std::cos(a),
                    35.6812 + 0.009 * std::sin(a));
      out << buffer;
    }
    out << "]]}}]}";
  }
  // 100 × 100 parcels of 10 m, every corner a point of its own.
  void WriteSima() const {
    std::ofstream out(Sima());
    out << "G00,03,parcels,\r\nZ00,座標データ,\r\nA00,\r\n";
    char buffer[96];
    int n = 0;
    for (int p = 0; p < kParcels; ++p) {
      const double x = 10.0 * (p / 100);
      const double y = 10.0 * (p % 100);
      const double corners[4][2] = {{x, y}, {x, y + 9}, {x + 9, y + 9}, {x + 9, y}};
      for (const auto& c : corners) {
        ++n;
        std::snprintf(buffer, sizeof buffer, "A01,%d,K%d,%.3f,%.3f,,\r\n", n, n, c[0], c[1]);
        out << buffer;
      }
    }
    out << "A99,\r\nZ00,画地データ,\r\n";
    n = 0;
    for (int p = 0; p < kParcels; ++p) {
      out << "D00," << p + 1 << ",区画" << p + 1 << ",1,\r\n";
      for (int k = 0; k < 4; ++k) {
        ++n;
        out << "B01," << n << ",K" << n << ",\r\n";
      }
      out << "D99,\r\n";
    }
  }

 public:
  static constexpr int kVertices = 20000;
  static constexpr int kParcels = 10000;

 private:
  support::bench::BenchFolder folder_;
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

void Measure(benchmark::State& state, const std::string& path, Method method,
             const std::optional<geodata::CoordRef>& from, double vertices) {
  support::bench::ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    const tovc::Json result = tovc::GeometryCommand::One(path, "area", method, from, std::nullopt);
    if (result.value("status", "") != "ok") state.SkipWithError(("not measured: " + result.dump()).c_str());
    benchmark::DoNotOptimize(result);
  }
  state.counters["peak_bytes_per_vertex"] = (support::bench::PeakMiB() - before) * 1024 * 1024 / vertices;
}

// Argument: 0 plane, 1 geodesic.
void BM_Polygon20000(benchmark::State& state) {
  const Files& files = TheFiles();
  Measure(state, files.Polygon(), state.range(0) == 0 ? Method::Plane : Method::Geodesic, std::nullopt,
          Files::kVertices);
}
BENCHMARK(BM_Polygon20000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Sima10000Parcels(benchmark::State& state) {
  const Files& files = TheFiles();
  Measure(state, files.Sima(), Method::Plane,
          geodata::CoordRef{geodata::Datum::Jgd2011, geodata::Zone::Jp(9)}, 4.0 * Files::kParcels);
}
BENCHMARK(BM_Sima10000Parcels)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
