// Resolving OS/2 names, each against a baseline measured in the same run:
// - ResolveName: a name whose components are all spelled as on disk costs about one stat of
//   the host path (ResolveName_Baseline, a bare stat of the same path);
// - ResolveNameMiss/N: a name that no file of a folder of N files has, in any spelling, which
//   can only be told from the folder's listing, against ResolveNameMiss_Baseline/N, one pass
//   over that listing with readdir (what every such lookup cost before the listing was kept).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "os2/dos/names.h"
#include "tests/support/scratch_folder.h"

namespace {

// A drive C with C:\NETWARE\DRIVERS\KVRAD\NET.CFG, made once for the whole run, and folders
// C:\BIG<N> of N files each, made when first asked for.
struct Tree {
  Tree() {
    root = kvtest::ScratchFolder("os2bench-names");
    std::filesystem::create_directories(root + "/c/NETWARE/DRIVERS/KVRAD");
    std::ofstream(root + "/c/NETWARE/DRIVERS/KVRAD/NET.CFG") << "LINK SUPPORT\r\n";
    ::setenv("OS2_ROOT", root.c_str(), 1);
    host = root + "/c/NETWARE/DRIVERS/KVRAD/NET.CFG";
  }

  // The host folder of C:\BIG<n>, holding F0000001.DAT ... of n files.
  const std::string& Big(long n) {
    auto it = big.find(n);
    if (it != big.end()) return it->second;
    std::string dir = root + "/c/BIG" + std::to_string(n);
    std::filesystem::create_directories(dir);
    for (long i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/F%07ld.DAT", i);
      int fd = ::open((dir + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
    return big[n] = dir;
  }

  std::string root;
  std::string host;
  std::map<long, std::string> big;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

void ResolveName(benchmark::State& state) {
  TheTree();
  std::string host;
  for (auto _ : state) {
    APIRET rc = os2::ResolveName("C:\\NETWARE\\DRIVERS\\KVRAD\\NET.CFG", host);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(host.data());
  }
  if (host != TheTree().host) state.SkipWithError("resolved to another path");
}

void ResolveName_Baseline(benchmark::State& state) {
  const std::string& path = TheTree().host;
  struct stat st;
  for (auto _ : state) {
    int rc = ::stat(path.c_str(), &st);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(st);
  }
}

void ResolveNameMiss(benchmark::State& state) {
  const std::string& dir = TheTree().Big(state.range(0));
  std::string name = "C:\\BIG" + std::to_string(state.range(0)) + "\\net.kvr";
  std::string host;
  for (auto _ : state) {
    APIRET rc = os2::ResolveName(name.c_str(), host);
    benchmark::DoNotOptimize(rc);
  }
  if (host != dir + "/net.kvr") state.SkipWithError("resolved to another path");
}

void ResolveNameMiss_Baseline(benchmark::State& state) {
  const std::string& dir = TheTree().Big(state.range(0));
  for (auto _ : state) {
    DIR* d = ::opendir(dir.c_str());
    long n = 0;
    while (struct dirent* e = ::readdir(d)) n += e->d_name[0];
    ::closedir(d);
    benchmark::DoNotOptimize(n);
  }
}

BENCHMARK(ResolveName_Baseline);
BENCHMARK(ResolveName);
BENCHMARK(ResolveNameMiss_Baseline)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ResolveNameMiss)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
