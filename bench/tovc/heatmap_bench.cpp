// The heat-map tool on a full-size pack: both earthquake data sets with
// every catalogue event's layer at its published record count (161,053 for
// 2011 Tohoku, 260,000 records in all), drawn, encoded and written as the
// build does. One pass over each layer; each data set's table is dropped
// before the next is opened. "peakMiB" is the growth of the process's peak
// resident memory over one run (the reader's copy of the pack included);
// "pngBytes" the images' total size. Each run writes into an empty folder.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Heatmap.h"
#include "PackWriter.h"
#include "../support/bench_folder.h"
#include "../support/full_size_pack.h"
#include "../support/memory_probe.h"
#include "engine/QuakeLookup.h"
#include "packdata/Crypto.h"
#include "packdata/PackReader.h"

namespace {

constexpr char kPackId[] = "0123456789abcdef";

const std::vector<std::uint8_t>& Key() {
  static const std::vector<std::uint8_t> key(32, 0x42);
  return key;
}

packtool::SectionInput EventSection(const std::string& dataset, const char* name, std::int32_t columns) {
  packtool::SectionInput s;
  s.Name = name;
  s.Scale = 100000;
  s.Columns = {"dB", "dL", "dH"};
  s.Columns.resize(static_cast<std::size_t>(columns));
  s.ColumnCount = columns;
  std::vector<packtool::MeshLayerData> layers;
  for (const engine::QuakeEvent& event : engine::QuakeLookup::Events()) {
    if (event.Dataset != dataset) continue;
    packtool::MeshLayerData layer{event.YearNo, bench_pack::MeshCodes(static_cast<std::size_t>(event.Records)), {}};
    for (std::int32_t c = 0; c < columns; ++c) {
      std::vector<std::int32_t> v(layer.Codes.size());
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::int32_t>((i * (c + 7)) % 400000) - 200000;
      layer.Values.push_back(std::move(v));
    }
    s.Records += static_cast<std::int64_t>(layer.Codes.size());
    layers.push_back(std::move(layer));
  }
  s.Layers = static_cast<std::int32_t>(layers.size());
  s.Body = packtool::EncodeMeshBody(columns, s.Scale, layers);
  return s;
}

struct FullPack {
  std::vector<std::uint8_t> bytes;
  std::string sha;
};

const FullPack& Pack() {
  static const FullPack pack = [] {
    FullPack p;
    const std::vector<packtool::SectionInput> sections = {EventSection("jgd2011", "jgdMerge2011", 2),
                                                          EventSection("jgd2024b", "jgdMerge2024", 3)};
    p.bytes = packtool::WritePack(Key(), kPackId, "bench", "now", sections);
    p.sha = packdata::Sha256Hex(p.bytes);
    return p;
  }();
  return pack;
}

void BM_HeatmapsOfFullSizePack(benchmark::State& state) {
  const FullPack& p = Pack();
  const support::bench::BenchFolder scratch;
  const std::string folder = scratch.Root() + "/images";
  double peak = 0;
  double pngBytes = 0;
  std::size_t images = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    // What the last run freed goes back to the system, so this run's peak
    // shows in the resident size again.
    ::malloc_trim(0);
    state.ResumeTiming();
    support::bench::ResetPeak();
    const double before = support::bench::CurrentMiB();
    const auto reader = packdata::PackReader::Open(p.bytes, Key(), kPackId, p.sha);
    const auto heatmaps = heatmapgen::RenderPack(reader);
    heatmapgen::WriteOutputs(heatmaps, folder, folder + "/EmbeddedHeatmaps.cpp");
    peak = support::bench::PeakMiB() - before;
    images = heatmaps.size();
    pngBytes = 0;
    for (const auto& heatmap : heatmaps) pngBytes += static_cast<double>(heatmap.Png.size());
  }
  if (images != 13) state.SkipWithError("not every event drawn");
  state.counters["peakMiB"] = peak;
  state.counters["pngBytes"] = pngBytes;
}
BENCHMARK(BM_HeatmapsOfFullSizePack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
