// One installation per tree at a time: two at once on one tree end as one of the two, whole;
// --no-wait refuses a tree another installation holds. One per log folder at a time too. The installation source that many
// workstations share is locked only by an installation that writes on it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/allornothing/workstation.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Machine;
using kvtest::RunResult;
using kvtest::Workstation;

// The file an installation locks for a drive (its lock file in the machine's state folder) or
// for a log folder (the folder itself).
std::string LockOf(const Machine& m, const std::string& folder, bool log = false) {
  return log ? folder : kvtest::DriveLockFile(m, folder);
}

// A lock on what LockOf names, as another installation holds it.
class Held {
 public:
  // Close-on-exec: the installations started meanwhile must not hold it too.
  explicit Held(const std::string& locked) : fd_(::open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) fd_ = ::open(locked.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ::flock(fd_, LOCK_EX);
  }
  ~Held() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// This process's name as the kernel keeps it (at most 15 characters).
std::string NameOfThisProcess() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Waits (30 s at most) until `waiters` processes wait for a lock on the file at path, as
// /proc/locks lists them ("-> FLOCK ... MAJOR:MINOR:INODE"): a fixed sleep would race a slow
// machine.
bool WaitedFor(const std::string& path, int waiters = 1) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  char id[64];
  std::snprintf(id, sizeof id, ":%lu ", static_cast<unsigned long>(st.st_ino));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream locks("/proc/locks");
    int seen = 0;
    for (std::string line; std::getline(locks, line);)
      if (line.find("-> FLOCK") != std::string::npos && line.find(id) != std::string::npos) ++seen;
    if (seen >= waiters) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The NET.CFG each of the two stations makes of its tree alone.
std::map<std::string, std::string> NetCfgAlone() {
  std::map<std::string, std::string> alone;
  for (const char* station : {"DESK0042", "DESK0077"}) {
    Machine r;
    Workstation w(r, station);
    EXPECT_EQ(w.Install().status, 0);
    alone[station] = r.Read("C:\\NETWARE\\NET.CFG");
  }
  return alone;
}

// Whether err says once, and only once, that it waits (for the test, which is no installation,
// or for the other installation).
void SaidOnceItWaits(const RunResult& r, const std::string& held) {
  const bool said = r.err.find(held + " is held by another installation (pid ") != std::string::npos ||
                    r.err.find(held + " is held by a process that is no installation (") != std::string::npos;
  EXPECT_TRUE(said) << r.err;
  EXPECT_EQ(r.err.find("waiting for it to end", r.err.find("waiting for it to end") + 1), std::string::npos) << r.err;
}

TEST(OneInstallationPerTree, TwoAtOnceEndAsOneOfTheTwoWhole) {
  std::map<std::string, std::string> alone = NetCfgAlone();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Machine a, b;
    Workstation first(a, "DESK0042");
    Workstation second(b, "DESK0077", a.os2_root());
    // One user's installations share its state folder, where the drives' locks are.
    b.Env("XDG_STATE_HOME", a.root() + "/state");
    RunResult ra, rb;
    {
      // Both start while the tree is held, and race for it once it is free.
      const std::string lock = LockOf(a, a.HostPath("C:\\"));
      Held held(lock);
      std::thread ta([&] { ra = first.Install(); });
      std::thread tb([&] { rb = second.Install(); });
      EXPECT_TRUE(WaitedFor(lock, 2));
      held.Release();
      ta.join();
      tb.join();
    }
    EXPECT_EQ(ra.status, 0) << ra.out << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.out << rb.err;
    // Each said once whom it waited for: the test, or the other installation.
    for (const RunResult* r : {&ra, &rb}) SaidOnceItWaits(*r, ")");
    std::string netcfg = a.Read("C:\\NETWARE\\NET.CFG");
    EXPECT_TRUE(netcfg == alone["DESK0042"] || netcfg == alone["DESK0077"]) << netcfg;
  }
}

// Two installations on two trees that share one log folder take turns for it (they would
// remove each other's view and root of links there), and each tree gets its own station's
// NET.CFG; an undo of that folder waits for it too.
TEST(OneLogFolderAtATime, TwoTreesSharingALogFolderTakeTurns) {
  std::map<std::string, std::string> alone = NetCfgAlone();
  Machine a, b;
  Workstation first(a, "DESK0042");
  Workstation second(b, "DESK0077");
  const std::string log = a.root() + "/shared-log";
  fs::create_directories(log);
  RunResult ra, rb;
  {
    // Both start while the log folder is held, and race for it once it is free: the one that
    // gets it holds it to its end while the other waits. The last --log given is the one.
    Held held(LockOf(a, log, true));
    std::thread ta([&] { ra = first.Install({"--log", log}); });
    std::thread tb([&] { rb = second.Install({"--log", log}); });
    EXPECT_TRUE(WaitedFor(log, 2));
    held.Release();
    ta.join();
    tb.join();
  }
  EXPECT_EQ(ra.status, 0) << ra.out << ra.err;
  EXPECT_EQ(rb.status, 0) << rb.out << rb.err;
  for (const RunResult* r : {&ra, &rb}) {
    SaidOnceItWaits(*r, "the log folder " + log);
    EXPECT_EQ(r->out.find("already installed"), std::string::npos) << r->out;
  }
  EXPECT_EQ(a.Read("C:\\NETWARE\\NET.CFG"), alone["DESK0042"]);
  EXPECT_EQ(b.Read("C:\\NETWARE\\NET.CFG"), alone["DESK0077"]);

  RunResult u;
  {
    Held held(LockOf(a, log, true));
    std::thread t([&] { u = second.Undo(log); });
    EXPECT_TRUE(WaitedFor(log));
    held.Release();
    t.join();
  }
  EXPECT_EQ(u.status, 0) << u.out << u.err;
  EXPECT_NE(u.err.find("kvhost undo: the log folder " + log + " is held by a process that is no installation (" +
                       NameOfThisProcess() + ", pid " + std::to_string(::getpid()) + "); waiting for it to end"),
            std::string::npos)
      << u.err;
}

TEST(OneInstallationPerTree, NoWaitRefusesAHeldTreeOrLogFolder) {
  Machine m;
  Workstation w(m);
  const std::string log = m.root() + "/held-log";
  fs::create_directories(log);
  const std::string holder = "a process that is no installation (" + NameOfThisProcess() + ", pid " +
                             std::to_string(::getpid()) + ")";
  const struct {
    std::string held, said;
  } cases[] = {
      {LockOf(m, m.HostPath("C:\\")), "drive C: (" + m.os2_root() + "/c) is held by " + holder},
      {LockOf(m, log, true), "the log folder " + log + " is held by " + holder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    kvtest::Snapshot before = w.Tree();
    Held held(c.held);
    RunResult r = w.Install({"--no-wait", "--log", log}, 30);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(kvtest::Differences(before, w.Tree()), "");
  }
}

// The installation source (A:, QIPISESSION) held by another installation: one that only
// reads it runs all the same; one whose boot drive it is, or that writes on it, does not.
TEST(OneInstallationPerTree, TheSharedSourceIsLockedOnlyWhereItIsWritten) {
  {
    SCOPED_TRACE("read only");
    Machine m;
    Workstation w(m);
    Held held(LockOf(m, m.os2_root() + "/a"));
    RunResult r = w.Install({"--no-wait"}, 30);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("is held by"), std::string::npos) << r.err;
    std::string log = w.last_log();
    // Its undo does not wait for the source either: it puts back nothing there.
    RunResult u = w.Undo(log);
    EXPECT_EQ(u.status, 0) << u.out << u.err;
  }
  {
    SCOPED_TRACE("the boot drive");
    Machine m;
    Workstation w(m);
    kvtest::WriteHostFile(w.profile(), kvtest::ReadHostFile(w.profile()) + "bootdrive A\n");
    kvtest::Snapshot before = w.Tree();
    Held held(LockOf(m, m.os2_root() + "/a"));
    RunResult r = w.Install({"--no-wait"}, 30);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("drive A: (" + m.os2_root() + "/a) is held by a process that is no installation"), std::string::npos) << r.err;
    EXPECT_EQ(kvtest::Differences(before, w.Tree()), "");
  }
  {
    SCOPED_TRACE("written: NET.CFG made in QIPIFILEDIR on A:");
    Machine m;
    Workstation w(m);
    // CONFIG.SYS leads to no LSL.SYS: NET.CFG is made in QIPIFILEDIR.
    fs::remove(m.HostPath("C:\\NETWARE\\LSL.SYS"));
    fs::create_directories(m.os2_root() + "/a/KOVRAD");
    std::string profile = kvtest::ReadHostFile(w.profile());
    profile.replace(profile.find("C:\\KOVRAD"), 9, "A:\\KOVRAD");
    kvtest::WriteHostFile(w.profile(), profile);
    kvtest::Snapshot before = w.Tree();
    Held held(LockOf(m, m.os2_root() + "/a"));
    RunResult refused = w.Install({"--no-wait"}, 30);
    EXPECT_EQ(refused.status, 3) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("Drives: drive A: (" + m.os2_root() + "/a) is held by a process that is no installation"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(kvtest::Differences(before, w.Tree()), "");
    // Without --no-wait it waits for the source at its apply, once, and completes.
    RunResult waited;
    std::thread t([&] { waited = w.Install({}, 60); });
    EXPECT_TRUE(WaitedFor(LockOf(m, m.os2_root() + "/a")));
    held.Release();
    t.join();
    EXPECT_EQ(waited.status, 0) << waited.out << waited.err;
    EXPECT_NE(waited.err.find("drive A: (" + m.os2_root() + "/a) is held by a process that is no installation"), std::string::npos)
        << waited.err;
    EXPECT_TRUE(m.Exists("A:\\KOVRAD\\NET.CFG"));
  }
}

}  // namespace
