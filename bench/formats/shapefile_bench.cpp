// Reading and writing a zipped Shapefile of 1,000,000 points with five
// attribute columns (about 50 MB): the reader decodes records and rows from
// the archive's bytes into its compact feature table (the benchmark then
// makes every feature once, as a conversion does); the writer builds the
// main, index and table files in buffers reserved from their computed
// sizes. Reports MB/s of the archive and the peak resident memory of the
// process (VmHWM, reset before the benchmark).

#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <string>

#include "../support/memory_probe.h"
#include "formats/ShapefileFormat.h"
#include "support/MiniZip.h"

namespace {

using namespace geodata;
using formats::ShapefileFormat;
using support::Bytes;
using support::bench::PeakMiB;
using support::bench::ResetPeak;

// Assembles a zipped Shapefile by hand for the read benchmark and a set of converted points for
// the write benchmark, then times each direction. Be32, Le32 and F64 append to the end of a
// buffer, so in Archive the order of the calls is the file layout, and a call moved or dropped
// shifts everything after it. Archive builds anew on each call, while Points keeps the set of its
// first call in a static. Both are called before ResetPeak, so preparing the input stays out of
// the peak.
void Be32(Bytes& b, std::int32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> s));
}
// Both byte orders are needed: the format keeps file code, lengths and record numbers big-endian,
// but version, shape types and coordinates little-endian.
void Le32(Bytes& b, std::int32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> s));
}
void F64(Bytes& b, double v) {
  const auto u = std::bit_cast<std::uint64_t>(v);
  for (int s = 0; s < 64; s += 8) b.push_back(static_cast<std::uint8_t>(u >> s));
}

// Points of a plane grid; columns name (C 8), code (N 4), h (N 8), kind (C 4), memo (C 6).
Bytes Archive(std::int64_t rows) {
  Bytes shp;
  // A 100-byte header, then 28 bytes a record: 8 of record header and 20 of content.
  shp.reserve(100 + 28 * static_cast<std::size_t>(rows));
  Be32(shp, 9994);
  shp.insert(shp.end(), 20, 0);
  // Lengths count 16-bit words, hence the halving: 1,000,000 rows give 28,000,100 / 2 =
  // 14,000,050.
  Be32(shp, static_cast<std::int32_t>((100 + 28 * rows) / 2));
  Le32(shp, 1000);
  Le32(shp, 1);
  // The bounding box, left as zeros; these 64 bytes complete the 100-byte header.
  shp.insert(shp.end(), 64, 0);
  for (std::int64_t i = 0; i < rows; ++i) {
    Be32(shp, static_cast<std::int32_t>(i + 1));
    // Content length in words: a 4-byte shape type and two 8-byte doubles make 20 bytes, so 10.
    Be32(shp, 10);
    Le32(shp, 1);
    F64(shp, -12000.5 + static_cast<double>(i % 1000));
    F64(shp, 35000.25 + static_cast<double>(i / 1000));
  }
  const char* names[] = {"name", "code", "h", "kind", "memo"};
  const char types[] = {'C', 'N', 'N', 'C', 'C'};
  const std::uint8_t widths[] = {8, 4, 8, 4, 6};
  Bytes dbf{3, 126, 1, 1};
  Le32(dbf, static_cast<std::int32_t>(rows));
  // Header length, low byte then high byte: 32 fixed bytes, five descriptors of 32 and one
  // terminator make 193, which fits the low byte.
  dbf.push_back(32 * 5 + 33);
  dbf.push_back(0);
  // Row length, again low byte first: one deletion flag plus the column widths, 31 in all. It must
  // agree with widths and with the row format below.
  dbf.push_back(1 + 8 + 4 + 8 + 4 + 6);
  dbf.push_back(0);
  dbf.insert(dbf.end(), 20, 0);
  for (int c = 0; c < 5; ++c) {
    const std::size_t at = dbf.size();
    dbf.insert(dbf.end(), names[c], names[c] + std::strlen(names[c]));
    // Pads the name with zeros to its fixed 11 bytes. With type, 4 zeros, width and 15 zeros, the
    // descriptor comes to 32 bytes.
    dbf.resize(at + 11, 0);
    dbf.push_back(static_cast<std::uint8_t>(types[c]));
    dbf.insert(dbf.end(), 4, 0);
    dbf.push_back(widths[c]);
    dbf.insert(dbf.end(), 15, 0);
  }
  dbf.push_back(0x0D);
  char row[64];
  for (std::int64_t i = 0; i < rows; ++i) {
    // Each field is padded to its column width, and the leading space marks the row as not
    // deleted. The modulo holds the number to seven digits, since an eighth would push later
    // columns out of place. Widths count bytes: the kanji takes three in UTF-8 and gets one space.
    // Row 1234 has code 70 and h 0.234.
    std::snprintf(row, sizeof row, " P%-7lld%4lld%8.3f%-4s%-6s", static_cast<long long>(i % 10000000),
                  static_cast<long long>(i % 97), static_cast<double>(i % 1000) * 0.001, "杭", "memo");
    // Copies exactly one row length, leaving out the terminating null of snprintf.
    dbf.insert(dbf.end(), row, row + 31);
  }
  dbf.push_back(0x1A);
  // The cpg entry names the encoding of the kind column. No index file is packed, so records have
  // to be found from the shp itself.
  return support::MiniZip::Zip({{"bench.shp", std::move(shp)},
                                {"bench.dbf", std::move(dbf)},
                                {"bench.cpg", {'U', 'T', 'F', '-', '8'}}});
}

void BM_ShapefileRead(benchmark::State& state) {
  const Bytes bytes = Archive(state.range(0));
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    const GeoFeatureSet set = ShapefileFormat::Read(bytes);
    std::size_t n = 0;
    // Counting the attributes makes each feature and its columns part of the timed work, beyond
    // the compact table that Read returns.
    set.Features.ForEach([&n](const GeoFeatureRecord& f) { n += f.Attributes.size(); });
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * state.iterations());
  state.counters["file_MiB"] = static_cast<double>(bytes.size()) / 1048576.0;
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["added_MiB"] = PeakMiB() - before;
}
BENCHMARK(BM_ShapefileRead)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

const ConversionResultSet& Points(std::int64_t rows) {
  static ConversionResultSet results = [rows] {
    const CoordRef plane{Datum::Jgd2011, Zone::Jp(9)};
    ConversionResultSet r;
    r.OutputRefs = {plane};
    r.InputRef = plane;
    r.Features.reserve(static_cast<std::size_t>(rows));
    for (std::int64_t i = 0; i < rows; ++i) {
      GeoPointRecord source;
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
      // The columns differ in variety: no is distinct in every row, code repeats after 97 rows,
      // and the other three are constant.
      feature.Attributes = AttributeMap{{"code", std::to_string(i % 97)}, {"h", "12.5"}, {"kind", "杭"},
                                        {"memo", "m"}, {"no", std::to_string(i)}};
      r.Features.emplace_back(feature, Geometry<ConvertedPoint>::Point(p));
    }
    return r;
  }();
  return results;
}

void BM_ShapefileWrite(benchmark::State& state) {
  const ConversionResultSet& results = Points(state.range(0));
  FileWriteOptions options;
  options.OutputFileName = "bench.zip";
  ResetPeak();
  // Taken with the converted points already in memory, so added_MiB is what writing adds to them.
  const double before = support::bench::CurrentMiB();
  std::size_t size = 0;
  for (auto _ : state) {
    const Bytes bytes = ShapefileFormat::Write(results, options);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
  state.counters["file_MiB"] = static_cast<double>(size) / 1048576.0;
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["added_MiB"] = PeakMiB() - before;
}
BENCHMARK(BM_ShapefileWrite)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
