// The host's session: a name nobody can foresee, a runtime folder nobody can plant, refusals
// that say what was refused and why, and nothing left behind (session folders, window
// sockets).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "os2/dos/dos.h"
#include "tests/host/installed_copy.h"
#include "tests/support/dos_machine.h"
#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Machine;
using kvtest::RunResult;

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The runtime folder the machine gives its programs.
std::string Runtime(const Machine& m) { return m.root() + "/run"; }

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  return names;
}

TEST(HostSession, TheHostsSessionFolderGoesWithItAndDeadOnesAreSwept) {
  Machine m;
  // A session whose processes were killed, and one whose process lives (it holds its share).
  std::string dead = Runtime(m) + "/dead-session";
  std::string live = Runtime(m) + "/live-session";
  for (const std::string& dir : {dead, live}) {
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    os2test::DeadSocket(dir + "/hwnd-1025");
  }
  pid_t holder = os2test::HoldInChild([&] {
    int fd = ::open(live.c_str(), O_RDONLY | O_DIRECTORY);
    return fd >= 0 && ::flock(fd, LOCK_SH) == 0;
  });
  ASSERT_GT(holder, 0);

  RunResult r = m.Host({}, {"/bin/sh", "-c", "ls \"$OS2_RUNTIME_DIR/$OS2_SESSION\""});
  os2test::KillChild(holder);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("hwnd-", 0), 0u) << "the host's window, while it ran: " << r.out;
  EXPECT_FALSE(Exists(Runtime(m) + "/" + m.session())) << "the host's own session folder is left";
  EXPECT_FALSE(Exists(dead)) << "a dead session's folder is left";
  EXPECT_TRUE(Exists(live + "/hwnd-1025")) << "a live session's folder was touched";
}

// An exit killed while it has a window leaves its socket file; the host that waited for it
// removes it. Seen from inside an outer host, which keeps the session folder alive.
TEST(HostSession, AKilledExitsWindowIsRemovedByItsHost) {
  Machine m;
  std::string kvhost = kvtest::BinDir() + "/kvhost";
  RunResult r = m.Run({"kvhost", "run", "--", "/bin/sh", "-c",
                       "\"$0\" run -- kvtest_window; ls \"$OS2_RUNTIME_DIR/$OS2_SESSION\"", kvhost});
  EXPECT_EQ(r.status, 0) << r.err;
  // The window's path, then the listing: only the outer host's own window is left.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < r.out.size();) {
    std::size_t nl = r.out.find('\n', at);
    lines.push_back(r.out.substr(at, nl - at));
    at = nl == std::string::npos ? r.out.size() : nl + 1;
  }
  ASSERT_EQ(lines.size(), 2u) << r.out << r.err;
  std::string killed = lines[0].substr(lines[0].rfind('/') + 1);
  EXPECT_EQ(killed.rfind("hwnd-", 0), 0u) << r.out;
  EXPECT_NE(lines[1], killed) << r.out;
}

// A pool object planted under the session's name is refused, and the refusal says which
// object and why.
TEST(HostSession, ARefusedPoolIsNamedWithItsReason) {
  Machine m;
  std::string object = "/dev/shm/os2-" + std::to_string(::geteuid()) + "-" + m.session() + "-VARSKVR";
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    const char* why;
  } cases[] = {{"open to others", ::geteuid(), 0644, "has group or other permissions (mode 0644)"},
               {"another user's", 65534, 0600, "belongs to another user (uid 65534)"}};
  for (const Case& c : cases) {
    if (c.owner != ::geteuid() && ::geteuid() != 0) continue;  // needs root to make
    kvtest::WriteHostFile(object, "", c.mode);
    ASSERT_EQ(::chown(object.c_str(), c.owner, c.owner), 0);
    RunResult r = m.Host({}, {"/bin/true"});
    ::unlink(object.c_str());
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find("cannot publish QIPIOWNER in the variable pool: " + object + " " + c.why), std::string::npos)
        << c.what << ": " << r.err;
  }
}

// The installation's session: its name has a part nobody can foresee, and without
// XDG_RUNTIME_DIR (nor OS2_RUNTIME_DIR) the windows live in a private runtime folder of the
// host's, not in /tmp/os2-<uid> where another user could have made the folder first.
TEST(HostSession, AnInstallationsSessionIsUnforeseeableAndPrivate) {
  Machine m;
  m.Unenv("OS2_RUNTIME_DIR");
  m.Unenv("XDG_RUNTIME_DIR");
  m.Env("TMPDIR", m.root());
  std::string seen = m.root() + "/seen";
  m.Env("KVTEST_SEEN", seen);
  std::vector<std::string> install = kvtest::InstallWithOwnSearch(
      m, "printf '%s %s %s\\n' \"$OS2_SESSION\" \"$OS2_RUNTIME_DIR\" $(stat -c %a \"$OS2_RUNTIME_DIR\") >> \"$KVTEST_SEEN\"\n");
  for (int run = 0; run < 2; ++run) {
    RunResult r = m.Run(install);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
  std::string text = kvtest::ReadHostFile(seen);
  std::regex line("install-([0-9]+)-([0-9a-f]{16}) (" + m.root() + "/os2-" + std::to_string(::geteuid()) +
                  "\\.[A-Za-z0-9]{6}) 700\n");
  std::smatch first, second;
  ASSERT_TRUE(std::regex_search(text, first, line)) << text;
  std::string rest = first.suffix();
  ASSERT_TRUE(std::regex_search(rest, second, line)) << text;
  EXPECT_NE(first[2], second[2]) << "the same unforeseeable part twice";
  EXPECT_FALSE(Exists(first[3])) << "the private runtime folder is left";
  EXPECT_FALSE(Exists(second[3]));
}

// /tmp/os2-<uid>, the runtime folder when neither OS2_RUNTIME_DIR nor XDG_RUNTIME_DIR is set,
// made first by another user: kvhost run (and a program started alone) passes it over for a
// private runtime folder of its own, which its program is given, and leaves the planted one
// as it was. The run is the user nobody's, whose folder the test plants as root.
TEST(HostSession, APlantedDefaultRuntimeFolderIsPassedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to plant a folder for another user and run as that user";
  constexpr uid_t kNobody = 65534;
  const std::string planted = "/tmp/os2-" + std::to_string(kNobody);
  if (Exists(planted)) GTEST_SKIP() << planted << " exists already, and is not this test's to use";
  Machine m;
  // The programs where the user can run them; the machine's folder theirs to read.
  const std::string bin = m.root() + "/bin";
  fs::create_directories(bin);
  for (const char* program : {"kvhost", "search"})
    fs::copy_file(kvtest::BinDir() + "/" + program, bin + "/" + program);
  ASSERT_EQ(::chmod(m.root().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(planted.c_str(), 0755), 0);  // root's, open to all
  m.Unenv("OS2_RUNTIME_DIR");
  m.Unenv("XDG_RUNTIME_DIR");
  m.Unenv("OS2_PM_TRANSCRIPT");
  m.Env("TMPDIR", "/tmp");
  m.Env("OS2_PM_SCRIPT", "");
  const std::string id = std::to_string(kNobody);
  // search finds no drive and posts that it failed: the post reaches kvhost's window.
  RunResult r = m.Run({"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", bin + "/kvhost", "run", "--",
                       "search"});
  struct stat st;
  const bool intact = ::lstat(planted.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
                      (st.st_mode & 07777) == 0755 && fs::is_empty(planted);
  ::rmdir(planted.c_str());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("posted: msg=32 mp1=602 mp2=0"), std::string::npos) << r.out << r.err;
  EXPECT_TRUE(intact) << "the planted folder was changed";
  for (const auto& e : fs::directory_iterator("/tmp"))
    EXPECT_NE(e.path().filename().string().rfind("os2-" + id + ".", 0), 0u) << e.path() << " left behind";
}

// A process of another session of the user that stopped while it held its pool's lock does
// not hold up an installation (the installation's sweep of dead objects passes over it).
TEST(HostSession, AStuckProcessOfAnotherSessionDoesNotHoldUpAnInstallation) {
  Machine m;
  std::string other = m.session() + "-stuck";
  std::string object = "/dev/shm/os2-" + std::to_string(::geteuid()) + "-" + other + "-VARSKVR";
  pid_t stuck = os2test::HoldInChild([&] {
    ::setenv("OS2_SESSION", other.c_str(), 1);
    PVOID pool = nullptr;
    if (DosAllocSharedMem(&pool, "\\SHAREMEM\\VARSKVR", 4096, PAG_READ | PAG_WRITE | PAG_COMMIT) != NO_ERROR)
      return false;
    return os2test::TakeObjectGuard(object);
  });
  ASSERT_GT(stuck, 0);
  RunResult r = m.Run(kvtest::InstallWithOwnSearch(m, "exit 0\n"));
  bool still_stuck = ::waitpid(stuck, nullptr, WNOHANG) == 0;
  os2test::KillChild(stuck);
  ::unlink(object.c_str());
  EXPECT_FALSE(r.timed_out) << "the installation waited for the other session";
  EXPECT_TRUE(still_stuck);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(HostSession, AnInstallationLeavesNoSessionFolder) {
  Machine m;
  RunResult r = m.Run(kvtest::InstallWithOwnSearch(m, "exit 0\n"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Names(Runtime(m)).empty()) << Names(Runtime(m)).front();
}

}  // namespace
