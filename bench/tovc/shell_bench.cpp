// Pattern expansion over a generated tree of 100,000 files in 1,000 folders
// (one hit per .csv file, and a pattern that matches nothing), and the JSON
// text of a result with 10,000 file objects.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "../support/bench_folder.h"
#include "tovc/Glob.h"
#include "tovc/JsonOut.h"

namespace {

// t/gNN/fMMM/ with 100 files each: 10 groups of 100 folders; every fourth
// file is a .csv.
class Tree {
 public:
  // The counts made here are relied on below: i % 4 == 0 holds for 25 of the 100 files in a folder
  // (0, 4, ... 96), so 10 x 100 folders hold 25,000 .csv files, the number BM_GlobExpandCsv
  // checks. Change the loops and that number together.
  Tree() {
    const std::string& root = folder_.Root();
    ::mkdir((root + "/t").c_str(), 0755);
    for (int g = 0; g < 10; ++g) {
      const std::string group = root + "/t/g" + std::to_string(g);
      ::mkdir(group.c_str(), 0755);
      for (int f = 0; f < 100; ++f) {
        const std::string folder = group + "/f" + std::to_string(f);
        ::mkdir(folder.c_str(), 0755);
        for (int i = 0; i < 100; ++i) {
          support::bench::TouchFile(folder + "/n" + std::to_string(i) + (i % 4 == 0 ? ".csv" : ".sim"));
        }
      }
    }
  }
  const std::string& Root() const { return folder_.Root(); }

 private:
  support::bench::BenchFolder folder_;
};

const Tree& SharedTree() {
  // Built on the first call and then shared by both glob benchmarks. Each calls this before its
  // timed loop, so making the 100,000 files is never measured.
  static Tree tree;
  return tree;
}

void BM_GlobExpandCsv(benchmark::State& state) {
  const std::string pattern = SharedTree().Root() + "/t/**/*.csv";
  std::size_t found = 0;
  for (auto _ : state) {
    found = tovc::Glob::Expand(pattern).size();
    benchmark::DoNotOptimize(found);
  }
  // Looks at the count of the last iteration only; a wrong count marks the run as failed instead
  // of reporting a misleading time.
  if (found != 25000) state.SkipWithError("wrong number of files");
  state.counters["files"] = static_cast<double>(found);
}
BENCHMARK(BM_GlobExpandCsv)->Unit(benchmark::kMillisecond);

void BM_GlobExpandNoMatch(benchmark::State& state) {
  // Tree writes only .csv and .sim names, so no generated file can match this ending.
  const std::string pattern = SharedTree().Root() + "/t/**/*.zzz";
  for (auto _ : state) {
    auto found = tovc::Glob::Expand(pattern);
    benchmark::DoNotOptimize(found);
    if (!found.empty()) state.SkipWithError("unexpected match");
  }
}
BENCHMARK(BM_GlobExpandNoMatch)->Unit(benchmark::kMillisecond);

tovc::Json Result(int files) {
  tovc::Json result = tovc::JsonOut::Envelope("convert", 0);
  result["summary"] = tovc::Json::object({{"total", files}, {"converted", files}, {"failed", 0}});
  tovc::Json list = tovc::Json::array();
  for (int i = 0; i < files; ++i) {
    // The entries mix what a JSON writer treats differently: multi-byte text, a tab, markup
    // characters, a character beyond 16 bits, integers and fractions. The number i varies the
    // digits, for instance points 3702 and ccq 0.751234 for i = 1234.
    list.push_back(tovc::Json::object({{"file", "/data/業務/区画" + std::to_string(i) + ".sim"},
                                       {"output", "/out/区画" + std::to_string(i) + ".csv"},
                                       {"status", "converted"},
                                       {"points", i * 3},
                                       {"ccq", 0.75 + i * 1e-6},
                                       {"notes", tovc::Json::array({"note\t<a&b>", "😀"})}}));
  }
  result["files"] = std::move(list);
  return result;
}

void BM_JsonOutSerialize(benchmark::State& state) {
  // Built outside the loop, so only turning it into text is timed.
  const tovc::Json result = Result(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = tovc::JsonOut::Serialize(result);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  // Every iteration serializes the same unchanged object, so the size of the last text stands for
  // all of them.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_JsonOutSerialize)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
