// Loading a 1,000,000-row CSV file into a conversion session: the file is read
// once per load, so the load must stay linear in the rows, and the file's
// bytes, its decoded text and its rows must each be held once (no second copy
// of the rows). Reports MB/s of the file and the peak resident memory of the
// process (VmHWM, reset before each benchmark) next to the file size.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "../support/memory_probe.h"
#include "engine/ICoordinateTransformer.h"
#include "session/FileConversionSession.h"

namespace {

using support::bench::PeakMiB;
using support::bench::ResetPeak;

// Loading asks nothing of the engine; a run would.
class NoEngine final : public engine::ICoordinateTransformer {
 public:
  std::int32_t ReadFailureCount() const override { return 0; }
  std::optional<std::string> FirstReadFailure() const override { return std::nullopt; }
  bool HasGeoid() const override { return false; }
  engine::DatabaseReadiness DatabaseReadiness() override { return {{}, true}; }
  std::optional<double> ValidGeoid(geodata::GeoidModel, double, double) override {
    return std::nullopt;
  }
  std::optional<engine::GeographicPosition> TokyoToJgd2000(const geodata::CoordRef&, double,
                                                           double) override {
    return std::nullopt;
  }
  std::optional<engine::Wgs84Point> ToWgs84(std::optional<double>, std::optional<double>,
                                            const geodata::CoordRef&, double, double) override {
    return std::nullopt;
  }
  std::optional<geodata::CoordinateValue> ConvertFromWgs84(std::optional<double>,
                                                           std::optional<double>,
                                                           const geodata::CoordRef&, double,
                                                           double) override {
    return std::nullopt;
  }
  geodata::Ccq ComputeCcq(const geodata::CoordRef&, std::optional<double>, std::optional<double>,
                          double, double, double, double, const geodata::CoordRef&) override {
    return {};
  }
  std::vector<engine::QuakeGapNote> QuakeGaps(const geodata::CoordRef&, const geodata::CoordRef&,
                                              double, double) override {
    return {};
  }
  std::optional<std::string> Pos2JgdId() const override { return id_; }
  void SetPos2JgdId(std::optional<std::string> id) override { id_ = std::move(id); }

 private:
  std::optional<std::string> id_;
};

// The same 8 columns as the CSV reader's benchmark, about 60 bytes a row.
const std::string& CsvFile(std::int64_t rows) {
  static std::map<std::int64_t, std::string> cache;
  std::string& path = cache[rows];
  if (!path.empty()) return path;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tovc-session-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  path = (dir / ("points-" + std::to_string(rows) + ".csv")).string();
  std::ofstream out(path, std::ios::binary);
  out << "点名,lat,lon,h,dlat,dlon,memo,code\n";
  for (std::int64_t i = 0; i < rows; ++i) {
    const std::int64_t k = i % 1000;
    out << "P" << i << ",35." << (100000 + k) << ",139." << (200000 + k) << ",12.5,35 39 29."
        << (10 + k % 50) << ",139 44 2" << (k % 10) << ".04,m,1\n";
  }
  return path;
}

void RemoveFiles() {
  std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                              ("tovc-session-bench-" + std::to_string(::getpid())));
}

void BM_SessionLoadCsv(benchmark::State& state) {
  const std::string& path = CsvFile(state.range(0));
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  NoEngine engine;
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    session::FileConversionSession session(engine);
    session.LoadFile(path, false);
    if (session.ErrorMessage ||
        session.InputFeatures.Features.size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("the file did not load whole");
      break;
    }
    benchmark::DoNotOptimize(session.InputFeatures.Features.data());
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["file_MiB"] = static_cast<double>(size) / 1048576.0;
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["added_MiB"] = PeakMiB() - before;
}
BENCHMARK(BM_SessionLoadCsv)
    ->Arg(1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveFiles();
  return 0;
}
