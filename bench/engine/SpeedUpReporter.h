#pragma once
// The console reporter of the engine benchmarks that compare a run on one
// thread with the same run on eight: it remembers each run's throughput and
// CPU time per item, and judges the speed-up goal.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace enginebench {

class SpeedUpReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) throughput_[run.benchmark_name()] = it->second.value;
      if (run.iterations > 0) cpuPerItem_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Throughput of the run on that many threads; 0 when it is missing.
  double Throughput(const std::string& base, int threads) const { return Find(throughput_, base, threads); }
  // Throughput on 8 threads over that on 1; 0 when a run is missing.
  double SpeedUp(const std::string& base) const { return Ratio(throughput_, base); }
  // CPU time per call on 8 threads over that on 1: near 1 when the threads
  // do not wait on each other, whatever else the machine runs.
  double CpuCostRatio(const std::string& base) const { return Ratio(cpuPerItem_, base); }

  // Prints the speed-up of every named run and returns 1 when one of them is
  // below `goal` on a machine with eight or more cores, else 0.
  int Judge(std::initializer_list<const char*> names, double goal) const {
    const unsigned cores = std::thread::hardware_concurrency();
    bool slow = false;
    for (const char* name : names) {
      const double speedUp = SpeedUp(name);
      if (speedUp == 0) continue;  // filtered out
      std::printf("%s: %.0f items/s on 1 thread, %.0f on 8: %.2fx (%u cores); CPU time per call %.2fx that on 1 thread\n",
                  name, Throughput(name, 1), Throughput(name, 8), speedUp, cores, CpuCostRatio(name));
      slow = slow || speedUp < goal;
    }
    if (slow && cores >= 8) {
      std::printf("speed-up below %.0fx on a machine with 8 or more cores\n", goal);
      return 1;
    }
    return 0;
  }

 private:
  static double Find(const std::map<std::string, double>& values, const std::string& base, int threads) {
    const std::string prefix = base + "/threads:" + std::to_string(threads);
    for (const auto& [name, value] : values) {
      if (name.starts_with(prefix)) return value;
    }
    return 0;
  }
  static double Ratio(const std::map<std::string, double>& values, const std::string& base) {
    const double one = Find(values, base, 1);
    return one > 0 ? Find(values, base, 8) / one : 0;
  }

  std::map<std::string, double> throughput_;
  std::map<std::string, double> cpuPerItem_;
};

}  // namespace enginebench
