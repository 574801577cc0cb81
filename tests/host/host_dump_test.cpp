// kvhost holds security codes (answers, the pool): it is not dumpable, so that no core file
// keeps them and no other process of the user may read its memory.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;

// The kernel gives the /proc files of a process that is not dumpable to root (the folder
// /proc/PID itself keeps the process's user, for tools that stat it). Root may look
// into any process anyway, so as root the host runs as another user ("nobody") to be seen.
TEST(HostDump, KvhostIsNotDumpable) {
  const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
  ASSERT_NE(user, 0u);
  char templ[] = "/tmp/kvtest-dump-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  std::string dir = templ;
  ASSERT_EQ(::chown(dir.c_str(), user, user), 0);
  // A copy of its own in the test's folder: the build tree may lie where the other user
  // cannot reach (a checkout in a private folder).
  std::string kvhost = dir + "/kvhost";
  fs::copy_file(kvtest::BinDir() + "/kvhost", kvhost);
  ASSERT_EQ(::chmod(kvhost.c_str(), 0755), 0);
  std::string session = "dump-" + std::to_string(::getpid());
  std::string folder = dir + "/run/" + session;

  pid_t host = ::fork();
  if (host == 0) {
    ::alarm(60);  // a hang guard should the test die first
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(126);
    ::setenv("OS2_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    ::setenv("OS2_SESSION", session.c_str(), 1);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(kvhost.c_str(), "kvhost", "run", "--", "/bin/sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Once its owner window is there, kvhost is well past the start of main.
  bool ready = false, ended = false;
  int status = 0;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !ready && !ended && std::chrono::steady_clock::now() < deadline;) {
    std::error_code ec;
    ready = !fs::is_empty(folder, ec) && !ec;
    ended = ::waitpid(host, &status, WNOHANG) == host;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  struct stat st {};
  int rc = ::stat(("/proc/" + std::to_string(host) + "/environ").c_str(), &st);
  if (!ended) {
    ::kill(host, SIGTERM);
    ::waitpid(host, &status, 0);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ended && WIFEXITED(status) && WEXITSTATUS(status) >= 126) GTEST_SKIP() << "kvhost cannot be run as uid " << user;
  ASSERT_TRUE(ready) << "kvhost did not come up";
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(st.st_uid, 0u) << "kvhost is dumpable: its /proc entries belong to its user";
}

}  // namespace
