// Streaming the two GML readers over large generated documents: a PLATEAU
// CityGML of about 200 MB whose buildings carry lod1 solids and only every
// 50th a lod0 roof edge (the solids' text is never collected), and a
// national-scale fundamental geospatial data document of 150,000 elevation
// points and as many road edges, stopped by the 100,000-feature cap. Reports
// MB/s of the document and the peak resident memory of the process (VmHWM,
// reset before each benchmark) beside the size of the text.

#include <benchmark/benchmark.h>

#include <string>

#include "../support/memory_probe.h"
#include "formats/CityGmlFormat.h"
#include "formats/FgdFormat.h"

namespace {

using support::bench::PeakMiB;
using support::bench::ResetPeak;

// A closed 3-D ring of 5 points around (lat, lon) at the height given.
void AppendRing(std::string& out, double lat, double lon, double height) {
  const double d[5][2] = {{0, 0}, {0, 1e-4}, {1e-4, 1e-4}, {1e-4, 0}, {0, 0}};
  out += "<gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>";
  for (const auto& o : d) {
    out += std::to_string(lat + o[0]) + " " + std::to_string(lon + o[1]) + " " + std::to_string(height) + " ";
  }
  out += "</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon>";
}

// Buildings until the text passes the size given.
const std::string& CityGmlText(std::size_t megabytes) {
  static std::string text;
  if (!text.empty()) return text;
  const std::size_t target = megabytes << 20;
  text.reserve(target + (1 << 20));
  text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<core:CityModel xmlns:core=\"http://www.opengis.net/citygml/2.0\" "
         "xmlns:bldg=\"http://www.opengis.net/citygml/building/2.0\" xmlns:gml=\"http://www.opengis.net/gml\">\n";
  for (int i = 0; text.size() < target; ++i) {
    const double lat = 35.0 + (i % 1000) * 1e-3;
    const double lon = 139.0 + (i / 1000) * 1e-3;
    text += "<core:cityObjectMember><bldg:Building gml:id=\"bldg_" + std::to_string(i) + "\">\n";
    text += "<bldg:measuredHeight uom=\"m\">12.5</bldg:measuredHeight>\n";
    if (i % 50 == 0) {
      text += "<bldg:lod0RoofEdge><gml:MultiSurface><gml:surfaceMember>";
      AppendRing(text, lat, lon, 12.5);
      text += "</gml:surfaceMember></gml:MultiSurface></bldg:lod0RoofEdge>\n";
    }
    text += "<bldg:lod1Solid><gml:Solid><gml:exterior><gml:CompositeSurface>\n";
    for (int face = 0; face < 6; ++face) {
      text += "<gml:surfaceMember>";
      AppendRing(text, lat, lon, face * 2.5);
      text += "</gml:surfaceMember>\n";
    }
    text += "</gml:CompositeSurface></gml:exterior></gml:Solid></bldg:lod1Solid>\n";
    text += "</bldg:Building></core:cityObjectMember>\n";
  }
  text += "</core:CityModel>\n";
  return text;
}

const std::string& FgdText() {
  static std::string text;
  if (!text.empty()) return text;
  text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Dataset xmlns=\"http://fgd.gsi.go.jp/FGD_GMLSchema\" "
         "xmlns:gml=\"http://www.opengis.net/gml/3.2\" gml:id=\"D\">\n";
  for (int i = 0; i < 150'000; ++i) {
    const std::string id = std::to_string(i);
    const std::string lat = std::to_string(35.0 + (i % 1000) * 1e-4);
    const std::string lon = std::to_string(139.0 + (i / 1000) * 1e-4);
    text += "<RdEdg gml:id=\"R" + id + "\"><fid>fgd-R" + id +
            "</fid><lfSpanFr gml:id=\"R" + id + "-1\"><gml:timePosition>2015-04-01</gml:timePosition></lfSpanFr>"
            "<loc><gml:Curve gml:id=\"R" + id + "-2\" srsName=\"fguuid:jgd2011.bl\"><gml:segments>"
            "<gml:LineStringSegment><gml:posList>" + lat + " " + lon + " " + lat + " " + lon + "1</gml:posList>"
            "</gml:LineStringSegment></gml:segments></gml:Curve></loc><type>真幅道路</type></RdEdg>\n";
    text += "<ElevPt gml:id=\"E" + id + "\"><fid>fgd-E" + id +
            "</fid><lfSpanFr gml:id=\"E" + id + "-1\"><gml:timePosition>2015-04-01</gml:timePosition></lfSpanFr>"
            "<devDate gml:id=\"E" + id + "-2\"><gml:timePosition>2015-03-01</gml:timePosition></devDate>"
            "<pos><gml:Point gml:id=\"E" + id + "-3\" srsName=\"fguuid:jgd2011.bl\"><gml:pos>" + lat + " " + lon +
            "</gml:pos></gml:Point></pos><type>標高点（測点）</type><alti>" + std::to_string(i % 3000) +
            ".5</alti></ElevPt>\n";
  }
  text += "</Dataset>\n";
  return text;
}

template <class Read>
void Measure(benchmark::State& state, const std::string& text, Read read) {
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  std::size_t features = 0;
  for (auto _ : state) {
    geodata::GeoFeatureSet set = read(support::AsBytes(text));
    features = set.Features.size();
    benchmark::DoNotOptimize(features);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["features"] = static_cast<double>(features);
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["added_MiB"] = PeakMiB() - before;
  state.counters["text_MiB"] = static_cast<double>(text.size()) / 1048576.0;
}

void BM_CityGmlReadLod1City(benchmark::State& state) {
  Measure(state, CityGmlText(static_cast<std::size_t>(state.range(0))), formats::CityGmlFormat::Read);
}
BENCHMARK(BM_CityGmlReadLod1City)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2);

// The default selection (control and elevation points): the cap stops the
// document two thirds of the way in.
void BM_FgdReadNationalCapped(benchmark::State& state) {
  Measure(state, FgdText(), formats::FgdFormat::Read);
}
BENCHMARK(BM_FgdReadNationalCapped)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
