// Resolving an OS/2 name whose components are all spelled as on disk costs about one stat of
// the host path: ResolveName against ResolveName_Baseline, a bare stat of the same path.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os2/dos/names.h"

namespace {

// A drive C with C:\NETWARE\DRIVERS\KVRAD\NET.CFG, made once for the whole run.
struct Tree {
  Tree() {
    char tmpl[] = "/tmp/os2bench-names-XXXXXX";
    root = ::mkdtemp(tmpl);
    std::filesystem::create_directories(root + "/c/NETWARE/DRIVERS/KVRAD");
    std::ofstream(root + "/c/NETWARE/DRIVERS/KVRAD/NET.CFG") << "LINK SUPPORT\r\n";
    ::setenv("OS2_ROOT", root.c_str(), 1);
    host = root + "/c/NETWARE/DRIVERS/KVRAD/NET.CFG";
  }
  ~Tree() { std::filesystem::remove_all(root); }
  std::string root;
  std::string host;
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

BENCHMARK(ResolveName_Baseline);
BENCHMARK(ResolveName);

}  // namespace
