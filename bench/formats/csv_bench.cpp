// Reading, resolving and writing a large CSV file: each runs once per file,
// so each must stay linear in the rows (2,000,000 rows about twice the time of
// 1,000,000) and resolving must not copy the rows' fields (the resolved
// records share them). Reports MB/s of the CSV text and the peak resident
// memory of the process (VmHWM, reset before each benchmark).

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "../support/memory_probe.h"
#include "formats/CsvFormat.h"

namespace {

using namespace geodata;
using formats::CsvFormat;
using support::bench::PeakMiB;
using support::bench::ResetPeak;

// 8 columns, about 60 bytes a row.
const std::string& CsvText(std::int64_t rows) {
  // Map nodes do not move, so a reference handed out for one row count stays valid when another is
  // added. Each text lives until the process ends and counts in the resident memory of later runs.
  static std::map<std::int64_t, std::string> cache;
  std::string& text = cache[rows];
  if (!text.empty()) return text;
  text = "点名,lat,lon,h,dlat,dlon,memo,code\n";
  text.reserve(static_cast<std::size_t>(rows) * 64);
  for (std::int64_t i = 0; i < rows; ++i) {
    // Values repeat every 1000 rows, and the added bases keep the digit count fixed. Row 1234 has
    // k = 234: lat 35.100234, lon 139.200234, dlat 35 39 29.44 and dlon 139 44 24.04.
    const std::int64_t k = i % 1000;
    text += "P" + std::to_string(i) + ",35." + std::to_string(100000 + k) + ",139." + std::to_string(200000 + k) +
            ",12.5,35 39 29." + std::to_string(10 + k % 50) + ",139 44 2" + std::to_string(k % 10) + ".04,m,1\n";
  }
  return text;
}

void Report(benchmark::State& state, double peak) {
  // The rate is always measured against the CSV text, also for resolving and writing, so the
  // benchmarks can be compared with each other.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(CsvText(state.range(0)).size()));
  state.counters["peak_MiB"] = peak;
  state.counters["text_MiB"] = static_cast<double>(CsvText(state.range(0)).size()) / 1048576.0;
}

void BM_CsvRead(benchmark::State& state) {
  const std::string& text = CsvText(state.range(0));
  // Reset only after the text exists, otherwise building it could set the peak.
  ResetPeak();
  for (auto _ : state) {
    GeoFeatureSet set = CsvFormat::Read(support::AsBytes(text));
    benchmark::DoNotOptimize(set.Features.data());
  }
  Report(state, PeakMiB());
}
BENCHMARK(BM_CsvRead)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(2);

void Resolve(benchmark::State& state, const char* angle, const char* north, const char* east) {
  // Parsed once, outside the timed loop; the records stay alive through every pass.
  const std::vector<GeoPointRecord> points = CsvFormat::Read(support::AsBytes(CsvText(state.range(0)))).Points();
  // Must name the columns in the order CsvText writes them, since north, east, h and 点名 are given
  // by header name.
  const std::vector<std::string> headers = {"点名", "lat", "lon", "h", "dlat", "dlon", "memo", "code"};
  const CoordRef ref{Datum::Jgd2011, Zone::Geographic};
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    auto resolved = CsvFormat::ResolveCoordinates(
        headers, points, {.North = north, .East = east, .Height = "h", .Name = "点名", .AngleFormat = angle}, ref);
    benchmark::DoNotOptimize(resolved.Records.data());
  }
  Report(state, PeakMiB());
  state.counters["added_MiB"] = PeakMiB() - before;  // the new records only, no second copy of the fields
}

void BM_CsvResolveDecimal(benchmark::State& state) { Resolve(state, "DD", "lat", "lon"); }
void BM_CsvResolveAngleText(benchmark::State& state) { Resolve(state, "DMS", "dlat", "dlon"); }
BENCHMARK(BM_CsvResolveDecimal)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CsvResolveAngleText)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Times the writer alone: the converted results are made up here from the parsed rows, with no
// real conversion.
void BM_CsvWriteAppend(benchmark::State& state) {
  GeoFeatureSet set = CsvFormat::Read(support::AsBytes(CsvText(state.range(0))));
  ConversionResultSet results;
  results.Headers = set.Headers;
  const CoordRef plane{Datum::Jgd2011, Zone::Jp(9)};
  const CoordRef wgs{Datum::Wgs84, Zone::Geographic};
  results.OutputRefs = {plane, wgs};
  results.Features.reserve(set.Features.size());
  double x = -35000.0;
  for (GeoFeatureRecord& f : set.Features) {
    // front() needs a feature with at least one coordinate.
    ConvertedPoint p(f.Geometry.Coordinates.front());
    CoordinateValue a(plane);
    a.X = x;
    a.Y = 5000.25;
    a.EllipsoidalHeight = 52.125;
    CoordinateValue b(wgs);
    b.Latitude = 35.6581;
    b.Longitude = 139.7414;
    b.EllipsoidalHeight = 52.125;
    // Same order as OutputRefs: the plane value first, then the geographic one.
    p.Values = {a, b};
    p.Wgs84Latitude = 35.6581;
    p.Wgs84Longitude = 139.7414;
    p.Ccq = {8, 8};
    // X moves 1 mm a row, from -35000 to about -34000 over 1,000,000 rows, so the number to format
    // changes while the other values stay constant.
    x += 0.001;
    ConvertedFeature cf;
    cf.Geometry = Geometry<ConvertedPoint>::Point(std::move(p));
    results.Features.push_back(std::move(cf));
  }
  // Drops the source records before the peak is reset, so they do not weigh on the writer's
  // figure.
  set.Features.clear();
  ResetPeak();
  for (auto _ : state) {
    support::Bytes bytes = CsvFormat::WriteAppend(results, {});
    benchmark::DoNotOptimize(bytes.data());
  }
  Report(state, PeakMiB());
}
BENCHMARK(BM_CsvWriteAppend)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
