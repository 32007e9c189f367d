// Reading a J-LandXML document of 1,000,000 "CgPoint" elements (about
// 60 MB) in one streaming pass, and writing 1,000,000 points. The reader
// keeps its points compactly (texts in one table, numbers in an array; each
// record made on demand), so its memory grows with the points kept, not
// with a record per point. The writer builds its text in one buffer; the
// results to write are made one at a time, as the conversion gives the rows
// of a large file, so the peak shows the writer's own memory. Reports MB/s
// of the document and the peak resident memory of the process (VmHWM, reset
// before each benchmark).

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "PlaneGrid.h"
#include "formats/LandXmlFormat.h"

namespace {

using namespace geodata;
using support::bench::ResetPeak;

using formats::bench::GridVertex;
using formats::bench::GridX;
using formats::bench::GridY;
using formats::bench::kPlane9;
using formats::bench::ReportFileRun;

const std::string& LandXmlText(std::int64_t points) {
  static std::map<std::int64_t, std::string> cache;
  std::string& text = cache[points];
  if (!text.empty()) return text;
  text.reserve(static_cast<std::size_t>(points * 64 + 512));
  text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\" version=\"1.2\" language=\"Japanese\">\n"
          "<CoordinateSystem name=\"JGD2011 / Japan Plane Rectangular CS IX\" horizontalDatum=\"JGD2011\"/>\n"
          "<CgPoints name=\"基準点\">\n";
  for (std::int64_t i = 0; i < points; ++i) {
    text += "  <CgPoint name=\"K" + std::to_string(i + 1) + "\" code=\"4級\">" +
            std::to_string(GridX(i)).substr(0, 10) + " " + std::to_string(GridY(i)).substr(0, 9) +
            " 12.345</CgPoint>\n";
  }
  text += "</CgPoints>\n</LandXML>\n";
  return text;
}

void BM_LandXmlRead(benchmark::State& state) {
  const std::string& text = LandXmlText(state.range(0));
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    GeoFeatureSet set = formats::LandXmlFormat::Read(support::AsBytes(text));
    benchmark::DoNotOptimize(set.Features.size());
  }
  ReportFileRun(state, text.size(), before);
}
BENCHMARK(BM_LandXmlRead)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Point features K1 … Kn, made one at a time.
class GridResults final : public RecordTable<ConvertedFeature> {
 public:
  explicit GridResults(std::int64_t points) : points_(points) {}
  std::size_t Count() const override { return static_cast<std::size_t>(points_); }
  void Make(std::size_t index, ConvertedFeature& out) const override {
    const auto i = static_cast<std::int64_t>(index);
    ConvertedPoint p = GridVertex(i);
    p.Source.Name = "K" + std::to_string(i + 1);
    out = ConvertedFeature(GeoFeatureRecord(p.Source), Geometry<ConvertedPoint>::Point(p));
    out.Ccq = Ccq{8, 8};
  }

 private:
  std::int64_t points_;
};

void BM_LandXmlWrite(benchmark::State& state) {
  ConversionResultSet results;
  results.OutputRefs = {kPlane9};
  results.InputRef = kPlane9;
  results.Features = ConvertedFeatureList(std::make_shared<GridResults>(state.range(0)));
  std::size_t size = 0;
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    const support::Bytes bytes = formats::LandXmlFormat::Write(results, {});
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  ReportFileRun(state, size, before);
}
BENCHMARK(BM_LandXmlWrite)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
