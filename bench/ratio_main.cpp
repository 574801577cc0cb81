// Shared main of the benchmarks: runs them, then prints each benchmark's time as a ratio of
// its baseline. A benchmark "Name/args" is compared with "Name_Baseline/args" of the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      real_[r.benchmark_name()] = r.GetAdjustedRealTime();
      order_.push_back(r.benchmark_name());
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nratio to baseline (real time):\n");
    for (const std::string& name : order_) {
      std::string base = BaselineName(name);
      if (base.empty() || !real_.count(base) || real_[base] <= 0) continue;
      std::printf("  %-60s %6.2fx\n", name.c_str(), real_[name] / real_[base]);
    }
  }

 private:
  // "Name/args" -> "Name_Baseline/args"; "" for a baseline itself.
  static std::string BaselineName(const std::string& name) {
    if (name.find("_Baseline") != std::string::npos) return "";
    std::size_t slash = name.find('/');
    std::string head = name.substr(0, slash);
    std::string tail = slash == std::string::npos ? "" : name.substr(slash);
    return head + "_Baseline" + tail;
  }

  std::map<std::string, double> real_;
  std::vector<std::string> order_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
