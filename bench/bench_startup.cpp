// Start-up of an exit: "kvhost run -- kvsoft" whose dialog is closed at once by its script,
// against "kvhost run -- kvnop", a program that does nothing, started the same way.
//
// Every round starts both, in turns of order, so that what the machine does meanwhile weighs on
// both alike; the time shown is kvsoft's, and the counters give both medians (ms) and kvsoft's
// as a ratio of kvnop's (x_kvnop).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/bench_machine.h"

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Startup(benchmark::State& state) {
  kvbench::Machine m("close\n");
  std::vector<double> soft, nop;
  bool softFirst = true;
  for (auto _ : state) {
    kvbench::Ran a = m.Host(softFirst ? "kvsoft" : "kvnop");
    kvbench::Ran b = m.Host(softFirst ? "kvnop" : "kvsoft");
    const kvbench::Ran& s = softFirst ? a : b;
    const kvbench::Ran& n = softFirst ? b : a;
    // The closed dialog ends kvsoft with 1 (cancelled); kvnop ends with 0.
    if (s.status != 1 || n.status != 0) state.SkipWithError("kvsoft did not end with 1, or kvnop not with 0");
    state.SetIterationTime(s.seconds);
    soft.push_back(s.seconds);
    nop.push_back(n.seconds);
    softFirst = !softFirst;
  }
  state.counters["kvsoft_ms"] = Median(soft) * 1e3;
  state.counters["kvnop_ms"] = Median(nop) * 1e3;
  if (Median(nop) > 0) state.counters["x_kvnop"] = Median(soft) / Median(nop);
}

}  // namespace

BENCHMARK(Startup)->Name("Startup/kvsoft")->Iterations(400)->UseManualTime()->Unit(benchmark::kMillisecond);
