// XmlSax.Parse of a 100 MB GML-like document with a handler that keeps
// nothing: the memory the parse adds stays small and does not grow with the
// document. And a broken document whose last attribute value is never
// closed, of 10 and 30 MB: the time to refuse it grows with the size, not
// with its square (goal: 30 MB under 1 s).
#include <benchmark/benchmark.h>

#include <string>

#include "memory_probe.h"
#include "support/XmlSax.h"

namespace {

std::string MakeDocument(std::size_t size) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Dataset xmlns:gml=\"http://www.opengis.net/gml\">\n";
  doc.reserve(size + 512);
  unsigned i = 0;
  while (doc.size() < size) {
    ++i;
    doc += "  <ElevPt gml:id=\"E" + std::to_string(i) + "\">\n    <pos><gml:Point><gml:pos>35." +
           std::to_string(100000 + i % 899999) + " 139." + std::to_string(200000 + i % 799999) +
           "</gml:pos></gml:Point></pos>\n    <alti>" + std::to_string(i % 3000) + ".5</alti>\n  </ElevPt>\n";
  }
  doc += "</Dataset>\n";
  return doc;
}

class Counter : public support::XmlSaxHandler {
 public:
  std::size_t elements = 0;
  void StartElement(std::string_view, const support::XmlElementReader&) override { ++elements; }
  void EndElement(std::string_view) override {}
  std::string* Text() override { return nullptr; }
};

void Parse(benchmark::State& state) {
  const std::string doc = MakeDocument(static_cast<std::size_t>(state.range(0)) * 1000 * 1000);
  double growth = 0;
  for (auto _ : state) {
    Counter counter;
    const double before = support::bench::CurrentMiB();
    support::bench::ResetPeak();
    const bool ok = support::XmlSax::Parse(support::AsBytes(doc), counter);
    growth = std::max(growth, support::bench::PeakMiB() - before);
    if (!ok) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(counter.elements);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["document_MiB"] = static_cast<double>(doc.size()) / (1 << 20);
  state.counters["peak_growth_MiB"] = growth;
}

// 10 MB beside 100 MB shows the growth does not depend on the size.
BENCHMARK(Parse)->Name("BM_XmlSaxParse_MB")->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2);

void Unclosed(benchmark::State& state) {
  const std::string doc = "<?xml version=\"1.0\"?><gpx version=\"1.1\"><wpt lat=\"35\" lon=\"" +
                          std::string(static_cast<std::size_t>(state.range(0)) * 1000 * 1000, '1');
  for (auto _ : state) {
    Counter counter;
    std::string message;
    if (support::XmlSax::Parse(support::AsBytes(doc), counter, &message)) state.SkipWithError("parsed");
    benchmark::DoNotOptimize(message);
  }
}
BENCHMARK(Unclosed)->Name("BM_XmlSaxRefuseUnclosedValue_MB")->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
