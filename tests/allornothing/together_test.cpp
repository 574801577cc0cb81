// One installation per tree at a time: two at once on one tree end as one of the two, whole;
// --no-wait refuses a tree another installation holds.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/allornothing/workstation.h"

namespace {

using kvtest::Machine;
using kvtest::RunResult;
using kvtest::Workstation;

// A lock on drive C of the tree, as another installation holds it.
class Held {
 public:
  // Close-on-exec: the installations started meanwhile must not hold it too.
  explicit Held(const std::string& drive) : fd_(::open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) { ::flock(fd_, LOCK_EX); }
  ~Held() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST(OneInstallationPerTree, TwoAtOnceEndAsOneOfTheTwoWhole) {
  // What each makes of the tree alone.
  std::map<std::string, std::string> alone;
  for (const char* station : {"DESK0042", "DESK0077"}) {
    Machine r;
    Workstation w(r, station);
    ASSERT_EQ(w.Install().status, 0);
    alone[station] = r.Read("C:\\NETWARE\\NET.CFG");
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Machine a, b;
    Workstation first(a, "DESK0042");
    Workstation second(b, "DESK0077", a.os2_root());
    RunResult ra, rb;
    {
      // Both start while the tree is held, and race for it once it is free.
      Held held(a.HostPath("C:\\"));
      std::thread ta([&] { ra = first.Install(); });
      std::thread tb([&] { rb = second.Install(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      held.Release();
      ta.join();
      tb.join();
    }
    EXPECT_EQ(ra.status, 0) << ra.out << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.out << rb.err;
    for (const RunResult* r : {&ra, &rb}) {
      // Each said once whom it waited for: the test, or the other installation.
      std::size_t at = r->err.find(") is held by another installation (pid ");
      EXPECT_NE(at, std::string::npos) << r->err;
      EXPECT_EQ(r->err.find("waiting for it to end", r->err.find("waiting for it to end") + 1), std::string::npos)
          << r->err;
    }
    std::string netcfg = a.Read("C:\\NETWARE\\NET.CFG");
    EXPECT_TRUE(netcfg == alone["DESK0042"] || netcfg == alone["DESK0077"]) << netcfg;
  }
}

TEST(OneInstallationPerTree, NoWaitRefusesAHeldTree) {
  Machine m;
  Workstation w(m);
  kvtest::Snapshot before = w.Tree();
  Held held(m.HostPath("C:\\"));
  RunResult r = w.Install({"--no-wait"}, 30);
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("drive C: (" + m.os2_root() + "/c) is held by another installation (pid " +
                       std::to_string(::getpid()) + ")"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(kvtest::Differences(before, w.Tree()), "");
}

}  // namespace
