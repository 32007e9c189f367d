// Opening a full-size synthetic pack (grids of 2101 x 1601 and 1801 x 1201
// nodes, a mesh of 600,000 codes) and reading every section; and the cost of
// one MeshTable::TryGet.
#include <benchmark/benchmark.h>

#include <random>

#include "PackWriter.h"
#include "../support/full_size_pack.h"
#include "packdata/Crypto.h"
#include "packdata/PackReader.h"

namespace {

// One key serves both WritePack and Open, so the pack is read with the key it was written with.
const std::vector<std::uint8_t>& Key() {
  static const std::vector<std::uint8_t> key(32, 0x42);
  return key;
}

// The pack with what is needed to open it, and the mesh codes that BM_MeshTryGet draws its lookups
// from.
struct FullPack {
  std::vector<std::uint8_t> bytes;
  std::string sha;
  std::vector<std::int32_t> codes;
};

// Built once, on the first call, and shared; both benchmarks fetch it before their timed loops.
const FullPack& Pack() {
  static const FullPack pack = [] {
    FullPack p;
    p.codes = bench_pack::MeshCodes(600000);
    packtool::SectionInput mesh;
    mesh.Name = "SemiDyna2026";
    mesh.Scale = 100000;
    mesh.Columns = {"dB", "dL", "dH"};
    // Has to agree with the three column names, the three value vectors filled below and the 3
    // given to EncodeMeshBody.
    mesh.ColumnCount = 3;
    mesh.Layers = 1;
    mesh.Records = static_cast<std::int64_t>(p.codes.size());
    packtool::MeshLayerData layer{0, p.codes, {}};
    for (int c = 0; c < 3; ++c) {
      std::vector<std::int32_t> v(p.codes.size());
      // Values run from -50000 to 49999. For c = 2, i = 20000 gives 100000 % 100000 - 50000 =
      // -50000. The cast comes before the subtraction, so the result goes negative instead of
      // wrapping as unsigned.
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::int32_t>((i * (c + 3)) % 100000) - 50000;
      layer.Values.push_back(std::move(v));
    }
    mesh.Body = packtool::EncodeMeshBody(3, 100000, {layer});
    const std::vector<packtool::SectionInput> sections = {bench_pack::Grid("JPGEO2024", 2101, 1601),
                                                          bench_pack::Grid("gsigeo2011_ver2_2", 1801, 1201), mesh};
    p.bytes = packtool::WritePack(Key(), "0123456789abcdef", "bench", "now", sections);
    // Taken over the finished bytes, since Open is given this digest along with them; any later
    // change to bytes needs a new one.
    p.sha = packdata::Sha256Hex(p.bytes);
    return p;
  }();
  return pack;
}

void BM_OpenAndReadEverySection(benchmark::State& state) {
  const FullPack& p = Pack();
  for (auto _ : state) {
    // Opening is inside the loop, so its cost is part of each pass together with the sections.
    const auto reader = packdata::PackReader::Open(p.bytes, Key(), "0123456789abcdef", p.sha);
    for (const auto& s : reader.Directory().Sections) {
      if (s.Kind == packdata::PackSectionKind::Mesh) {
        benchmark::DoNotOptimize(reader.OpenMesh(s));
      } else {
        // Any section that isn't a mesh is opened as a grid, so a further kind in the pack would
        // need its own branch.
        benchmark::DoNotOptimize(reader.OpenGrid(s));
      }
    }
  }
  state.counters["packBytes"] = static_cast<double>(p.bytes.size());
}
BENCHMARK(BM_OpenAndReadEverySection)->Unit(benchmark::kMillisecond);

void BM_MeshTryGet(benchmark::State& state) {
  const FullPack& p = Pack();
  const auto reader = packdata::PackReader::Open(p.bytes, Key(), "0123456789abcdef", p.sha);
  // The name must match the mesh section written by Pack, because the result of Find is
  // dereferenced unchecked.
  const auto table = reader.OpenMesh(*reader.Directory().Find("SemiDyna2026"));
  std::mt19937 rng(12345);
  // Drawn ahead of the loop, so the random generator's cost isn't timed. The fixed seed repeats
  // the same lookups.
  std::vector<std::int32_t> lookups(1000000);
  for (auto& code : lookups) {
    // Nine in ten hit a stored code, the rest miss.
    const std::int32_t stored = p.codes[rng() % p.codes.size()];
    code = rng() % 10 == 0 ? stored + 1000000 : stored;
  }
  // One slot for each of the mesh's three columns, reused by all lookups.
  std::int32_t dest[3];
  for (auto _ : state) {
    int found = 0;
    // Summing the hits gives the results a use, so the lookups can't be optimised away.
    for (std::int32_t code : lookups) found += table.TryGet(code, dest) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lookups.size()));
  // The rate is lookups per second, and inverting it gives seconds per lookup: one million lookups
  // in 0.02 s come out as 0.00000002, that is 20 ns.
  state.counters["ns_per_lookup"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(lookups.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The time shown is for a whole pass of one million lookups, so its milliseconds read directly as
// nanoseconds per lookup.
BENCHMARK(BM_MeshTryGet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
