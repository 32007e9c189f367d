// Writing 1,000,000 points with three attribute columns to a GeoPackage, with
// and without the final VACUUM: one transaction per table through one
// prepared statement. Reports the output size and the peak resident memory
// of the process (VmHWM, reset before the benchmark).

#include <benchmark/benchmark.h>

#include <string>

#include "../support/memory_probe.h"
#include "formats/GeoPackageFormat.h"

namespace {

using namespace geodata;
using formats::GeoPackageFormat;
using support::bench::PeakMiB;
using support::bench::ResetPeak;

// Builds one set of points on first use and times the same write over it under two settings, with
// the final VACUUM and without. Both registered benchmarks go through Write, which takes the set
// from Points before it resets the peak, so building the input is not charged to the writer. The
// set lives in a function-local static: the row count of the first call fixes its size, and a
// later call gets that same set whatever count it passes.
const ConversionResultSet& Points(std::int64_t rows) {
  static ConversionResultSet results = [rows] {
    const CoordRef plane{Datum::Jgd2011, Zone::Jp(9)};
    ConversionResultSet r;
    r.OutputRefs = {plane};
    r.InputRef = plane;
    r.Features.reserve(static_cast<std::size_t>(rows));
    for (std::int64_t i = 0; i < rows; ++i) {
      GeoPointRecord source;
      // The points fill a grid 1000 wide: i = 1234 gives X = -12000.5 + 234 = -11766.5 and Y =
      // 35000.25 + 1 = 35001.25.
      source.X = -12000.5 + static_cast<double>(i % 1000);
      source.Y = 35000.25 + static_cast<double>(i / 1000);
      ConvertedPoint p(source);
      CoordinateValue v(plane);
      v.X = source.X;
      v.Y = source.Y;
      v.PassedOrthometricHeight = 12.5;
      v.ZoneNumber = 9;
      p.Values.push_back(v);
      p.Wgs84Latitude = 35.5;
      p.Wgs84Longitude = 139.5;
      GeoFeatureRecord feature;
      feature.Name = "P" + std::to_string(i);
      feature.Attributes = AttributeMap{{"code", std::to_string(i % 97)}, {"h", "12.5"}, {"memo", "m"}};
      r.Features.emplace_back(feature, Geometry<ConvertedPoint>::Point(p));
    }
    return r;
  }();
  return results;
}

void Write(benchmark::State& state, bool vacuum) {
  const ConversionResultSet& results = Points(state.range(0));
  FileWriteOptions options;
  options.SourceStem = "bench";
  // The switch is static, so it holds for every iteration of the loop and outlives this call; it
  // is put back to false after the loop.
  GeoPackageFormat::Testing::SkipVacuum = !vacuum;
  ResetPeak();
  // Read once the points exist, so added_MiB leaves out the memory they already hold while
  // peak_MiB includes it.
  const double before = support::bench::CurrentMiB();
  std::size_t size = 0;
  for (auto _ : state) {
    const support::Bytes bytes = GeoPackageFormat::Write(results, options);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  GeoPackageFormat::Testing::SkipVacuum = false;
  state.counters["file_MiB"] = static_cast<double>(size) / 1048576.0;
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["added_MiB"] = PeakMiB() - before;
}

void BM_GpkgWrite(benchmark::State& state) { Write(state, true); }
void BM_GpkgWriteWithoutVacuum(benchmark::State& state) { Write(state, false); }
BENCHMARK(BM_GpkgWrite)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GpkgWriteWithoutVacuum)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
