// The variable pool at fills of about 4 KB, 100 KB and 990 KB: getvar of a name the pool does
// not hold (a walk over every entry) and putvar of a new name (a walk, a commit and the move of
// the whole content), each against what any implementation must pay on this platform: open
// and map the region, touch its used pages and give it up again, plus one memchr over the used
// bytes (getvar) or one memmove of them (putvar).
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/vars.h"
#include "os2/dos/dos.h"

namespace {

constexpr char kRegion[] = "\\SHAREMEM\\VARSKVR";
constexpr char kNewName[] = "NEWVARIABLE";
constexpr char kNewValue[] = "C:\\INSTTEMP.KVR\\NETWARE\\NEW";
// Length of NEWVARIABLE=value with its NUL: how far putvar moves the content.
constexpr ULONG kNewEntry = sizeof kNewName + sizeof kNewValue;

// A session of the benchmark's own, so that it never meets a real installation's pool; its
// object is removed at the end.
struct Session {
  std::string object;
  Session() {
    std::string name = "bench-vars-" + std::to_string(::getpid());
    ::setenv("OS2_SESSION", name.c_str(), 1);
    object = "/os2-" + std::to_string(::getuid()) + "-" + name + "-VARSKVR";
  }
  ~Session() { ::shm_unlink(object.c_str()); }
} session;

// The pool, held by this process for the whole run as the host holds it.
char* Pool() {
  static char* pool = [] {
    PVOID base = nullptr;
    if (!InitVarpool(kRegion, &base)) std::abort();
    return static_cast<char*>(base);
  }();
  return pool;
}

// Makes the pool hold host-like entries (NAME=directory) up to about fill bytes, with pages
// committed for one more entry. Returns the used size.
ULONG Fill(ULONG fill) {
  constexpr std::size_t kEntryRoom = 64;  // more than any of these entries takes
  std::string bytes;
  for (int i = 0; bytes.size() + kEntryRoom < fill; ++i)
    bytes += "QIPVAR" + std::to_string(i) + "=C:\\INSTTEMP.KVR\\DIR" + std::to_string(i) + "\\FILES" + '\0';
  bytes += '\0';
  char* pool = Pool();
  ULONG committed = kVarpoolReserve;
  ULONG flag = 0;
  DosQueryMem(pool, &committed, &flag);
  ULONG want = static_cast<ULONG>(bytes.size()) + kNewEntry;
  want = (want + OS2_PAGE_SIZE - 1) / OS2_PAGE_SIZE * OS2_PAGE_SIZE;
  if (want > committed && DosSetMem(pool + committed, want - committed, PAG_COMMIT | PAG_DEFAULT) != NO_ERROR)
    std::abort();
  std::memcpy(pool, bytes.data(), bytes.size());
  if (GetVarpoolSize(pool) != bytes.size()) std::abort();
  return static_cast<ULONG>(bytes.size());
}

// Reads one byte of every used page of a freshly mapped region.
unsigned Touch(const char* p, ULONG used) {
  unsigned sum = 0;
  for (ULONG off = 0; off < used; off += OS2_PAGE_SIZE) sum += static_cast<unsigned char>(p[off]);
  return sum;
}

void Getvar(benchmark::State& state) {
  Fill(static_cast<ULONG>(state.range(0)));
  char buffer[256];
  for (auto _ : state) {
    ULONG size = sizeof buffer;
    int found = getvar("NOSUCHVARIABLE", buffer, &size);
    benchmark::DoNotOptimize(found);
  }
}

void Getvar_Baseline(benchmark::State& state) {
  ULONG used = Fill(static_cast<ULONG>(state.range(0)));
  for (auto _ : state) {
    PVOID base = nullptr;
    if (DosGetNamedSharedMem(&base, kRegion, PAG_READ | PAG_WRITE) != NO_ERROR) std::abort();
    const char* p = static_cast<const char*>(base);
    benchmark::DoNotOptimize(Touch(p, used));
    benchmark::DoNotOptimize(std::memchr(p, '\x01', used));
    DosFreeMem(base);
  }
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Timed: one putvar of a new name. Untimed: its deletion, so every round starts from the same
// pool.
void Putvar(benchmark::State& state) {
  Fill(static_cast<ULONG>(state.range(0)));
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    int stored = putvar(kNewName, kNewValue);
    Clock::time_point t1 = Clock::now();
    benchmark::DoNotOptimize(stored);
    state.SetIterationTime(Seconds(t0, t1));
    if (!stored || !putvar(kNewName, nullptr)) std::abort();
  }
}

void Putvar_Baseline(benchmark::State& state) {
  ULONG used = Fill(static_cast<ULONG>(state.range(0)));
  char* held = Pool();
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    PVOID base = nullptr;
    if (DosGetNamedSharedMem(&base, kRegion, PAG_READ | PAG_WRITE) != NO_ERROR) std::abort();
    char* p = static_cast<char*>(base);
    benchmark::DoNotOptimize(Touch(p, used));
    std::memmove(p + kNewEntry, p, used);
    benchmark::ClobberMemory();
    DosFreeMem(base);
    Clock::time_point t1 = Clock::now();
    state.SetIterationTime(Seconds(t0, t1));
    std::memmove(held, held + kNewEntry, used);
  }
}

constexpr int64_t kFills[] = {4000, 100000, 990000};

void Fills(benchmark::internal::Benchmark* b) {
  for (int64_t fill : kFills) b->Arg(fill);
}

BENCHMARK(Getvar)->Apply(Fills);
BENCHMARK(Getvar_Baseline)->Apply(Fills);
BENCHMARK(Putvar)->Apply(Fills)->UseManualTime();
BENCHMARK(Putvar_Baseline)->Apply(Fills)->UseManualTime();

}  // namespace
