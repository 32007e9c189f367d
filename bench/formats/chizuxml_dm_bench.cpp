// Reading a generated map XML document of about 70 MB (100,000 boundary
// points, 30,000 parcels each over one open curve of its four corners,
// 30,000 boundary lines)
// and a DM file of 1,000,000 lines (200,000 polygon elements of four
// coordinate lines each). Goals on 2 cores: the map under 5 s with a peak
// under 1.5 GB, the DM file under 2 s. Reports MB/s of the input and the peak
// resident memory of the process (VmHWM, reset before each benchmark).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "../support/memory_probe.h"
#include "formats/ChizuXmlFormat.h"
#include "formats/DmFormat.h"

namespace {

using support::bench::PeakMiB;
using support::bench::ResetPeak;

// Points per grid row: point i stands in row i / 1000 and column i % 1000, so the neighbour in the
// next row is i + 1000.
constexpr std::int64_t kColumns = 1000;

// The prefix keeps points (P), curves (C), surfaces (F) and parcels (H) apart under one number. An
// element and the idref pointing at it both come from here, so they match by construction. One
// letter, nine digits and the terminator take 11 of the 16 bytes.
std::string Id(char prefix, std::int64_t n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%c%09lld", prefix, static_cast<long long>(n));
  return buffer;
}

// Built on the first call and kept until the process ends, so later runs get the same string
// without paying for it again.
const std::string& MapText() {
  static std::string text;
  if (!text.empty()) return text;
  constexpr std::int64_t points = 100000;
  constexpr std::int64_t parcels = 30000;
  text.reserve(60u << 20);
  text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<地図 xmlns=\"http://www.moj.go.jp/MINJI/tizuxml\" "
          "xmlns:zmn=\"http://www.moj.go.jp/MINJI/tizuzumen\">\n<地図名>bench</地図名>\n<座標系>公共座標9系</座標系>\n"
          "<測地系判別>測量</測地系判別>\n<空間属性>\n";
  for (std::int64_t i = 0; i < points; ++i) {
    // The fraction is glued on as text, so on these negative numbers it moves away from zero:
    // point 1001 gets X -34999.125 and Y -5999.250.
    text += "\t<zmn:GM_Point id=\"" + Id('P', i) + "\">\n\t\t<zmn:GM_Point.position>\n\t\t\t<zmn:DirectPosition>"
            "<zmn:X>" + std::to_string(-35000 + i / kColumns) + ".125</zmn:X><zmn:Y>" +
            std::to_string(-6000 + i % kColumns) + ".250</zmn:Y></zmn:DirectPosition>\n"
            "\t\t</zmn:GM_Point.position>\n\t</zmn:GM_Point>\n";
  }
  // Parcel k: the grid cell whose corners are i, i + 1, i + 1001, i + 1000.
  auto corner = [](std::int64_t k) { return (k / (kColumns - 1)) * kColumns + k % (kColumns - 1); };
  for (std::int64_t k = 0; k < parcels; ++k) {
    // Only 999 cells fit in a row of 1000 points, so the last column is skipped: k = 998 starts at
    // point 998, k = 999 at point 1000. The last parcel, k = 29999, starts at 30029 and reaches
    // point 31030, within the 100,000 written above.
    const std::int64_t i = corner(k);
    text += "\t<zmn:GM_Curve id=\"" + Id('C', k) + "\"><zmn:GM_Curve.segment><zmn:GM_LineString>"
            "<zmn:GM_LineString.controlPoint>";
    // This order walks round the cell. The first corner is not repeated, so the curve has three
    // sides and its ends stay apart.
    for (const std::int64_t c : {i, i + 1, i + kColumns + 1, i + kColumns}) {
      text += "<zmn:GM_PointArray.column><zmn:GM_Position.indirect><zmn:GM_PointRef.point idref=\"" + Id('P', c) +
              "\"/></zmn:GM_Position.indirect></zmn:GM_PointArray.column>";
    }
    text += "</zmn:GM_LineString.controlPoint></zmn:GM_LineString></zmn:GM_Curve.segment></zmn:GM_Curve>\n";
    text += "\t<zmn:GM_Surface id=\"" + Id('F', k) + "\"><zmn:GM_Surface.patch><zmn:GM_Polygon><zmn:GM_Polygon.boundary>"
            "<zmn:GM_SurfaceBoundary><zmn:GM_SurfaceBoundary.exterior><zmn:GM_Ring>"
            "<zmn:GM_CompositeCurve.generator idref=\"" + Id('C', k) + "\"/></zmn:GM_Ring>"
            "</zmn:GM_SurfaceBoundary.exterior></zmn:GM_SurfaceBoundary></zmn:GM_Polygon.boundary></zmn:GM_Polygon>"
            "</zmn:GM_Surface.patch></zmn:GM_Surface>\n";
  }
  text += "</空間属性>\n<主題属性>\n";
  for (std::int64_t i = 0; i < points; ++i) {
    text += "\t<筆界点>\n\t\t<点番名>" + std::to_string(1000000 + i) + "</点番名>\n\t\t<形状 idref=\"" + Id('P', i) +
            "\"/>\n\t</筆界点>\n";
  }
  for (std::int64_t k = 0; k < parcels; ++k) {
    // The line refers to the same curve as the parcel's surface. A parcel is thus resolved through
    // a chain of ids: H to F, F to C, C to four P.
    text += "\t<筆界線>\n\t\t<形状 idref=\"" + Id('C', k) + "\"/>\n\t\t<線種別>筆界線</線種別>\n\t</筆界線>\n";
    text += "\t<筆 id=\"" + Id('H', k) + "\">\n\t\t<大字コード>001</大字コード>\n\t\t<大字名>本町</大字名>\n\t\t<地番>" +
            std::to_string(k + 1) + "</地番>\n\t\t<形状 idref=\"" + Id('F', k) +
            "\"/>\n\t\t<精度区分>甲二</精度区分>\n\t</筆>\n";
  }
  text += "</主題属性>\n</地図>\n";
  return text;
}

// Line count: 200,000 elements of 1 + 3 lines give 800,000, and the 100,000 even ones add 2 lines
// each, which with the heading makes 1,000,001.
const std::string& DmText() {
  static std::string text;
  if (!text.empty()) return text;
  constexpr std::int64_t elements = 200000;
  text.reserve(30u << 20);
  text += "DMBENCH-SHEET-000001-350000 -66000\n";
  for (std::int64_t e = 0; e < elements; ++e) {
    // Squares of side 8 on a pitch of 10, 5000 to a row, so neighbours never touch: e = 5001 spans
    // 10 to 18 on both axes.
    const std::string x = std::to_string(e % 5000 * 10);
    const std::string y = std::to_string(e / 5000 * 10);
    const std::string x1 = std::to_string(e % 5000 * 10 + 8);
    const std::string y1 = std::to_string(e / 5000 * 10 + 8);
    // The 3 matches the coordinate lines that follow and must change with them. They hold five
    // pairs, two to a line, the last repeating the first to close the ring.
    text += "E5101 3\n";
    text += "  " + x + "  " + y + "  " + x1 + "  " + y + "\n";
    text += "  " + x1 + "  " + y1 + "  " + x + "  " + y1 + "\n";
    text += "  " + x + "  " + y + "\n";
    if (e % 2 == 0) {
      text += "E2101 1\n";
      text += "  " + x + "  " + y + "\n";
    }
  }
  return text;
}

template <class Format>
void ReadBench(benchmark::State& state, const std::string& text) {
  // The caller has already built the text, so generating it is left out of the peak. The text does
  // count in the starting level below, which makes added_MiB the growth caused by reading.
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    // The set dies at the end of each pass, so two results are never held at once and freeing it
    // is part of the measured time.
    geodata::GeoFeatureSet set = Format::Read(support::AsBytes(text));
    benchmark::DoNotOptimize(set.Features.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["added_MiB"] = PeakMiB() - before;
  state.counters["text_MiB"] = static_cast<double>(text.size()) / 1048576.0;
}

void BM_ChizuXmlRead(benchmark::State& state) { ReadBench<formats::ChizuXmlFormat>(state, MapText()); }
BENCHMARK(BM_ChizuXmlRead)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_DmRead(benchmark::State& state) {
  const std::string& text = DmText();
  // Splitting happens ahead of the timed loop and of ResetPeak, so it affects neither the time nor
  // the peak.
  state.counters["lines"] = static_cast<double>(formats::DmFormat::SplitLines(text).size());
  ReadBench<formats::DmFormat>(state, text);
}
BENCHMARK(BM_DmRead)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
