#include "os2/dos/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/dos_machine.h"

namespace {

class SessionTest : public os2test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
      const char* v = std::getenv(name);
      saved_.push_back({name, {v != nullptr, v != nullptr ? v : ""}});
    }
    runtime_ = root_ + "/run";
    ::setenv("OS2_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) os2test::SetEnv(name.c_str(), value.first ? value.second.c_str() : nullptr);
    MachineTest::TearDown();
  }

  static bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }

  // A folder of a session of the runtime folder, made as the platform makes it, with a dead
  // socket in it.
  std::string DeadSession(const std::string& name) {
    std::string dir = runtime_ + "/" + name;
    ::mkdir(runtime_.c_str(), 0700);
    EXPECT_EQ(::mkdir(dir.c_str(), 0700), 0) << dir;
    os2test::DeadSocket(dir + "/hwnd-1025");
    return dir;
  }

  std::string runtime_;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

TEST_F(SessionTest, NameIsValidatedAndDefaults) {
  struct Case {
    const char* value;  // null: unset
    bool ok;
    const char* name;
  } cases[] = {
      {nullptr, true, "default"}, {"install-1.a_B", true, "install-1.a_B"}, {"x", true, "x"},
      {"", false, ""},            {"two words", false, ""},                 {"a/b", false, ""},
      {"..", false, ""},          {".", false, ""},                         {"caf\xc3\xa9", false, ""},
  };
  for (const Case& c : cases) {
    os2test::SetEnv("OS2_SESSION", c.value);
    std::string name, error;
    EXPECT_EQ(os2::SessionName(name, error), c.ok) << (c.value ? c.value : "unset");
    if (c.ok) {
      EXPECT_EQ(name, c.name);
    } else {
      EXPECT_NE(error.find("OS2_SESSION"), std::string::npos) << error;
    }
  }
  std::string name, error;
  ::setenv("OS2_SESSION", std::string(64, 's').c_str(), 1);
  EXPECT_TRUE(os2::SessionName(name, error));
  ::setenv("OS2_SESSION", std::string(65, 's').c_str(), 1);
  EXPECT_FALSE(os2::SessionName(name, error));
}

TEST_F(SessionTest, FoldersArePrivateAndOurs) {
  std::string runtime = runtime_;
  mode_t old = ::umask(0);
  std::string dir, error;
  ASSERT_TRUE(os2::SessionDir(dir, error)) << error;
  ::umask(old);
  EXPECT_EQ(dir, runtime + "/" + session_);
  EXPECT_EQ(os2test::ModeOf(runtime), 0700u);
  EXPECT_EQ(os2test::ModeOf(dir), 0700u);
  ASSERT_TRUE(os2::SessionDir(dir, error)) << "an existing folder of ours is used again";

  ::chmod(dir.c_str(), 0750);
  EXPECT_FALSE(os2::SessionDir(dir, error));
  EXPECT_NE(error.find("0700"), std::string::npos) << error;
  ::chmod(dir.c_str(), 0700);

  // A symbolic link in the runtime folder's place could lead anywhere.
  std::string link = root_ + "/link";
  ASSERT_EQ(::symlink(runtime.c_str(), link.c_str()), 0);
  ::setenv("OS2_RUNTIME_DIR", link.c_str(), 1);
  EXPECT_FALSE(os2::SessionDir(dir, error));
  EXPECT_NE(error.find("OS2_RUNTIME_DIR"), std::string::npos) << error;

  ::unsetenv("OS2_RUNTIME_DIR");
  ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  ASSERT_TRUE(os2::SessionDir(dir, error)) << error;
  EXPECT_EQ(dir, root_ + "/os2/" + session_);
  ::unsetenv("XDG_RUNTIME_DIR");

  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another owner needs root to make";
  ::setenv("OS2_RUNTIME_DIR", runtime.c_str(), 1);
  ASSERT_EQ(::chown((runtime + "/" + session_).c_str(), 65534, 65534), 0);
  EXPECT_FALSE(os2::SessionDir(dir, error));
  EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

TEST_F(SessionTest, UniqueNamesAreValidAndNeverTheSame) {
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    std::string name = os2::UniqueSessionName("install-4194303"), checked, error;
    EXPECT_EQ(name.rfind("install-4194303-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("install-4194303-").size() + 16) << name;
    ::setenv("OS2_SESSION", name.c_str(), 1);
    EXPECT_TRUE(os2::SessionName(checked, error)) << error;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
}

// A session folder lives while some process holds it; the last one to let go removes it with
// the sockets in it.
TEST_F(SessionTest, TheLastHolderRemovesTheSessionFolder) {
  std::string dir, again, error;
  ASSERT_TRUE(os2::HoldSessionDir(dir, error)) << error;
  EXPECT_EQ(dir, runtime_ + "/" + session_);
  ASSERT_TRUE(os2::HoldSessionDir(again, error)) << error;
  os2test::DeadSocket(dir + "/hwnd-1025");
  os2::ReleaseSessionDir(dir);
  EXPECT_TRUE(Exists(dir)) << "this process holds it once more";

  // Another process that holds it keeps it, and removes it when it lets go in its turn.
  pid_t other = os2test::HoldInChild([&] {
    std::string d, e;
    return os2::HoldSessionDir(d, e);
  });
  ASSERT_GT(other, 0);
  os2::ReleaseSessionDir(dir);
  EXPECT_TRUE(Exists(dir)) << "another process holds it";
  os2test::KillChild(other);  // a killed holder lets go without removing anything
  EXPECT_TRUE(Exists(dir));

  ASSERT_TRUE(os2::HoldSessionDir(dir, error)) << error;
  pid_t ending = ::fork();
  if (ending == 0) {
    std::string d, e;
    ::_exit(os2::HoldSessionDir(d, e) ? 0 : 1);  // no exit handlers: it is as if it were killed
  }
  ::waitpid(ending, nullptr, 0);
  os2::ReleaseSessionDir(dir);
  EXPECT_FALSE(Exists(dir)) << "the last holder, with the dead socket in it";
}

// A folder removed under its holders by something else (rm -r) is made and held again; the
// holds taken before still count, so that the folder stays until the last of them lets go.
TEST_F(SessionTest, AFolderRemovedUnderItsHoldersIsHeldAgain) {
  std::string dir, error;
  ASSERT_TRUE(os2::HoldSessionDir(dir, error)) << error;
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(os2::HoldSessionDir(dir, error)) << error;
  EXPECT_TRUE(Exists(dir));
  os2::ReleaseSessionDir(dir);
  EXPECT_TRUE(Exists(dir)) << "the first hold still counts";
  os2::ReleaseSessionDir(dir);
  EXPECT_FALSE(Exists(dir));
}

TEST_F(SessionTest, ANormalEndLetsGoAndAForkedChildHoldsItsOwnShare) {
  std::string dir, error;
  ASSERT_TRUE(os2::HoldSessionDir(dir, error)) << error;
  pid_t child = ::fork();
  if (child == 0) std::exit(0);  // the parent's share is not the child's to give up
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(Exists(dir));
  os2::ReleaseSessionDir(dir);
  EXPECT_FALSE(Exists(dir));

  child = ::fork();
  if (child == 0) {
    std::string d, e;
    if (!os2::HoldSessionDir(d, e)) ::_exit(1);
    std::exit(0);  // its normal end lets go: it was the last holder
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(Exists(dir));
}

// The sweep removes the folders that nobody holds, with their sockets, and nothing else: not
// a held folder, not a folder with other files, not one that is not private, not a link.
TEST_F(SessionTest, TheSweepRemovesDeadSessionsOnly) {
  std::string dead = DeadSession("dead");
  std::string held = DeadSession("held");
  std::string notes = DeadSession("notes");
  os2test::WriteHostFile(notes + "/keep.txt", "mine\n");
  std::string open_dir = DeadSession("open");
  ::chmod(open_dir.c_str(), 0755);
  std::string elsewhere = root_ + "/elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  os2test::DeadSocket(elsewhere + "/hwnd-1025");
  ASSERT_EQ(::symlink(elsewhere.c_str(), (runtime_ + "/link").c_str()), 0);
  pid_t holder = os2test::HoldInChild([&] {
    int fd = ::open(held.c_str(), O_RDONLY | O_DIRECTORY);
    return fd >= 0 && ::flock(fd, LOCK_SH) == 0;
  });
  ASSERT_GT(holder, 0);

  os2::SweepDeadSessions();
  os2test::KillChild(holder);
  EXPECT_FALSE(Exists(dead));
  EXPECT_TRUE(Exists(held + "/hwnd-1025")) << "a live session is never touched";
  EXPECT_TRUE(Exists(notes + "/keep.txt"));
  EXPECT_FALSE(Exists(notes + "/hwnd-1025"));
  EXPECT_TRUE(Exists(open_dir + "/hwnd-1025"));
  EXPECT_TRUE(Exists(elsewhere + "/hwnd-1025"));
}

// A peer may make its window by binding the socket alone, without a share of the folder: a
// socket that answers is a live window, kept with its folder by the sweep and by the last
// holder, and only the dead sockets beside it go.
TEST_F(SessionTest, ABoundSocketIsNeverRemoved) {
  std::string peer = DeadSession("peer");
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string live = peer + "/hwnd-2047";
  std::memcpy(addr.sun_path, live.c_str(), live.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  os2::SweepDeadSessions();
  EXPECT_TRUE(Exists(live)) << "the sweep removed a bound socket";
  EXPECT_FALSE(Exists(peer + "/hwnd-1025")) << "the dead socket beside it stayed";

  // This process's own session, which a peer shares without holding it.
  std::string dir, error;
  ASSERT_TRUE(os2::HoldSessionDir(dir, error)) << error;
  const std::string window = dir + "/hwnd-2046";
  std::memcpy(addr.sun_path, window.c_str(), window.size() + 1);
  int mine = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(mine, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  os2::ReleaseSessionDir(dir);
  EXPECT_TRUE(Exists(window)) << "the last holder removed a bound socket";
  ::close(fd);
  ::close(mine);
  os2::SweepDeadSessions();  // dead now: both go with their folders
  EXPECT_FALSE(Exists(peer));
  EXPECT_FALSE(Exists(dir));
}

// Without XDG_RUNTIME_DIR and OS2_RUNTIME_DIR a host makes a runtime folder of its own, gives
// it to what it starts, and removes it at its end; one that a killed host left is swept.
TEST_F(SessionTest, APrivateRuntimeFolderLivesAsLongAsItsHost) {
  std::string error;
  ASSERT_TRUE(os2::UsePrivateRuntimeDir(error)) << "OS2_RUNTIME_DIR is set: nothing to do";
  EXPECT_EQ(std::getenv("OS2_RUNTIME_DIR"), runtime_);
  ::unsetenv("OS2_RUNTIME_DIR");
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", root_.c_str(), 1);
  const std::string prefix = root_ + "/os2-" + std::to_string(::geteuid()) + ".";

  for (bool killed : {false, true}) {
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t host = ::fork();
    if (host == 0) {
      std::string e, dir;
      if (!os2::UsePrivateRuntimeDir(e) || !os2::HoldSessionDir(dir, e)) ::_exit(1);
      std::string runtime = std::getenv("OS2_RUNTIME_DIR");
      if (::write(pipefd[1], runtime.data(), runtime.size()) != static_cast<ssize_t>(runtime.size())) ::_exit(2);
      if (os2test::ModeOf(runtime) != 0700 || dir != runtime + "/" + std::getenv("OS2_SESSION")) ::_exit(3);
      if (killed) ::raise(SIGKILL);
      std::exit(0);
    }
    ::close(pipefd[1]);
    char buf[512] = {};
    ssize_t n = ::read(pipefd[0], buf, sizeof buf - 1);
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(host, &status, 0);
    ASSERT_GT(n, 0);
    std::string runtime(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(runtime.rfind(prefix, 0), 0u) << runtime;
    EXPECT_EQ(runtime.size(), prefix.size() + 6) << runtime;
    if (!killed) {
      EXPECT_EQ(status, 0);
      EXPECT_FALSE(Exists(runtime)) << "removed at its host's end";
      continue;
    }
    EXPECT_TRUE(Exists(runtime + "/" + session_));
    // The next host that makes one removes it.
    ::unsetenv("OS2_RUNTIME_DIR");
    ASSERT_TRUE(os2::UsePrivateRuntimeDir(error)) << error;
    EXPECT_FALSE(Exists(runtime)) << "a killed host's folder is swept";
    EXPECT_TRUE(Exists(std::getenv("OS2_RUNTIME_DIR")));
  }
}

// A host may leave the sweep of gone hosts' folders for later: the folder a killed host left
// stays until the host runs the sweep it was given, which leaves the host's own folder be.
TEST_F(SessionTest, TheSweepOfGoneHostsCanRunLater) {
  ::unsetenv("OS2_RUNTIME_DIR");
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", root_.c_str(), 1);
  pid_t host = ::fork();
  if (host == 0) {
    std::string e;
    if (!os2::UsePrivateRuntimeDir(e)) ::_exit(1);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(host, &status, 0), host);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  const std::string prefix = "os2-" + std::to_string(::geteuid()) + ".";
  std::string left;
  for (const auto& e : std::filesystem::directory_iterator(root_))
    if (e.path().filename().string().rfind(prefix, 0) == 0) left = e.path().string();
  ASSERT_FALSE(left.empty());

  std::string error;
  ASSERT_TRUE(os2::UsePrivateRuntimeDir(error, false)) << error;
  const std::string own = std::getenv("OS2_RUNTIME_DIR");
  EXPECT_TRUE(Exists(left));
  std::function<void()> sweep = os2::GoneRuntimeSweep();
  ASSERT_TRUE(sweep);
  sweep();
  EXPECT_FALSE(Exists(left)) << "a killed host's folder is swept";
  EXPECT_TRUE(Exists(own));
}

}  // namespace
