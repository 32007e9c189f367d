// Reading a drawing of 300,000 POINT and 300,000 TEXT entities (about 40 MB)
// and writing 100,000 named points. The reader keeps the decoded text and
// views into it (no copy per group) and names points through a grid of
// cells, so each text looks at nine cells; the writer builds one buffer with
// every number appended in place. Reports MB/s of the drawing and the peak
// resident memory of the process (VmHWM, reset before each benchmark).
// Goals: the read under 3 s and 1 GB, the write under 1 s.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "../support/memory_probe.h"
#include "formats/DxfFormat.h"
#include "geodata/FormatSettings.h"

namespace {

using namespace geodata;
using support::bench::PeakMiB;
using support::bench::ResetPeak;

void Group(std::string& out, const char* code, const std::string& value) {
  out.append(code).append("\r\n").append(value).append("\r\n");
}

// Points on a 1 m lattice, each with a text 0.2 m away naming it, in the
// layout CAD programs write (handles, subclass markers, padded codes).
const std::string& DrawingText(std::int64_t points) {
  static std::map<std::int64_t, std::string> cache;
  std::string& text = cache[points];
  if (!text.empty()) return text;
  text.reserve(static_cast<std::size_t>(points) * 140 + 200);
  text += "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$DWGCODEPAGE\r\n  3\r\nANSI_932\r\n  0\r\nENDSEC\r\n";
  text += "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
  for (std::int64_t i = 0; i < points; ++i) {
    const std::string x = "-" + std::to_string(30000 + i % 1000) + ".125";
    const std::string y = "-" + std::to_string(6000 + i / 1000) + ".5";
    const std::string tx = "-" + std::to_string(30000 + i % 1000) + ".325";
    Group(text, "  0", "POINT");
    Group(text, "  8", "KIJUN");
    Group(text, " 10", x);
    Group(text, " 20", y);
    Group(text, " 30", "12.5");
    Group(text, "  0", "TEXT");
    Group(text, "  8", "TEXT");
    Group(text, " 10", tx);
    Group(text, " 20", y);
    Group(text, " 40", "0.5");
    Group(text, "  1", "BM" + std::to_string(i));
  }
  text += "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
  return text;
}

void BM_DxfRead(benchmark::State& state) {
  const std::string& text = DrawingText(state.range(0));
  FormatSettings::DxfXAxisNorth = true;
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    GeoFeatureSet set = formats::DxfFormat::Read(support::AsBytes(text));
    benchmark::DoNotOptimize(set.Features.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["added_MiB"] = PeakMiB() - before;
  state.counters["text_MiB"] = static_cast<double>(text.size()) / 1048576.0;
}
BENCHMARK(BM_DxfRead)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Named points with heights on JGD2011 zone 9.
ConversionResultSet NamedPoints(std::int64_t count) {
  ConversionResultSet results;
  const CoordRef plane{Datum::Jgd2011, Zone::Jp(9)};
  results.OutputRefs = {plane};
  results.InputRef = plane;
  for (std::int64_t i = 0; i < count; ++i) {
    ConvertedPoint p;
    p.Wgs84Latitude = 35.6;
    p.Wgs84Longitude = 139.7;
    CoordinateValue v(plane);
    v.X = -35000.0 + static_cast<double>(i % 1000) * 0.5;
    v.Y = -6000.0 + static_cast<double>(i / 1000) * 0.5;
    v.EllipsoidalHeight = 50.0;
    v.GeoidHeight = 36.5;
    v.ZoneNumber = 9;
    p.Values.emplace_back(v);
    ConvertedFeature f;
    f.Source.Name = "P" + std::to_string(i);
    f.Source.Layer = "KIJUN";
    f.Geometry = Geometry<ConvertedPoint>::Point(p);
    f.Ccq = Ccq{8, 8};
    results.Features.push_back(std::move(f));
  }
  return results;
}

void BM_DxfWritePoints(benchmark::State& state) {
  const ConversionResultSet results = NamedPoints(state.range(0));
  ResetPeak();
  std::size_t size = 0;
  for (auto _ : state) {
    const support::Bytes bytes = formats::DxfFormat::Write(results, {});
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
  state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(BM_DxfWritePoints)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
