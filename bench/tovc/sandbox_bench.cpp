// The folder sandbox's check of every file of one folder of 5,000 files, and
// of one file 10 folders deep, with the spelling scan skipped where the file
// system compares names exactly (the normal case) and forced for comparison.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "../support/bench_folder.h"
#include "tovc/TovcSandbox.h"

namespace {

class Tree {
 public:
  Tree() : root_(*tovc::TovcSandbox::RealPath(folder_.Root())) {
    const std::string flat = root_ + "/flat";
    ::mkdir(flat.c_str(), 0755);
    for (int i = 0; i < 5000; ++i) {
      files_.push_back(flat + "/p" + std::to_string(i) + ".csv");
      support::bench::TouchFile(files_.back());
    }
    deep_ = root_;
    for (int d = 0; d < 10; ++d) {
      deep_ += "/d" + std::to_string(d);
      ::mkdir(deep_.c_str(), 0755);
    }
    deep_ += "/f.csv";
    support::bench::TouchFile(deep_);
    tovc::TovcSandbox::Configure({root_});
  }
  const std::vector<std::string>& Files() const { return files_; }
  const std::string& Deep() const { return deep_; }

 private:
  support::bench::BenchFolder folder_;
  std::string root_;
  std::vector<std::string> files_;
  std::string deep_;
};

const Tree& TheTree() {
  static const Tree tree;
  return tree;
}

// Argument 1 forces the spelling scan of every folder.
void BM_CheckFolderOf5000(benchmark::State& state) {
  const Tree& tree = TheTree();
  tovc::TovcSandbox::testing::ScanEveryFolder(state.range(0) != 0);
  for (auto _ : state) {
    for (const auto& file : tree.Files()) tovc::TovcSandbox::Check(file, "入力");
  }
  tovc::TovcSandbox::testing::ScanEveryFolder(false);
  state.counters["per_check"] = benchmark::Counter(static_cast<double>(state.iterations() * tree.Files().size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckFolderOf5000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CheckTenFoldersDeep(benchmark::State& state) {
  const Tree& tree = TheTree();
  tovc::TovcSandbox::testing::ScanEveryFolder(state.range(0) != 0);
  for (auto _ : state) tovc::TovcSandbox::Check(tree.Deep(), "入力");
  tovc::TovcSandbox::testing::ScanEveryFolder(false);
}
BENCHMARK(BM_CheckTenFoldersDeep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
