// Reading and writing 1,000,000 Point features as GeoJSON and as
// GeoFeatureSet JSON. The GeoJSON read is of a compact file as GIS programs
// write it (about 120 MB); the GeoFeatureSet read is of the writer's own
// output. Reports MB/s of the file text and the peak resident memory of the
// process (VmHWM, reset before each benchmark); reading should stay within
// about ten times the file size.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "../support/memory_probe.h"
#include "formats/GeoJsonFormat.h"
#include "formats/GfsFormat.h"

namespace {

using namespace geodata;
using formats::GeoJsonFormat;
using formats::GfsFormat;
using support::bench::PeakMiB;
using support::bench::ResetPeak;

const CoordRef kWgs84{Datum::Wgs84};
const CoordRef kPlane9{Datum::Jgd2011, Zone::Jp(9)};

// Each point read as latitude and longitude with a height, converted to
// WGS84 (the GeoJSON value) and to plane zone 9 (the GeoFeatureSet value).
const ConversionResultSet& Results(std::int64_t count) {
  static std::map<std::int64_t, ConversionResultSet> cache;
  ConversionResultSet& r = cache[count];
  if (!r.Features.empty()) return r;
  r.OutputRefs = {kWgs84, kPlane9};
  r.InputRef = kWgs84;
  std::vector<ConvertedFeature> features;
  features.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const double k = static_cast<double>(i % 100000);
    ConvertedPoint p;
    p.Source.Name = "P" + std::to_string(i);
    p.Source.Lat = 35.0 + k * 1e-6;
    p.Source.Lon = 139.0 + k * 1.3e-6;
    p.Source.Height = 12.5;
    p.Wgs84Latitude = p.Source.Lat;
    p.Wgs84Longitude = p.Source.Lon;
    p.EllipsoidalHeight = 12.5 + k * 1e-4;
    CoordinateValue w(kWgs84);
    w.Latitude = p.Wgs84Latitude;
    w.Longitude = p.Wgs84Longitude;
    w.EllipsoidalHeight = p.EllipsoidalHeight;
    CoordinateValue g(kPlane9);
    g.X = -35000.123 + k * 0.137;
    g.Y = -6000.456 + k * 0.211;
    g.EllipsoidalHeight = p.EllipsoidalHeight;
    g.GeoidHeight = 36.5;
    g.ZoneNumber = 9;
    p.Values = {w, g};
    GeoFeatureRecord source(p.Source);
    features.emplace_back(std::move(source), Geometry<ConvertedPoint>::Point(std::move(p)));
  }
  r.Features = std::move(features);
  return r;
}

// One compact Feature a line, about 120 bytes each.
const std::string& CompactGeoJson(std::int64_t count) {
  static std::map<std::int64_t, std::string> cache;
  std::string& text = cache[count];
  if (!text.empty()) return text;
  text = "{\"type\":\"FeatureCollection\",\"features\":[\n";
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t k = i % 100000;
    text += std::string(i ? ",\n" : "") + "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[139." +
            std::to_string(100000 + k) + ",35." + std::to_string(200000 + k) + ",12.5]},\"properties\":{\"name\":\"P" +
            std::to_string(i) + "\",\"code\":" + std::to_string(k % 7) + "}}";
  }
  text += "]}";
  return text;
}

const std::string& WrittenText(bool gfs, std::int64_t count) {
  static std::map<std::pair<bool, std::int64_t>, std::string> cache;
  std::string& text = cache[{gfs, count}];
  if (text.empty()) {
    FileWriteOptions options;
    options.TargetRefIndex = 1;
    options.SourceStem = "bench";
    const auto bytes = gfs ? GfsFormat::Write(Results(count), options) : GeoJsonFormat::Write(Results(count), options);
    text.assign(bytes.begin(), bytes.end());
  }
  return text;
}

// peak: the process's peak; before: what it held when the benchmark began
// (the input text and any cached results), so peak - before is the run's own.
void Report(benchmark::State& state, const std::string& text, double peak, double before) {
  const auto size = static_cast<std::int64_t>(text.size());
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["peak_MiB"] = peak;
  state.counters["own_peak_MiB"] = peak - before;
  state.counters["text_MiB"] = static_cast<double>(size) / 1048576.0;
}

template <bool Gfs>
void BM_Read(benchmark::State& state) {
  const std::string& text = Gfs ? WrittenText(true, state.range(0)) : CompactGeoJson(state.range(0));
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    GeoFeatureSet set = Gfs ? GfsFormat::Read(support::AsBytes(text)) : GeoJsonFormat::Read(support::AsBytes(text));
    benchmark::DoNotOptimize(set.Features.size());
  }
  Report(state, text, PeakMiB(), before);
}

template <bool Gfs>
void BM_Write(benchmark::State& state) {
  const ConversionResultSet& results = Results(state.range(0));
  const std::string& text = WrittenText(Gfs, state.range(0));
  FileWriteOptions options;
  options.TargetRefIndex = 1;
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    const auto bytes = Gfs ? GfsFormat::Write(results, options) : GeoJsonFormat::Write(results, options);
    benchmark::DoNotOptimize(bytes.data());
  }
  Report(state, text, PeakMiB(), before);
}

BENCHMARK(BM_Read<false>)->Name("BM_GeoJsonRead")->Arg(1000000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Write<false>)->Name("BM_GeoJsonWrite")->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Read<true>)->Name("BM_GfsRead")->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Write<true>)->Name("BM_GfsWrite")->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
