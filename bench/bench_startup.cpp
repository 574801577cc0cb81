// Start-up of an exit: "kvhost run -- kvsoft" whose dialog is closed at once by its script,
// against "kvhost run -- kvnop", a program that does nothing, started the same way.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_machine.h"

namespace {

kvbench::Machine& Shared() {
  static kvbench::Machine m("close\n");
  return m;
}

// Both benchmarks start both programs in turn and time one of them, so that what the machine
// does meanwhile weighs on both measurements alike.
void Alternate(benchmark::State& state, bool timeSoft) {
  kvbench::Machine& m = Shared();
  for (auto _ : state) {
    kvbench::Ran first = m.Host(timeSoft ? "kvsoft" : "kvnop");
    state.SetIterationTime(first.seconds);
    kvbench::Ran second = m.Host(timeSoft ? "kvnop" : "kvsoft");
    // The closed dialog ends kvsoft with 1 (cancelled); kvnop ends with 0.
    int soft = timeSoft ? first.status : second.status, nop = timeSoft ? second.status : first.status;
    if (soft != 1 || nop != 0) state.SkipWithError("kvsoft did not end with 1, or kvnop not with 0");
  }
}

void Startup(benchmark::State& state) { Alternate(state, true); }
void Startup_Baseline(benchmark::State& state) { Alternate(state, false); }

}  // namespace

BENCHMARK(Startup)->Name("Startup/kvsoft")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Startup_Baseline)->Name("Startup_Baseline/kvsoft")->UseManualTime()->Unit(benchmark::kMillisecond);
