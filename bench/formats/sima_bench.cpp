// Reading a SIMA file of 1,000,000 point records and 100,000 parcel blocks
// of four corners (about 55 MB), and writing 1,000,000 points, alone and
// with 100,000 parcels over them. The reader keeps its features compactly
// (texts in one table, numbers in arrays; each record made on demand), so
// its memory grows with the points, not with records per point. The writer
// builds one text buffer; only parcels make it keep the numbers and
// positions it wrote. The results to write are made one at a time, as the
// conversion gives the rows of a large file, so the peak shows the writer's
// own memory. Reports MB/s of the file and the peak resident memory of the
// process (VmHWM, reset before each benchmark).

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "PlaneGrid.h"
#include "formats/SimaFormat.h"

namespace {

using namespace geodata;
using support::bench::ResetPeak;

using formats::bench::GridVertex;
using formats::bench::GridX;
using formats::bench::GridY;
using formats::bench::kPlane9;
using formats::bench::ReportFileRun;

const std::string& SimaText(std::int64_t points, std::int64_t parcels) {
  static std::map<std::pair<std::int64_t, std::int64_t>, std::string> cache;
  std::string& text = cache[{points, parcels}];
  if (!text.empty()) return text;
  text.reserve(static_cast<std::size_t>(points * 48 + parcels * 80));
  text += "G00,03,bench,\r\nZ00,座標データ,\r\nA00,\r\n";
  for (std::int64_t i = 0; i < points; ++i) {
    const std::string n = std::to_string(i + 1);
    text += "A01," + n + ",K" + n + "," + std::to_string(GridX(i)).substr(0, 10) + "," +
            std::to_string(GridY(i)).substr(0, 9) + ",12.345,\r\n";
  }
  text += "A99,\r\nZ00,区画データ,\r\n";
  for (std::int64_t k = 0; k < parcels; ++k) {
    // Corners i, i + 1, i + 1001, i + 1000: a 1 m square of the grid.
    const std::int64_t i = (k * 7) % (points - 1001) + 1;
    text += "D00," + std::to_string(k + 1) + ",区画" + std::to_string(k + 1) + ",1,\r\n";
    for (const std::int64_t c : {i, i + 1, i + 1001, i + 1000}) text += "B01," + std::to_string(c) + ",,\r\n";
    text += "D99,\r\n";
  }
  return text;
}

void BM_SimaRead(benchmark::State& state) {
  const std::string& text = SimaText(state.range(0), state.range(1));
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    GeoFeatureSet set = formats::SimaFormat::Read(support::AsBytes(text));
    benchmark::DoNotOptimize(set.Features.size());
  }
  ReportFileRun(state, text.size(), before);
}
BENCHMARK(BM_SimaRead)->Args({1000000, 100000})->Unit(benchmark::kMillisecond)->Iterations(2);

// Point features numbered 1 … points, then square polygons over them, made
// one at a time.
class GridResults final : public RecordTable<ConvertedFeature> {
 public:
  GridResults(std::int64_t points, std::int64_t parcels) : points_(points), parcels_(parcels) {}
  std::size_t Count() const override { return static_cast<std::size_t>(points_ + parcels_); }
  void Make(std::size_t index, ConvertedFeature& out) const override {
    const auto i = static_cast<std::int64_t>(index);
    if (i < points_) {
      ConvertedPoint p = GridVertex(i);
      p.Source.Name = "K" + std::to_string(i + 1);
      p.Source.Attributes = AttributeMap{{"点番号", std::to_string(i + 1)}};
      out = ConvertedFeature(GeoFeatureRecord(p.Source), Geometry<ConvertedPoint>::Point(p));
      return;
    }
    const std::int64_t k = i - points_;
    const std::int64_t c = (k * 7) % (points_ - 1001);
    std::vector<ConvertedPoint> ring{GridVertex(c), GridVertex(c + 1), GridVertex(c + 1001), GridVertex(c + 1000),
                                     GridVertex(c)};
    GeoFeatureRecord source;
    source.Name = "区画" + std::to_string(k + 1);
    out = ConvertedFeature(std::move(source), Geometry<ConvertedPoint>::Polygon(std::move(ring)));
  }

 private:
  std::int64_t points_, parcels_;
};

void BM_SimaWrite(benchmark::State& state) {
  ConversionResultSet results;
  results.OutputRefs = {kPlane9};
  results.InputRef = kPlane9;
  results.Features = ConvertedFeatureList(std::make_shared<GridResults>(state.range(0), state.range(1)));
  std::size_t size = 0;
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    const support::Bytes bytes = formats::SimaFormat::Write(results, {});
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  ReportFileRun(state, size, before);
}
BENCHMARK(BM_SimaWrite)->Args({1000000, 0})->Args({1000000, 100000})->Unit(benchmark::kMillisecond)->Iterations(2);

// The cost of making the results one at a time, without writing: the
// writer walks them once, and once more when parcels follow.
void BM_SimaResultsWalk(benchmark::State& state) {
  ConversionResultSet results;
  results.Features = ConvertedFeatureList(std::make_shared<GridResults>(state.range(0), state.range(1)));
  for (auto _ : state) {
    std::size_t n = 0;
    results.Features.ForEach([&n](const ConvertedFeature& f) { n += f.Geometry.VertexCount(); });
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_SimaResultsWalk)->Args({1000000, 100000})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
