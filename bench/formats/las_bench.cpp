// LAS with 1,000,000 points: reading a file (the points held compactly, then
// every feature made once, as a conversion walks them) and writing the same
// number of converted points. Reports throughput over the file's bytes and
// the peak resident memory of the process (VmHWM, reset before each
// benchmark) with what the benchmark added to it.

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <string>

#include "../support/memory_probe.h"
#include "formats/LasFormat.h"

namespace {

using namespace geodata;
using formats::LasFormat;
using support::bench::PeakMiB;
using support::bench::ResetPeak;

// Lays out a LAS file in memory and times reading it, reading it with a visit to every feature,
// and writing from converted points. Put stores the low bytes of a value, lowest first, into a
// buffer that must already be long enough, and LasFile builds its header fields and records with
// it. LasFile and Converted each keep their data in a function-local static, so the first point
// count asked for fixes the size. The benchmarks fetch that data before ResetPeak, which keeps the
// cost of building it out of the peak.
void Put(support::Bytes& b, std::size_t at, std::uint64_t v, int size) {
  for (int k = 0; k < size; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A LAS 1.2 file of point format 1 (28-byte records) in plane coordinates,
// laid out here byte by byte.
const support::Bytes& LasFile(std::int64_t points) {
  static const support::Bytes file = [points] {
    const std::size_t header = 227, length = 28;
    // Sized in full and zeroed first, since Put writes by index and fields not set below must read
    // as zero. 1,000,000 points take 227 + 28,000,000 = 28,000,227 bytes.
    support::Bytes b(header + length * static_cast<std::size_t>(points), 0);
    b[0] = 'L', b[1] = 'A', b[2] = 'S', b[3] = 'F';
    b[24] = 1, b[25] = 2;
    // The header size and the offset to the first point record are equal because no
    // variable-length records stand between them.
    Put(b, 94, header, 2);
    Put(b, 96, header, 4);
    b[104] = 1;
    Put(b, 105, length, 2);
    Put(b, 107, static_cast<std::uint64_t>(points), 4);
    // Coordinates are stored as integers, and a reader computes integer * scale + offset. For i =
    // 123456 the stored x is 234560, giving 36234.56; y is 10, giving -11999.99; z is 12956,
    // giving 12.956.
    const double scale[] = {0.001, 0.001, 0.001}, offset[] = {36000, -12000, 0};
    for (int i = 0; i < 3; ++i) {
      // The three scales sit at 131, 139 and 147 and the three offsets at 155, 163 and 171.
      // bit_cast hands Put the bits of the double; a plain conversion to integer would turn 0.001
      // into 0.
      Put(b, 131 + 8 * static_cast<std::size_t>(i), std::bit_cast<std::uint64_t>(scale[i]), 8);
      Put(b, 155 + 8 * static_cast<std::size_t>(i), std::bit_cast<std::uint64_t>(offset[i]), 8);
    }
    for (std::int64_t i = 0; i < points; ++i) {
      const std::size_t at = header + length * static_cast<std::size_t>(i);
      Put(b, at, static_cast<std::uint32_t>(i % 100000 * 10), 4);
      Put(b, at + 4, static_cast<std::uint32_t>(i / 100000 * 10), 4);
      Put(b, at + 8, static_cast<std::uint32_t>(12500 + i % 1000), 4);
      Put(b, at + 12, static_cast<std::uint64_t>(i % 4096), 2);
      // 0x09 holds 1 in its low three bits and 1 in the next three: return 1 of 1. Bytes 16 to 27
      // of the record stay zero.
      b[at + 14] = 0x09;
      b[at + 15] = 2;
    }
    return b;
  }();
  return file;
}

void BM_LasRead(benchmark::State& state) {
  const support::Bytes& file = LasFile(state.range(0));
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  std::size_t count = 0;
  for (auto _ : state) {
    const GeoFeatureSet set = LasFormat::Read(file);
    count = set.Features.size();
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
  state.counters["points"] = static_cast<double>(count);
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["added_MiB"] = PeakMiB() - before;
}

void BM_LasReadAndWalk(benchmark::State& state) {
  const support::Bytes& file = LasFile(state.range(0));
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  double sum = 0;
  for (auto _ : state) {
    const GeoFeatureSet set = LasFormat::Read(file);
    // Visiting the features makes the records that Read alone leaves compact, so the gap to
    // BM_LasRead is the cost of the walk. Each point must have a coordinate with X set, as both
    // are dereferenced unchecked. The sum runs on across iterations and only keeps the work from
    // being optimized away.
    set.Features.ForEach([&sum](const GeoFeatureRecord& f) { sum += *f.Geometry.Coordinates.front().X; });
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["added_MiB"] = PeakMiB() - before;
}

const ConversionResultSet& Converted(std::int64_t points) {
  static const ConversionResultSet results = [points] {
    const CoordRef plane{Datum::Jgd2011, Zone::Jp(9)};
    ConversionResultSet r;
    r.OutputRefs = {plane};
    r.InputRef = plane;
    std::vector<ConvertedFeature> features;
    features.reserve(static_cast<std::size_t>(points));
    for (std::int64_t i = 0; i < points; ++i) {
      ConvertedPoint p;
      CoordinateValue v(plane);
      // Position follows a grid 1000 wide, and the height cycles through seven values: i = 2500
      // gives X = -11500.5, Y = 35002.25 and height 13.5.
      v.X = -12000.5 + static_cast<double>(i % 1000);
      v.Y = 35000.25 + static_cast<double>(i / 1000);
      v.PassedOrthometricHeight = 12.5 + static_cast<double>(i % 7);
      v.ZoneNumber = 9;
      p.Values.push_back(v);
      p.Wgs84Latitude = 35.5;
      p.Wgs84Longitude = 139.5;
      // The source record stays at its defaults, so the features carry no name or attributes set
      // here.
      GeoFeatureRecord source;
      features.emplace_back(source, Geometry<ConvertedPoint>::Point(p));
    }
    r.Features = std::move(features);
    return r;
  }();
  return results;
}

void BM_LasWrite(benchmark::State& state) {
  const ConversionResultSet& results = Converted(state.range(0));
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  std::size_t size = 0;
  for (auto _ : state) {
    const support::Bytes bytes = LasFormat::Write(results, {});
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  // size is that of the last output; multiplying it by the iterations holds because each one
  // writes the same results.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
  state.counters["file_MiB"] = static_cast<double>(size) / 1048576.0;
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["added_MiB"] = PeakMiB() - before;
}

BENCHMARK(BM_LasRead)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LasReadAndWalk)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LasWrite)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
