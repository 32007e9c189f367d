// Reading a GPX track of 1,000,000 points (about 80 MB) and writing a KML of
// 100,000 placemarks. The parse streams: memory grows with the points kept,
// never with the text (the element texts that are not used are not
// collected). The writer builds one output buffer, every number appended in
// place. Reports MB/s of the document and the peak resident memory of the
// process (VmHWM, reset before each benchmark) beside the size of the text.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "../support/memory_probe.h"
#include "formats/GpxFormat.h"
#include "formats/KmlFormat.h"

namespace {

using namespace geodata;
using support::bench::PeakMiB;
using support::bench::ResetPeak;

// One track of the given number of points, each with an elevation and a
// time, about 80 bytes a point.
const std::string& GpxText(std::int64_t points) {
  static std::map<std::int64_t, std::string> cache;
  std::string& text = cache[points];
  if (!text.empty()) return text;
  text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><trkseg>\n";
  text.reserve(static_cast<std::size_t>(points) * 82 + 100);
  for (std::int64_t i = 0; i < points; ++i) {
    const std::int64_t k = i % 100000;
    text += "<trkpt lat=\"35." + std::to_string(100000 + k) + "\" lon=\"139." + std::to_string(200000 + k) +
            "\"><ele>12.5</ele><time>2024-01-01T00:00:00Z</time></trkpt>\n";
  }
  text += "</trkseg></trk>\n</gpx>\n";
  return text;
}

void BM_GpxReadTrack(benchmark::State& state) {
  const std::string& text = GpxText(state.range(0));
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    GeoFeatureSet set = formats::GpxFormat::Read(support::AsBytes(text));
    benchmark::DoNotOptimize(set.Features.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["added_MiB"] = PeakMiB() - before;
  state.counters["text_MiB"] = static_cast<double>(text.size()) / 1048576.0;
}
BENCHMARK(BM_GpxReadTrack)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Placemarks of points with heights, in WGS84, from plane input.
ConversionResultSet Placemarks(std::int64_t count) {
  ConversionResultSet results;
  const CoordRef wgs{Datum::Wgs84, Zone::Geographic};
  results.OutputRefs = {wgs};
  results.InputRef = CoordRef{Datum::Jgd2011, Zone::Jp(9)};
  for (std::int64_t i = 0; i < count; ++i) {
    ConvertedPoint p;
    p.Source.X = -35000.0 + static_cast<double>(i);
    p.Source.Y = -6000.0;
    p.Wgs84Latitude = 35.6 + static_cast<double>(i) * 1e-6;
    p.Wgs84Longitude = 139.7;
    p.EllipsoidalHeight = 50.0;
    p.GeoidHeight = 36.5;
    CoordinateValue v(wgs);
    v.Latitude = p.Wgs84Latitude;
    v.Longitude = p.Wgs84Longitude;
    v.EllipsoidalHeight = p.EllipsoidalHeight;
    p.Values.emplace_back(v);
    ConvertedFeature f;
    f.Source.Name = "P" + std::to_string(i);
    f.Geometry = Geometry<ConvertedPoint>::Point(p);
    results.Features.push_back(std::move(f));
  }
  return results;
}

void BM_KmlWritePlacemarks(benchmark::State& state) {
  const ConversionResultSet results = Placemarks(state.range(0));
  std::size_t size = 0;
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    const support::Bytes bytes = formats::KmlFormat::Write(results, {});
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["added_MiB"] = PeakMiB() - before;
  state.counters["text_MiB"] = static_cast<double>(size) / 1048576.0;
}
BENCHMARK(BM_KmlWritePlacemarks)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
