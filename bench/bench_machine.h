// What the benchmarks that run the exits as processes share: a drive tree on which kvsoft opens
// its dialog (CONFIG.SYS leading to C:\NETWARE with LSL.SYS and a NET.CFG, the reference files
// on A:, the help library on C:), an environment of its own, and a way to start a program and
// take its time and peak memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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

namespace kvbench {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// How a program ended, how long it took and, when asked for, the most memory it (or a program
// it waited for) had resident.
struct Ran {
  int status = -1;  // exit status, -1 when it did not exit
  double seconds = 0;
  long peak_kib = 0;
};

struct Machine {
  std::string dir;   // the machine's folder
  fs::path root;     // OS2_ROOT
  std::vector<std::string> env;

  explicit Machine(const std::string& script) {
    // $TMPDIR (else /tmp): on a disk the syncs weigh on every contender alike.
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvbench-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    root = fs::path(dir) / "drives";
    WriteFile(root / "c/CONFIG.SYS", "SET PATH=C:\\OS2;C:\\NETWARE;\r\n");
    WriteFile(root / "c/NETWARE/LSL.SYS", "driver");
    WriteFile(NetCfg(), "Link support\r\n  buffers 15 4210\r\n\r\n");
    fs::path data = fs::path(KV_BIN_DIR) / "../data";
    fs::create_directories(root / "a");
    fs::copy_file(data / "KVRADCTY.DAT", root / "a/KVRADCTY.DAT");
    fs::copy_file(data / "KVRADFYL.DAT", root / "a/KVRADFYL.DAT");
    fs::create_directories(root / "c/INSTTEMP.KVR");
    fs::copy_file(fs::path(KV_SOURCE_DIR) / "data/KVRIHPLB.HLP", root / "c/INSTTEMP.KVR/KVRIHPLB.HLP");
    WriteFile(fs::path(dir) / "script.txt", script);
    ::mkdir((dir + "/run").c_str(), 0700);
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("OS2_", 0) != 0) env.push_back(*e);
    }
    env.push_back("OS2_ROOT=" + root.string());
    env.push_back("OS2_SESSION=bench-" + std::to_string(::getpid()));
    env.push_back("OS2_RUNTIME_DIR=" + dir + "/run");
    env.push_back("OS2_PM=script");
    env.push_back("OS2_PM_SCRIPT=" + dir + "/script.txt");
    env.push_back("OS2_PM_TRANSCRIPT=/dev/null");
  }
  ~Machine() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  fs::path NetCfg() const { return root / "c/NETWARE/NET.CFG"; }
  fs::path NetKvr() const { return root / "c/NETWARE/NET.KVR"; }

  // Runs args (args[0] looked up along PATH when it has no slash) in the machine's folder with
  // its environment, standard output to /dev/null. With peak, through kvpeak, whose figure of
  // the program's peak memory (read from its standard error) goes into peak_kib.
  Ran Run(const std::vector<std::string>& program, bool peak = false) {
    std::vector<std::string> args = program;
    const std::string err = dir + "/peak.txt";
    if (peak) args.insert(args.begin(), std::string(KV_BIN_DIR) + "/kvpeak");
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (peak) posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    Ran ran;
    pid_t pid;
    const auto t0 = std::chrono::steady_clock::now();
    int rc = posix_spawnp(&pid, a[0].c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return ran;
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    ran.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (peak) {
      std::ifstream in(err);
      in >> ran.peak_kib;
    }
    return ran;
  }

  // kvhost run -- program.
  Ran Host(const std::string& program, bool peak = false) {
    return Run({std::string(KV_BIN_DIR) + "/kvhost", "run", "--", program}, peak);
  }
};

}  // namespace kvbench
