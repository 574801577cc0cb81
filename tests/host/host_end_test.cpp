// An exit never outlives its host, and Ctrl-C while an exit runs: the first is the user's
// cancel (the exit's outcome is "interrupted"), the second ends the host and its exit.
//
// The programs run in the background in a process group of their own; a signal to the group
// is what a terminal's Ctrl-C does. Every wait has a generous deadline, a hang guard only.
#include <signal.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/host/installed_copy.h"
#include "tests/support/background.h"
#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Background;
using kvtest::Machine;

constexpr int kHangGuardMs = 60000;

// A shell exit that writes its pid to the file $KVTEST_PIDFILE once it is ready for signals,
// after the given trap line, then runs until it is ended.
std::string Exit(const std::string& trap) {
  return trap + "\necho $$ > \"$KVTEST_PIDFILE\"\nwhile :; do sleep 0.05; done\n";
}

class HostEndTest : public ::testing::Test {
 protected:
  HostEndTest() {
    pidfile = m.root() + "/exit.pid";
    m.Env("KVTEST_PIDFILE", pidfile);
  }

  // The pid the exit wrote, 0 when it never did.
  pid_t ExitPid() {
    std::string line = kvtest::WaitForLine(pidfile);
    return line.empty() ? 0 : static_cast<pid_t>(std::stol(line));
  }

  // Sends Ctrl-C to the group again and again until the host ends: two interrupts that came
  // at once could count as one.
  static bool InterruptUntilEnded(Background& host, int& status) {
    for (int sent = 0; sent * 100 < kHangGuardMs; ++sent) {
      host.SignalGroup(SIGINT);
      if (host.Wait(100, status)) return true;
    }
    return false;
  }

  Machine m;
  std::string pidfile;
};

TEST_F(HostEndTest, TheExitOfAKilledHostEnds) {
  Background host(m, {"kvhost", "run", "--", "/bin/sh", "-c", "echo $$ > \"$KVTEST_PIDFILE\"; exec sleep 120"});
  pid_t exit_pid = ExitPid();
  ASSERT_GT(exit_pid, 0) << host.Err();
  host.Signal(SIGKILL);
  int status = 0;
  ASSERT_TRUE(host.Wait(kHangGuardMs, status));
  EXPECT_EQ(status, 128 + SIGKILL);
  EXPECT_TRUE(kvtest::Gone(exit_pid, kHangGuardMs)) << "the exit outlived its host";
}

// A host asked to end ends its exit first, and then itself with that signal's status.
TEST_F(HostEndTest, AHostAskedToEndEndsItsExitFirst) {
  for (int sig : {SIGTERM, SIGHUP}) {
    fs::remove(pidfile);
    // The exit ignores SIGHUP, as a program that outlives its terminal would.
    Background host(m, {"kvhost", "run", "--", "/bin/sh", "-c", Exit("trap '' HUP")});
    pid_t exit_pid = ExitPid();
    ASSERT_GT(exit_pid, 0) << host.Err();
    host.Signal(sig);
    int status = 0;
    ASSERT_TRUE(host.Wait(kHangGuardMs, status)) << sig;
    EXPECT_EQ(status, 128 + sig);
    EXPECT_TRUE(kvtest::Gone(exit_pid, 0)) << "the exit was not ended before the host ended: " << sig;
    EXPECT_NE(host.Err().find("ended by"), std::string::npos) << host.Err();
  }
}

// The first Ctrl-C reaches the exit, which ends as after Cancel; the host goes on and returns
// the exit's status.
TEST_F(HostEndTest, AFirstCtrlCIsTheExitsToAnswer) {
  Background host(m, {"kvhost", "run", "--", "/bin/sh", "-c", Exit("trap 'exit 1' INT")});
  ASSERT_GT(ExitPid(), 0) << host.Err();
  host.SignalGroup(SIGINT);
  int status = 0;
  ASSERT_TRUE(host.Wait(kHangGuardMs, status));
  EXPECT_EQ(status, 1) << host.Err();
}

// An exit that does not end on Ctrl-C: the second ends the host, which ends its exit first,
// by SIGTERM, or by SIGKILL after a short grace when the exit ignores that too.
TEST_F(HostEndTest, ASecondCtrlCEndsTheHostAndItsExit) {
  for (const char* trap : {"trap '' INT", "trap '' INT TERM"}) {
    fs::remove(pidfile);
    Background host(m, {"kvhost", "run", "--", "/bin/sh", "-c", Exit(trap)});
    pid_t exit_pid = ExitPid();
    ASSERT_GT(exit_pid, 0) << host.Err();
    int status = 0;
    ASSERT_TRUE(InterruptUntilEnded(host, status)) << trap;
    EXPECT_EQ(status, 130) << trap;
    EXPECT_TRUE(kvtest::Gone(exit_pid, 0)) << trap;
  }
}

// kvhost install on a profile whose exit is a test program.
class InstallInterruptTest : public HostEndTest {
 protected:
  Background Install(const std::string& script) { return Background(m, kvtest::InstallWithOwnSearch(m, script)); }
};

TEST_F(InstallInterruptTest, CtrlCInAnExitIsInterruptedAndCountsAsCancelled) {
  Background host = Install(Exit("trap 'exit 1' INT"));
  ASSERT_GT(ExitPid(), 0) << host.Err();
  host.SignalGroup(SIGINT);
  int status = 0;
  ASSERT_TRUE(host.Wait(kHangGuardMs, status));
  std::string out = host.Out();
  EXPECT_EQ(status, 1) << out << host.Err();
  EXPECT_NE(out.find("[1/1] search interrupted"), std::string::npos) << out;
  EXPECT_NE(out.find("Ctrl-C (SIGINT)"), std::string::npos) << out;
  EXPECT_NE(out.find("  search   interrupted"), std::string::npos) << "the summary: " << out;
}

TEST_F(InstallInterruptTest, ASecondCtrlCEndsTheInstallation) {
  Background host = Install(Exit("trap '' INT"));
  pid_t exit_pid = ExitPid();
  ASSERT_GT(exit_pid, 0) << host.Err();
  int status = 0;
  ASSERT_TRUE(InterruptUntilEnded(host, status));
  EXPECT_EQ(status, 130) << host.Out() << host.Err();
  EXPECT_TRUE(kvtest::Gone(exit_pid, 0));
  EXPECT_NE(host.Out().find("[1/1] search interrupted"), std::string::npos) << host.Out();
  EXPECT_NE(host.Err().find("ended by Ctrl-C (SIGINT)"), std::string::npos) << host.Err();
}

}  // namespace
