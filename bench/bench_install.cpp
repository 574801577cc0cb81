// Whole unattended installations, each against a baseline measured in the same run:
//   Install/demo          the demo installation on the view, against Install_Baseline/demo, the
//                         same with --direct (the exits on the drives themselves);
//   Install/c100k         the same when drive C holds 100,000 other files (in 100 folders);
//   Floor/demo            the demo installation against Floor_Baseline/demo, the plain floor:
//                         four static programs that do nothing, started one after the other,
//                         and the two 4 KB writes an installation makes (written, synced,
//                         renamed, the folder synced);
//   TxFloor/demo          the same against TxFloor_Baseline/demo, the transactional floor: the
//                         four programs, then the original kept in a log folder (written,
//                         synced), a manifest beside it (written, synced, the log folder
//                         synced), the new NET.KVR and NET.CFG (written, synced, renamed) and
//                         their folder synced: 6 syncs, 4 files, the least a record that can
//                         be undone and completed after a crash costs;
//   NetwareFolder/100000  the installation when C:\NETWARE holds 100,000 other files, against
//                         NetwareFolder_Baseline/100000, the same when it holds 3.
// Every installation starts from the same tree: what the last one changed is put back
// outside the timing. Each pair runs both sides in turn and times one of them, so that what
// the machine does meanwhile weighs on both alike; its counters give both sides' medians (ms,
// a_ms the benchmark's, b_ms the baseline's), their ratio (x) and, for an installation, the
// most memory kvhost or one of its exits had resident (a_MB, b_MB).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Starts args[0] with env, standard error to err (else /dev/null), and waits for it: its exit
// status, -1 when it did not exit.
int Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& err = "") {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (err.empty())
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A workstation's tree (the demo's drive C, the reference files on A) with `others` more files
// in C:\NETWARE or, spread over 100 folders, in C:\DATA; the profile that installs on it.
class Tree {
 public:
  Tree(const std::string& name, int netware_files, int data_files) {
    dir_ = kvtest::ScratchFolder("kvbench-install") + "/" + name;
    fs::path c = fs::path(dir_) / "drives/c";
    fs::create_directories(c.parent_path());
    fs::copy(fs::path(KV_SOURCE_DIR) / "data/demo/c", c, fs::copy_options::recursive);
    // The temporary files in C:\INSTTEMP.KVR, as the demo lays them from its source.
    fs::copy(fs::path(KV_SOURCE_DIR) / "data/demo/a", c / "INSTTEMP.KVR", fs::copy_options::recursive);
    fs::copy_file(fs::path(KV_SOURCE_DIR) / "data/KVRIHPLB.HLP", c / "INSTTEMP.KVR/KVRIHPLB.HLP");
    fs::create_directories(c / "KOVRAD");
    fs::path a = fs::path(dir_) / "drives/a";
    fs::create_directories(a);
    for (const char* f : {"KVRADCTY.DAT", "KVRADFYL.DAT"}) fs::copy_file(fs::path(KV_BIN_DIR) / "../data" / f, a / f);
    for (int i = 0; i < netware_files; ++i) Write(c / "NETWARE" / ("F" + std::to_string(i) + ".DAT"), "x");
    for (int i = 0; i < data_files; ++i)
      Write(c / "DATA" / ("D" + std::to_string(i % 100)) / ("F" + std::to_string(i) + ".DAT"), "x");
    // What the installation changes, to put back after each run.
    for (const char* rel : {"NETWARE/NET.CFG", "INSTTEMP.KVR/KVRDEL.LST", "INSTTEMP.KVR/KVRIHPLB.HLP",
                            "INSTTEMP.KVR/KVRINST.CAT", "INSTTEMP.KVR/KVRUNPK.TMP"})
      originals_[rel] = ReadAll(c / rel);
    std::string answers = fs::path(KV_SOURCE_DIR) / "examples/answers";
    profile_ = dir_ + "/site.profile";
    Write(profile_, "root " + dir_ + "/drives\nset QIPIFILEDIR=C:\\KOVRAD\nset QIPISESSION=A\n"
                    "answers kvsoft " + answers + "/kvsoft.answers\nanswers kvsecu " + answers + "/kvsecu.answers\n");
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("OS2_", 0) != 0 && std::string(*e).rfind("XDG_STATE_HOME=", 0) != 0) env_.push_back(*e);
    env_.push_back("XDG_STATE_HOME=" + dir_ + "/state");
    env_.push_back("OS2_RUNTIME_DIR=" + dir_ + "/run");
    ::mkdir((dir_ + "/run").c_str(), 0700);
  }

  // One installation (--direct when direct); its exit status.
  int Install(bool direct) {
    std::string log = dir_ + "/log";
    std::vector<std::string> args = {std::string(KV_BIN_DIR) + "/kvhost", "install", profile_, "--log", log};
    if (direct) args.push_back("--direct");
    return Spawn(args, env_);
  }

  // The most memory the installation (kvhost or one of its exits) had resident, in KiB; 0 when
  // it did not complete. kvpeak starts it, so that the figure is not this process's.
  long Peak(bool direct) {
    std::string log = dir_ + "/log", out = dir_ + "/peak.txt";
    std::vector<std::string> args = {std::string(KV_BIN_DIR) + "/kvpeak", std::string(KV_BIN_DIR) + "/kvhost",
                                     "install", profile_, "--log", log};
    if (direct) args.push_back("--direct");
    if (Spawn(args, env_, out) != 0) return 0;
    long kib = 0;
    std::ifstream(out) >> kib;
    return kib;
  }

  // The tree as it was before the installation.
  void Reset() {
    fs::path c = fs::path(dir_) / "drives/c";
    for (const auto& [rel, bytes] : originals_) Write(c / rel, bytes);
    std::error_code ec;
    fs::remove(c / "NETWARE/NET.KVR", ec);
    fs::remove_all(dir_ + "/log", ec);
  }

 private:
  std::string dir_, profile_;
  std::vector<std::string> env_;
  std::map<std::string, std::string> originals_;
};

Tree& Demo() {
  static Tree t("demo", 0, 0);
  return t;
}
Tree& Data100k() {
  static Tree t("c100k", 0, 100000);
  return t;
}
Tree& Netware(int others) {
  static std::map<int, std::unique_ptr<Tree>> trees;
  auto& t = trees[others];
  if (!t) t = std::make_unique<Tree>("netware" + std::to_string(others), others, 0);
  return *t;
}

// Writes block to path through a new file: written, synced; renamed over target unless target
// is empty. False when a step fails.
bool WriteSynced(const std::string& path, const std::string& target, const std::string& block) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size()) && ::fsync(fd) == 0;
  ::close(fd);
  return ok && (target.empty() || ::rename(path.c_str(), target.c_str()) == 0);
}

bool SyncFolder(const std::string& dir) {
  int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  bool ok = ::fsync(folder) == 0;
  ::close(folder);
  return ok;
}

bool FourPrograms() {
  static const std::string nop = std::string(KV_BIN_DIR) + "/kvnop_static";
  for (int i = 0; i < 4; ++i)
    if (Spawn({nop}, {}) != 0) return false;
  return true;
}

const std::string& FloorFolder(const char* name) {
  static std::map<std::string, std::string> dirs;
  std::string& dir = dirs[name];
  if (dir.empty()) {
    dir = kvtest::ScratchFolder("kvbench-install") + "/" + name;
    fs::create_directories(dir);
  }
  return dir;
}

// What an installation costs at the least: four programs that do nothing, and the two
// replacements of a 4 KB file it makes.
int Floor() {
  static const std::string block(4096, 'x');
  const std::string& dir = FloorFolder("floor");
  if (!FourPrograms()) return -1;
  for (const char* name : {"NET.KVR", "NET.CFG"})
    if (!WriteSynced(dir + "/." + name + ".tmp", dir + "/" + name, block) || !SyncFolder(dir)) return -1;
  return 0;
}

// What an installation that can be undone, and completed after a crash, costs at the least:
// the four programs; the original kept and a manifest, durable before anything real changes;
// the two replacements, their folder synced once.
int TxFloor() {
  static const std::string block(4096, 'x'), manifest(512, 'm');
  const std::string& drive = FloorFolder("txfloor-drive");
  const std::string& log = FloorFolder("txfloor-log");
  if (!FourPrograms()) return -1;
  if (!WriteSynced(log + "/NET.CFG", "", block) || !WriteSynced(log + "/.manifest.tmp", log + "/manifest", manifest) ||
      !SyncFolder(log))
    return -1;
  for (const char* name : {"NET.KVR", "NET.CFG"})
    if (!WriteSynced(drive + "/." + name + ".tmp", drive + "/" + name, block)) return -1;
  return SyncFolder(drive) ? 0 : -1;
}

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A contender: its run (0 when it completed), and the most memory it had resident, in KiB, when
// it is an installation (0 otherwise).
struct Contender {
  std::function<int()> run;
  std::function<long()> peak;
};

// Runs a and b in turn each iteration, each timed, and reports the one that `time_a` names as
// the iteration's time; both medians, their ratio and peaks as counters.
void Alternate(benchmark::State& state, bool time_a, const Contender& a, const Contender& b) {
  // The trees are laid (and the programs loaded once) before the timing starts.
  if (a.run() != 0 || b.run() != 0) state.SkipWithError("an installation did not complete");
  std::vector<double> took[2];
  int round = 0;
  for (auto _ : state) {
    double mine = 0;
    // Each goes first in every other round, so that neither always follows the other.
    for (int k = 0; k < 2; ++k) {
      const int c = (k + round) % 2;
      Clock::time_point t0 = Clock::now();
      int status = c == 0 ? a.run() : b.run();
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      if (status != 0) state.SkipWithError("an installation did not complete");
      took[c].push_back(seconds);
      if ((c == 0) == time_a) mine = seconds;
    }
    state.SetIterationTime(mine);
    ++round;
  }
  const double ma = Median(took[0]), mb = Median(took[1]);
  state.counters["a_ms"] = ma * 1e3;
  state.counters["b_ms"] = mb * 1e3;
  if (mb > 0) state.counters["x"] = ma / mb;
  if (a.peak) state.counters["a_MB"] = static_cast<double>(a.peak()) / 1024.0;
  if (b.peak) state.counters["b_MB"] = static_cast<double>(b.peak()) / 1024.0;
}

Contender InstallOf(Tree& (*tree)(), bool direct) {
  return {[tree, direct] {
            tree().Reset();
            return tree().Install(direct);
          },
          [tree, direct] {
            tree().Reset();
            return tree().Peak(direct);
          }};
}

const Contender kFloor = {Floor, nullptr};
const Contender kTxFloor = {TxFloor, nullptr};

void Install_demo(benchmark::State& s) { Alternate(s, true, InstallOf(Demo, false), InstallOf(Demo, true)); }
void Install_Baseline_demo(benchmark::State& s) { Alternate(s, false, InstallOf(Demo, false), InstallOf(Demo, true)); }
void Install_c100k(benchmark::State& s) { Alternate(s, true, InstallOf(Data100k, false), InstallOf(Data100k, true)); }
void Install_Baseline_c100k(benchmark::State& s) {
  Alternate(s, false, InstallOf(Data100k, false), InstallOf(Data100k, true));
}
void Floor_demo(benchmark::State& s) { Alternate(s, true, InstallOf(Demo, false), kFloor); }
void Floor_Baseline_demo(benchmark::State& s) { Alternate(s, false, InstallOf(Demo, false), kFloor); }
void TxFloor_demo(benchmark::State& s) { Alternate(s, true, InstallOf(Demo, false), kTxFloor); }
void TxFloor_Baseline_demo(benchmark::State& s) { Alternate(s, false, InstallOf(Demo, false), kTxFloor); }

Tree& Netware100k() { return Netware(100000); }
Tree& Netware3() { return Netware(3); }
void NetwareFolder(benchmark::State& s) { Alternate(s, true, InstallOf(Netware100k, false), InstallOf(Netware3, false)); }
void NetwareFolder_Baseline(benchmark::State& s) {
  Alternate(s, false, InstallOf(Netware100k, false), InstallOf(Netware3, false));
}

}  // namespace

BENCHMARK(Install_demo)->Name("Install/demo")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Install_Baseline_demo)->Name("Install_Baseline/demo")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Install_c100k)->Name("Install/c100k")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Install_Baseline_c100k)->Name("Install_Baseline/c100k")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Floor_demo)->Name("Floor/demo")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Floor_Baseline_demo)->Name("Floor_Baseline/demo")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TxFloor_demo)->Name("TxFloor/demo")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TxFloor_Baseline_demo)->Name("TxFloor_Baseline/demo")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(NetwareFolder)->Name("NetwareFolder/100000")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(NetwareFolder_Baseline)->Name("NetwareFolder_Baseline/100000")->UseManualTime()->Unit(benchmark::kMillisecond);
