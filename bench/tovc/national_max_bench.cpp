// The national maxima on a full-size pack: the geoid difference over a
// 1801 x 1201 grid against a 2101 x 1601 one, and the largest current-epoch
// correction of a 600,000-record mesh. A first computation scans the whole
// table; the kept result answers later calls in constant time. The
// "retainedMiB" counter is the heap still in use after a scan (the kept
// result only): the tables, tens of MiB, are freed as soon as the scan ends.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/full_size_pack.h"
#include "PackWriter.h"
#include "engine/EngineService.h"
#include "engine/EngineTesting.h"
#include "engine/PackedDataSource.h"
#include "engine/VelkorContext.h"
#include "engine/VelkorDesktop.h"
#include "packdata/Crypto.h"
#include "packdata/DbProtection.h"
#include "tovc/calc/NationalMax.h"

namespace {

constexpr char kPackId[] = "0123456789abcdef";

packtool::SectionInput SemiDyna(const std::vector<std::int32_t>& codes) {
  packtool::SectionInput mesh;
  mesh.Name = "SemiDyna2026";
  mesh.Scale = 100000;
  mesh.Columns = {"dB", "dL", "dH"};
  mesh.ColumnCount = 3;
  mesh.Layers = 1;
  mesh.Records = static_cast<std::int64_t>(codes.size());
  packtool::MeshLayerData layer{0, codes, {}};
  for (int c = 0; c < 3; ++c) {
    std::vector<std::int32_t> v(codes.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::int32_t>((i * (c + 3)) % 100000) - 50000;
    layer.Values.push_back(std::move(v));
  }
  mesh.Body = packtool::EncodeMeshBody(3, 100000, {layer});
  return mesh;
}

// Writes the pack into a private folder once and makes the engine read it.
void InstallPack() {
  static const bool installed = [] {
    char pattern[] = "/tmp/national-max-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    const std::filesystem::path folder(made);
    const std::vector<packtool::SectionInput> sections = {bench_pack::Grid("JPGEO2024", 2101, 1601, 360000),
                                                          bench_pack::Grid("gsigeo2011_ver2_2", 1801, 1201, 350000),
                                                          SemiDyna(bench_pack::MeshCodes(600000))};
    const packdata::SecureBuffer key = packdata::DbProtection::MasterKey();
    const std::vector<std::uint8_t> bytes = packtool::WritePack(key.span(), kPackId, "bench", "now", sections);
    std::ofstream(folder / kPackId, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::filesystem::create_directory(folder / "appdata");
    engine::testing::ResetEngineForTests();
    engine::VelkorDesktop::SetAppDataDirectoryOverride((folder / "appdata").string());
    engine::VelkorDesktop::SetPackageDataDirectoryOverride(folder.string());
    engine::VelkorContext::SetDataProvider(&engine::PackedDataSource::Provide);
    engine::testing::SetPackIdentity(kPackId, packdata::Sha256Hex(bytes));
    // The scans read their tables themselves; the engine's own data sets,
    // most of which this pack lacks, are not loaded.
    for (const auto& step : engine::EngineService::Steps()) {
      engine::testing::SetEngineStepForTests(step.DisplayName, [] { return true; });
    }
    return true;
  }();
  (void)installed;
}

// Bytes handed out by the allocator and not yet freed, mapped blocks included.
double InUseMiB() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void BM_ComputeGeoid(benchmark::State& state) {
  InstallPack();
  double retained = 0;
  for (auto _ : state) {
    const double before = InUseMiB();
    auto result = tovc::NationalMax::ComputeGeoid();
    benchmark::DoNotOptimize(result);
    retained = InUseMiB() - before;
    if (!result || result->Points != 1801 * 1201) state.SkipWithError("not every cell compared");
  }
  state.counters["retainedMiB"] = retained;
}
BENCHMARK(BM_ComputeGeoid)->Unit(benchmark::kMillisecond);

void BM_ComputeCurrent(benchmark::State& state) {
  InstallPack();
  double retained = 0;
  for (auto _ : state) {
    const double before = InUseMiB();
    auto result = tovc::NationalMax::ComputeCurrent("jgd2024c");
    benchmark::DoNotOptimize(result);
    retained = InUseMiB() - before;
    if (!result || result->Points != 600000) state.SkipWithError("not every record scanned");
  }
  state.counters["retainedMiB"] = retained;
}
BENCHMARK(BM_ComputeCurrent)->Unit(benchmark::kMillisecond);

// After the first reading, each call answers from the kept result.
void BM_GeoidDiffKept(benchmark::State& state) {
  InstallPack();
  benchmark::DoNotOptimize(tovc::NationalMax::GeoidDiff());
  const auto tables = engine::testing::OpenTableCount();
  for (auto _ : state) benchmark::DoNotOptimize(tovc::NationalMax::GeoidDiff());
  if (engine::testing::OpenTableCount() != tables) state.SkipWithError("a kept result was computed again");
}
BENCHMARK(BM_GeoidDiffKept);

void BM_CurrentKept(benchmark::State& state) {
  InstallPack();
  benchmark::DoNotOptimize(tovc::NationalMax::Current("jgd2024c"));
  const auto tables = engine::testing::OpenTableCount();
  for (auto _ : state) benchmark::DoNotOptimize(tovc::NationalMax::Current("jgd2024c"));
  if (engine::testing::OpenTableCount() != tables) state.SkipWithError("a kept result was computed again");
}
BENCHMARK(BM_CurrentKept);

}  // namespace

BENCHMARK_MAIN();
