// The in-place rewrites of a generated 100 MB DXF (LINE entities with
// distinct ends, each x, y and z on its own line, CR LF), a 50 MB SIMA file
// (distinct point records) and a 50 MB J-LandXML document (points and
// parcels): plan, then apply a trivial conversion (x + 1, y - 1), the plan's
// points released once converted, as the session does (Apply reads only the
// jobs). Reports MB/s of the file and the peak resident memory of the
// process (VmHWM, reset before each benchmark) beside the size of the input,
// which the caller holds anyway: added_per_input is the memory the rewrite
// itself needs, in multiples of the input (the goal: the whole, input
// included, at most 3 times the input, so added_per_input at most 2).

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "../support/memory_probe.h"
#include "formats/DxfPassthrough.h"
#include "formats/LandXmlPassthrough.h"
#include "formats/SimaPassthrough.h"

namespace {

using support::bench::PeakMiB;
using support::bench::ResetPeak;

std::string Number(std::int64_t whole, std::int64_t thousandths) {
  std::string s = std::to_string(whole) + ".";
  const std::string t = std::to_string(thousandths % 1000);
  return s + std::string(3 - t.size(), '0') + t;
}

const std::string& DxfText(std::size_t bytes) {
  static std::string text;
  if (!text.empty()) return text;
  text.reserve(bytes + 4096);
  text += "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$EXTMIN\r\n 10\r\n-35000.0\r\n 20\r\n-6000.0\r\n 30\r\n0.0\r\n"
          "  0\r\nENDSEC\r\n  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
  for (std::int64_t i = 0; text.size() < bytes; ++i) {
    text += "  0\r\nLINE\r\n  8\r\n0\r\n 10\r\n" + Number(-35000 + i / 1000, i) + "\r\n 20\r\n" +
            Number(-6000 + i % 1000, i * 7) + "\r\n 30\r\n0.0\r\n 11\r\n" + Number(-34999 + i / 1000, i) +
            "\r\n 21\r\n" + Number(-5999 + i % 1000, i * 7) + "\r\n 31\r\n0.0\r\n";
  }
  text += "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
  return text;
}

const std::string& SimaText(std::size_t bytes) {
  static std::string text;
  if (!text.empty()) return text;
  text.reserve(bytes + 4096);
  text += "G00,03,bench,\r\nZ00,座標データ,\r\nA00,\r\n";
  for (std::int64_t i = 0; text.size() < bytes; ++i) {
    const std::string n = std::to_string(i + 1);
    text += "A01," + n + ",K" + n + "," + Number(-35000 + i / 1000, i) + "," + Number(-6000 + i % 1000, i * 7) +
            ",12.345,\r\n";
  }
  text += "A99,\r\n";
  return text;
}

template <class T>
void Release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

void Report(benchmark::State& state, std::size_t size, double before) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
  const double input = static_cast<double>(size) / 1048576.0;
  state.counters["input_MiB"] = input;
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["added_per_input"] = (PeakMiB() - before) / input;
}

void BM_DxfRewrite(benchmark::State& state) {
  const std::string& text = DxfText(static_cast<std::size_t>(state.range(0)) << 20);
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    formats::DxfPassthrough::Plan plan = formats::DxfPassthrough::MakePlan(support::AsBytes(text));
    std::vector<std::optional<formats::DxfPassthrough::Position>> points;
    points.reserve(plan.Points.size());
    for (const auto& p : plan.Points) points.emplace_back(formats::DxfPassthrough::Position{p.X + 1, p.Y - 1, p.Z});
    Release(plan.Points);
    const auto result = formats::DxfPassthrough::Apply(plan, points);
    benchmark::DoNotOptimize(result.Data.size());
  }
  Report(state, text.size(), before);
}
BENCHMARK(BM_DxfRewrite)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SimaRewrite(benchmark::State& state) {
  const std::string& text = SimaText(static_cast<std::size_t>(state.range(0)) << 20);
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    formats::SimaPassthrough::Plan plan = formats::SimaPassthrough::MakePlan(support::AsBytes(text));
    std::vector<formats::SimaPassthrough::ConvertedPoint> points;
    points.reserve(plan.Points.size());
    for (const auto& p : plan.Points) points.push_back({true, p.X + 1, p.Y - 1, p.Z});
    Release(plan.Points);
    const auto result = formats::SimaPassthrough::Apply(plan, points);
    benchmark::DoNotOptimize(result.Data.size());
  }
  Report(state, text.size(), before);
}
BENCHMARK(BM_SimaRewrite)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);

// A J-LandXML document as surveying software writes one: half of it
// distinct 3-D points (CgPoint), half parcels on a grid, each a ring of four
// Line segments whose corners the neighbouring parcels share.
const std::string& LandXmlText(std::size_t bytes) {
  static std::string text;
  if (!text.empty()) return text;
  text.reserve(bytes + 4096);
  text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\" version=\"1.2\" language=\"Japanese\">\n"
          "  <CoordinateSystem name=\"JGD2011 / Japan Plane Rectangular CS IX\" horizontalDatum=\"JGD2011\" "
          "verticalDatum=\"TP\" epsgCode=\"6677\"/>\n  <CgPoints>\n";
  for (std::int64_t i = 0; text.size() < bytes / 2; ++i) {
    const std::string n = std::to_string(i + 1);
    text += "    <CgPoint name=\"K" + n + "\" oID=\"" + n + "\">" + Number(-35000 + i / 1000, i) + " " +
            Number(-6000 + i % 1000, i * 7) + " 12.345</CgPoint>\n";
  }
  text += "  </CgPoints>\n  <PlanFeatures name=\"parcels\">\n";
  constexpr std::int64_t kColumns = 1000;
  const auto corner = [](std::int64_t row, std::int64_t column) {
    return Number(-30000 + row * 10, row * 3) + " " + Number(-6000 + column * 10, column * 7);
  };
  for (std::int64_t i = 0; text.size() < bytes; ++i) {
    const std::int64_t r = i / kColumns, c = i % kColumns;
    const std::string ring[] = {corner(r, c), corner(r, c + 1), corner(r + 1, c + 1), corner(r + 1, c)};
    text += "    <PlanFeature name=\"F" + std::to_string(i + 1) + "\"><CoordGeom>\n";
    for (int k = 0; k < 4; ++k) {
      text += "      <Line><Start>" + ring[k] + "</Start><End>" + ring[(k + 1) % 4] + "</End></Line>\n";
    }
    text += "    </CoordGeom></PlanFeature>\n";
  }
  text += "  </PlanFeatures>\n</LandXML>\n";
  return text;
}

void BM_LandXmlRewrite(benchmark::State& state) {
  const std::string& text = LandXmlText(static_cast<std::size_t>(state.range(0)) << 20);
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    std::optional<formats::LandXmlPassthrough::Plan> plan =
        formats::LandXmlPassthrough::MakePlan(support::AsBytes(text));
    std::vector<formats::LandXmlPassthrough::ConvertedPoint> points;
    points.reserve(plan->Points.size());
    for (const auto& p : plan->Points) points.push_back({true, p.X + 1, p.Y - 1, p.Z});
    Release(plan->Points);
    const auto result = formats::LandXmlPassthrough::Apply(*plan, points, "JGD2011 / Japan Plane Rectangular CS X",
                                                           "JGD2011", 6678);
    benchmark::DoNotOptimize(result.Data.size());
  }
  Report(state, text.size(), before);
}
BENCHMARK(BM_LandXmlRewrite)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
