// Start-up of an exit: "kvhost run -- kvsoft" whose dialog is closed at once by its script,
// against "kvhost run -- kvnop", a program that does nothing, started the same way.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A drive tree on which kvsoft opens its dialog: CONFIG.SYS leading to C:\NETWARE with
// LSL.SYS and a NET.CFG, the reference files on A:, the help library on C:.
struct Machine {
  std::string dir;
  std::vector<std::string> env;

  Machine() {
    char templ[] = "/tmp/kvbench-XXXXXX";
    dir = ::mkdtemp(templ);
    fs::path root = fs::path(dir) / "drives";
    Write(root / "c/CONFIG.SYS", "SET PATH=C:\\OS2;C:\\NETWARE;\r\n");
    Write(root / "c/NETWARE/LSL.SYS", "driver");
    Write(root / "c/NETWARE/NET.CFG", "Link support\r\n  buffers 15 4210\r\n\r\n");
    fs::path data = fs::path(KV_BIN_DIR) / "../data";
    fs::create_directories(root / "a");
    fs::copy_file(data / "KVRADCTY.DAT", root / "a/KVRADCTY.DAT");
    fs::copy_file(data / "KVRADFYL.DAT", root / "a/KVRADFYL.DAT");
    fs::create_directories(root / "c/INSTTEMP.KVR");
    fs::copy_file(fs::path(KV_SOURCE_DIR) / "data/KVRIHPLB.HLP", root / "c/INSTTEMP.KVR/KVRIHPLB.HLP");
    Write(fs::path(dir) / "close.txt", "close\n");
    ::mkdir((dir + "/run").c_str(), 0700);
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("OS2_", 0) != 0) env.push_back(*e);
    env.push_back("OS2_ROOT=" + root.string());
    env.push_back("OS2_SESSION=bench-" + std::to_string(::getpid()));
    env.push_back("OS2_RUNTIME_DIR=" + dir + "/run");
    env.push_back("OS2_PM=script");
    env.push_back("OS2_PM_SCRIPT=" + dir + "/close.txt");
    env.push_back("OS2_PM_TRANSCRIPT=/dev/null");
  }
  ~Machine() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Runs kvhost run -- program; its exit status.
  int Host(const std::string& program) {
    std::string kvhost = std::string(KV_BIN_DIR) + "/kvhost";
    std::vector<std::string> args = {kvhost, "run", "--", program};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid;
    int rc = posix_spawn(&pid, kvhost.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

Machine& Shared() {
  static Machine m;
  return m;
}

using Clock = std::chrono::steady_clock;

// Both benchmarks start both programs in turn and time one of them, so that what the machine
// does meanwhile weighs on both measurements alike.
void Alternate(benchmark::State& state, bool timeSoft) {
  Machine& m = Shared();
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    int first = m.Host(timeSoft ? "kvsoft" : "kvnop");
    Clock::time_point t1 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    int second = m.Host(timeSoft ? "kvnop" : "kvsoft");
    // The closed dialog ends kvsoft with 1 (cancelled); kvnop ends with 0.
    int soft = timeSoft ? first : second, nop = timeSoft ? second : first;
    if (soft != 1 || nop != 0) state.SkipWithError("kvsoft did not end with 1, or kvnop not with 0");
  }
}

void Startup(benchmark::State& state) { Alternate(state, true); }
void Startup_Baseline(benchmark::State& state) { Alternate(state, false); }

}  // namespace

BENCHMARK(Startup)->Name("Startup/kvsoft")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Startup_Baseline)->Name("Startup_Baseline/kvsoft")->UseManualTime()->Unit(benchmark::kMillisecond);
