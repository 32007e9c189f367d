// 10^6 MeshSource::TryGet on TKY2JGD from one thread and from eight (125,000
// each): the look-up path takes no lock, so the rate should grow nearly with
// the number of cores. Reads the sample pack's TKY2JGD when this build ships
// one; otherwise a synthetic table of the same shape (two columns, scale
// 100000, about 90,000 codes), reached through the same data source.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PackWriter.h"
#include "engine/EngineTesting.h"
#include "engine/PackIdentity.h"
#include "engine/PackedDataSource.h"
#include "engine/VelkorContext.h"
#include "engine/VelkorDesktop.h"
#include "packdata/Crypto.h"
#include "packdata/DbProtection.h"

namespace {

namespace fs = std::filesystem;
using engine::PackedDataSource;

struct Fixture {
  std::shared_ptr<const PackedDataSource::MeshSource> source;
  std::vector<std::string> codes;  // texts looked up in turn; most are present
  std::string origin;
};

std::vector<std::int32_t> SyntheticCodes() {
  std::vector<std::int32_t> codes;
  for (int pp = 30; pp < 70; pp += 3) {
    for (int uu = 22; uu < 54; uu += 4) {
      for (int qv = 0; qv < 64; ++qv) {
        for (int rw = 0; rw < 100; rw += 11) {
          codes.push_back(pp * 1000000 + uu * 10000 + (qv / 8) * 1000 + (qv % 8) * 100 + rw);
        }
      }
    }
  }
  return codes;
}

std::string Temporary() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/mesh-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

Fixture Make() {
  Fixture f;
  std::string folder;
#ifdef TOVC_SAMPLE_PACK_DIR
  if (!engine::CompiledPackName().empty() &&
      fs::is_regular_file(fs::path(TOVC_SAMPLE_PACK_DIR) / std::string(engine::CompiledPackName()))) {
    folder = TOVC_SAMPLE_PACK_DIR;
    f.origin = "sample pack";
  }
#endif
  std::string scratch;
  if (folder.empty()) {
    const std::vector<std::int32_t> codes = SyntheticCodes();
    packtool::SectionInput s;
    s.Name = "TKY2JGD";
    s.Scale = 100000;
    s.Columns = {"dB", "dL"};
    s.ColumnCount = 2;
    s.Layers = 1;
    s.Records = static_cast<std::int64_t>(codes.size());
    std::vector<std::int32_t> a(codes.size()), b(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
      a[i] = static_cast<std::int32_t>(1100000 + i % 90000);
      b[i] = static_cast<std::int32_t>(-1100000 - i % 70000);
    }
    s.Body = packtool::EncodeMeshBody(2, 100000, {{0, codes, {a, b}}});
    const packdata::SecureBuffer key = packdata::DbProtection::MasterKey();
    const auto bytes = packtool::WritePack(key.span(), "00000000000000be", "bench", "now", {s});
    scratch = Temporary();
    folder = scratch;
    {
      std::FILE* out = std::fopen((fs::path(folder) / "00000000000000be").c_str(), "wb");
      if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) std::abort();
      std::fclose(out);
    }
    engine::testing::SetPackIdentity("00000000000000be", packdata::Sha256Hex(bytes));
    f.origin = "synthetic table";
  }
  engine::VelkorDesktop::SetPackageDataDirectoryOverride(folder);
  engine::VelkorContext::SetDataProvider(&PackedDataSource::Provide);
  f.source = engine::VelkorContext::MeshDataFor("TKY2JGD.db");
  if (!f.source) std::abort();
  if (!scratch.empty()) fs::remove_all(scratch);
  // Every code of the table, then a tenth as many absent ones.
  for (const auto& layer : f.source->Table().Layers()) {
    for (std::int32_t code : layer.Codes) f.codes.push_back(std::to_string(code));
  }
  const std::size_t present = f.codes.size();
  for (std::size_t i = 0; i < present / 10; ++i) f.codes.push_back(std::to_string(10000000 + i));
  return f;
}

const Fixture& Data() {
  static const Fixture fixture = Make();
  return fixture;
}

void BM_MeshSourceTryGet(benchmark::State& state) {
  const Fixture& f = Data();
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919;
  double sum = 0;
  for (auto _ : state) {
    const auto v = f.source->TryGet(f.codes[i % f.codes.size()]);
    sum += v.First;
    ++i;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(f.origin);
}

// 10^6 look-ups in all in each case.
BENCHMARK(BM_MeshSourceTryGet)->Threads(1)->Iterations(1000000)->UseRealTime();
BENCHMARK(BM_MeshSourceTryGet)->Threads(8)->Iterations(125000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
