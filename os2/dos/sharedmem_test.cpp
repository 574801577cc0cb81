// Named shared memory: the object on the host, commits, lifetime across processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "os2/dos/dos.h"
#include "os2/dos/sharedmem.h"
#include "os2/dos/sharedobject.h"
#include "tests/support/dos_machine.h"

namespace {

constexpr ULONG kRW = PAG_READ | PAG_WRITE;
constexpr const char* kPool = "\\SHAREMEM\\VARSKVR";

class SharedMemTest : public os2test::MachineTest {
 protected:
  void TearDown() override {
    // Whatever a failed test or a killed child left in /dev/shm for this session.
    std::string prefix = "os2-" + std::to_string(::geteuid()) + "-" + session_ + "-";
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm")) {
      if (e.path().filename().string().rfind(prefix, 0) == 0) ::unlink(e.path().c_str());
    }
    MachineTest::TearDown();
  }

  std::string Object(const std::string& name) const {
    return "/dev/shm/os2-" + std::to_string(::geteuid()) + "-" + session_ + "-" + name;
  }

  static off_t SizeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
  }

  // Runs f in a child process; its result is the child's exit code (-1 when it died).
  template <typename F>
  static int InChild(F f) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(f());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A child that runs prepare, then takes the guard of the object at path (the lock on its
  // first byte) and keeps it, as a process that stopped inside one of its steps would.
  template <typename F>
  static pid_t HoldGuard(const std::string& path, F prepare) {
    return os2test::HoldInChild([&] { return prepare() && os2test::TakeObjectGuard(path); });
  }

  static void Kill(pid_t pid) { os2test::KillChild(pid); }

  // Waits for child pid up to a minute, a hang guard only: true with its exit code in code
  // when it ended, false when it still ran (it is killed then).
  static bool Ended(pid_t pid, int& code) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        Kill(pid);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }
};

TEST_F(SharedMemTest, ObjectNamesFollowTheRegionName) {
  struct Case {
    const char* region;
    const char* object;  // null: the name is refused
  } cases[] = {
      {"\\SHAREMEM\\VARSKVR", "VARSKVR"},  {"\\sharemem\\VarsKvr", "VARSKVR"},
      {"\\SHAREMEM\\A\\b\\C", "A.B.C"},    {"/sharemem/pool", "POOL"},
      {"\\SHAREMEM\\", nullptr},          {"\\SHAREMEMX\\A", nullptr},
      {"SHAREMEM\\A", nullptr},           {"\\QUEUES\\A", nullptr},
      {"", nullptr},                      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    PVOID p = nullptr;
    APIRET rc = DosAllocSharedMem(&p, c.region, 4096, kRW);
    std::string label = c.region != nullptr ? c.region : "(null)";
    if (c.object == nullptr) {
      EXPECT_EQ(rc, ERROR_INVALID_NAME) << label;
      continue;
    }
    ASSERT_EQ(rc, NO_ERROR) << label;
    EXPECT_GE(SizeOf(Object(c.object)), 0) << label << " -> " << Object(c.object);
    EXPECT_EQ(os2test::ModeOf(Object(c.object)), 0600u) << label;
    EXPECT_EQ(DosFreeMem(p), NO_ERROR);
    EXPECT_EQ(SizeOf(Object(c.object)), -1) << "the last holder removes the name";
  }
}

TEST_F(SharedMemTest, InvalidSessionIsRefusedWithAMessage) {
  const std::string tooLong(65, 'a');  // outlives the loop: a temporary's pointer there would dangle
  for (const char* session : {"", "has space", "../x", "..", tooLong.c_str()}) {
    ::setenv("OS2_SESSION", session, 1);
    testing::internal::CaptureStderr();
    PVOID p = nullptr;
    EXPECT_EQ(DosAllocSharedMem(&p, kPool, 4096, kRW), ERROR_INVALID_NAME) << session;
    EXPECT_EQ(DosGetNamedSharedMem(&p, kPool, kRW), ERROR_INVALID_NAME) << session;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("OS2_SESSION"), std::string::npos) << session;
  }
}

// The pool's use: reserve 1,000,000 bytes, commit page by page from the start.
TEST_F(SharedMemTest, SizeIsTheCommittedPartAndGrowsAPageAtATime) {
  PVOID pv = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&pv, kPool, 1000000, kRW), NO_ERROR);
  char* base = static_cast<char*>(pv);
  std::string object = Object("VARSKVR");
  EXPECT_EQ(SizeOf(object), 0);

  ULONG cb = 1000000, flags = 0;
  ASSERT_EQ(DosQueryMem(base, &cb, &flags), NO_ERROR);
  EXPECT_EQ(cb, 1000000u) << "the whole reservation is one uncommitted run, cut at what was asked";
  EXPECT_EQ(flags, kRW | PAG_SHARED | PAG_BASE);

  ASSERT_EQ(DosSetMem(base, 2, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
  EXPECT_EQ(SizeOf(object), 4096);
  std::memcpy(base, "A=1\0\0", 5);
  EXPECT_EQ(os2test::ReadHostFile(object).substr(0, 5), std::string("A=1\0\0", 5));

  // A range that holds a committed page cannot be committed again; its attributes can be set.
  EXPECT_EQ(DosSetMem(base + 5, 100, PAG_COMMIT | PAG_DEFAULT), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosSetMem(base + 5, 100, PAG_DEFAULT), NO_ERROR);
  EXPECT_EQ(DosSetMem(base + 4000, 200, PAG_DEFAULT), ERROR_ACCESS_DENIED) << "reaches an uncommitted page";
  EXPECT_EQ(DosSetMem(base + 4000, 96, PAG_DEFAULT), NO_ERROR);
  ASSERT_EQ(DosSetMem(base + 4096, 104, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
  EXPECT_EQ(SizeOf(object), 8192);

  cb = 1000000;
  ASSERT_EQ(DosQueryMem(base, &cb, &flags), NO_ERROR);
  EXPECT_EQ(cb, 8192u);
  EXPECT_EQ(flags, PAG_COMMIT | kRW | PAG_SHARED | PAG_BASE);
  cb = 1000000;
  ASSERT_EQ(DosQueryMem(base + 8192, &cb, &flags), NO_ERROR);
  EXPECT_EQ(cb, 1003520u - 8192u);
  EXPECT_EQ(flags, kRW | PAG_SHARED);
  cb = 100;
  ASSERT_EQ(DosQueryMem(base, &cb, &flags), NO_ERROR);
  EXPECT_EQ(cb, 100u) << "never more than asked about";

  EXPECT_EQ(DosSetMem(base + 1000000, 4000, PAG_COMMIT | PAG_DEFAULT), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosSetMem(base, 4096, PAG_DECOMMIT), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosFreeMem(base + 4096), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosFreeMem(base), NO_ERROR);
  EXPECT_EQ(DosFreeMem(base), ERROR_INVALID_ADDRESS);
}

TEST_F(SharedMemTest, CommitFlagCommitsTheWholeReservation) {
  PVOID p = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&p, kPool, 5000, kRW | PAG_COMMIT), NO_ERROR);
  EXPECT_EQ(SizeOf(Object("VARSKVR")), 8192);
  static_cast<char*>(p)[8191] = 1;
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
  EXPECT_EQ(DosAllocSharedMem(&p, kPool, (16u << 20) + 1, kRW), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(DosAllocSharedMem(&p, kPool, 4096, kRW | PAG_GUARD), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosAllocSharedMem(&p, kPool, 0, kRW), ERROR_INVALID_PARAMETER);
}

TEST_F(SharedMemTest, UncommittedPageFaults) {
  PVOID p = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&p, kPool, 1000000, kRW), NO_ERROR);
  ASSERT_EQ(DosSetMem(p, 2, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
  volatile char* c = static_cast<char*>(p);
  c[4095] = 'x';  // the committed page
  EXPECT_DEATH(c[4096] = 'y', "");
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

TEST_F(SharedMemTest, ProcessesShareTheRegionWhileOneHoldsIt) {
  PVOID p = nullptr;
  EXPECT_EQ(DosGetNamedSharedMem(&p, kPool, kRW), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(DosAllocSharedMem(&p, kPool, 1000000, kRW), NO_ERROR);
  char* base = static_cast<char*>(p);
  ASSERT_EQ(DosSetMem(base, 2, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
  std::strcpy(base, "QIPIOWNER=7");
  PVOID again = nullptr;
  EXPECT_EQ(DosAllocSharedMem(&again, kPool, 1000000, kRW), ERROR_ALREADY_EXISTS);

  // Another process opens it, sees the content, writes and commits a page of its own.
  int rc = InChild([] {
    PVOID q = nullptr;
    if (DosGetNamedSharedMem(&q, kPool, kRW) != NO_ERROR) return 1;
    char* b = static_cast<char*>(q);
    if (std::strcmp(b, "QIPIOWNER=7") != 0) return 2;
    if (DosSetMem(b + 4096, 10, PAG_COMMIT | PAG_DEFAULT) != NO_ERROR) return 3;
    std::strcpy(b + 4096, "from the child");
    return DosFreeMem(q) == NO_ERROR ? 0 : 4;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_STREQ(base + 4096, "from the child");
  ULONG cb = 1000000, flags = 0;
  ASSERT_EQ(DosQueryMem(base, &cb, &flags), NO_ERROR);
  EXPECT_EQ(cb, 8192u) << "the child's commit is seen here";

  // A second access in the same process: freeing it keeps the region for the first.
  PVOID second = nullptr;
  ASSERT_EQ(DosGetNamedSharedMem(&second, kPool, kRW), NO_ERROR);
  EXPECT_STREQ(static_cast<char*>(second), "QIPIOWNER=7");
  EXPECT_EQ(DosFreeMem(second), NO_ERROR);
  EXPECT_GE(SizeOf(Object("VARSKVR")), 0);
  EXPECT_EQ(DosFreeMem(base), NO_ERROR);
  EXPECT_EQ(SizeOf(Object("VARSKVR")), -1);
  EXPECT_EQ(DosGetNamedSharedMem(&p, kPool, kRW), ERROR_FILE_NOT_FOUND);
}

// What a killed process leaves behind is stale: absent for openers, replaced by creators.
TEST_F(SharedMemTest, StaleObjectOfAKilledProcessIsReplaced) {
  int rc = InChild([] {
    PVOID q = nullptr;
    if (DosAllocSharedMem(&q, kPool, 1000000, kRW) != NO_ERROR) return 1;
    DosSetMem(q, 2, PAG_COMMIT | PAG_DEFAULT);
    std::strcpy(static_cast<char*>(q), "OLD=stale");
    ::kill(::getpid(), SIGKILL);
    return 2;
  });
  EXPECT_EQ(rc, -1);
  // The dead process's object is still there, unless a creation in another test process has
  // already cleared it away as stale: both ways it counts as absent.
  off_t left = SizeOf(Object("VARSKVR"));
  EXPECT_TRUE(left == 4096 || left == -1) << left;

  // Temporary objects of the user: other test processes may be creating regions meanwhile,
  // but theirs are gone again within microseconds.
  auto temps = [] {
    std::string temp = ".os2tmp-" + std::to_string(::geteuid()) + "-";
    std::set<std::string> out;
    for (const std::string& n : os2test::Listing("/dev/shm"))
      if (n.rfind(temp, 0) == 0) out.insert(n);
    return out;
  };
  std::set<std::string> before = temps();

  PVOID p = nullptr;
  EXPECT_EQ(DosGetNamedSharedMem(&p, kPool, kRW), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(DosAllocSharedMem(&p, kPool, 1000000, kRW), NO_ERROR);
  EXPECT_EQ(SizeOf(Object("VARSKVR")), 0) << "a fresh region, nothing committed";
  ASSERT_EQ(DosSetMem(p, 2, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
  EXPECT_EQ(static_cast<char*>(p)[0], '\0');
  std::set<std::string> after = temps();
  ::usleep(200000);
  std::set<std::string> later = temps();
  for (const std::string& n : after)
    EXPECT_FALSE(!before.count(n) && later.count(n)) << "the temporary object " << n << " is left";
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

// At its normal end a process gives up the regions it still has, as on OS/2; a forked child
// that ends does not take its parent's region with it.
TEST_F(SharedMemTest, NormalEndGivesUpTheRegion) {
  int rc = InChild([] {
    PVOID q = nullptr;
    if (DosAllocSharedMem(&q, kPool, 4096, kRW | PAG_COMMIT) != NO_ERROR) return 1;
    std::exit(0);  // no DosFreeMem
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(SizeOf(Object("VARSKVR")), -1);

  PVOID p = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&p, kPool, 4096, kRW | PAG_COMMIT), NO_ERROR);
  EXPECT_EQ(InChild([]() -> int { std::exit(0); }), 0);
  EXPECT_EQ(InChild([p] { return DosFreeMem(p) == NO_ERROR ? 0 : 1; }), 0);
  EXPECT_EQ(SizeOf(Object("VARSKVR")), 4096);
  PVOID q = nullptr;
  ASSERT_EQ(DosGetNamedSharedMem(&q, kPool, kRW), NO_ERROR);
  EXPECT_EQ(DosFreeMem(q), NO_ERROR);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

// A session that is not used again would keep the stale objects of its killed processes for
// good: the next creation of any region of the user removes them.
TEST_F(SharedMemTest, CreationRemovesStaleObjectsOfOtherSessions) {
  std::string other = session_ + "-other";
  int rc = InChild([&] {
    ::setenv("OS2_SESSION", other.c_str(), 1);
    PVOID q = nullptr;
    if (DosAllocSharedMem(&q, kPool, 4096, kRW | PAG_COMMIT) != NO_ERROR) return 1;
    ::kill(::getpid(), SIGKILL);
    return 2;
  });
  EXPECT_EQ(rc, -1);
  std::string stale = "/dev/shm/os2-" + std::to_string(::geteuid()) + "-" + other + "-VARSKVR";
  // Left behind, unless a creation in another test process has cleared it away already.
  off_t left = SizeOf(stale);
  EXPECT_TRUE(left == 4096 || left == -1) << left;
  PVOID p = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&p, "\\SHAREMEM\\OTHER", 4096, kRW), NO_ERROR);
  EXPECT_EQ(SizeOf(stale), -1);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

// A process of another session that stops while it holds an object's guard (stopped, traced,
// hung) must not hold up the sessions of the user: the sweep that every creation makes passes
// over what it cannot lock at once. The own session's objects would be waited for, so the
// patience is made endless here: only a sweep that never waits lets the creation through.
TEST_F(SharedMemTest, ABusyObjectOfAnotherSessionNeverDelaysACreation) {
  std::string other = session_ + "-other";
  std::string object = "/dev/shm/os2-" + std::to_string(::geteuid()) + "-" + other + "-VARSKVR";
  pid_t holder = HoldGuard(object, [&] {
    ::setenv("OS2_SESSION", other.c_str(), 1);
    PVOID q = nullptr;
    return DosAllocSharedMem(&q, kPool, 4096, kRW | PAG_COMMIT) == NO_ERROR;
  });
  ASSERT_GT(holder, 0);
  auto patience = os2::SetGuardPatience(std::chrono::hours(1));
  pid_t creator = ::fork();
  if (creator == 0) {
    PVOID p = nullptr;
    ::_exit(DosAllocSharedMem(&p, "\\SHAREMEM\\MINE", 4096, kRW) == NO_ERROR ? 0 : 1);
  }
  os2::SetGuardPatience(patience);
  int code = -1;
  bool ended = Ended(creator, code);
  bool still_held = ::waitpid(holder, nullptr, WNOHANG) == 0;
  Kill(holder);
  EXPECT_TRUE(ended) << "the creation waited for the other session's object";
  EXPECT_TRUE(still_held) << "the holder ended before the creation did";
  EXPECT_EQ(code, 0);
}

// The own session's object is waited for, but only so long: then the call fails with a
// message on standard error and a refusal that names the object.
TEST_F(SharedMemTest, TheOwnObjectsGuardIsWaitedForBoundedly) {
  PVOID p = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&p, kPool, 4096, kRW | PAG_COMMIT), NO_ERROR);
  std::string object = Object("VARSKVR");
  pid_t holder = HoldGuard(object, [] { return true; });
  ASSERT_GT(holder, 0);
  auto patience = os2::SetGuardPatience(std::chrono::milliseconds(200));
  testing::internal::CaptureStderr();
  PVOID q = nullptr;
  APIRET opened = DosGetNamedSharedMem(&q, kPool, kRW);
  std::string why = os2::SharedMemRefusal();
  APIRET created = DosAllocSharedMem(&q, kPool, 4096, kRW);
  std::string err = testing::internal::GetCapturedStderr();
  os2::SetGuardPatience(patience);
  Kill(holder);
  EXPECT_EQ(opened, ERROR_SHARING_VIOLATION);
  EXPECT_EQ(created, ERROR_SHARING_VIOLATION);
  EXPECT_NE(why.find(object), std::string::npos) << why;
  EXPECT_NE(why.find("held the lock"), std::string::npos) << why;
  EXPECT_NE(err.find(object), std::string::npos) << err;
  EXPECT_EQ(err.find(object), err.rfind(object)) << "said once for the object: " << err;

  // Once the holder is gone the region is there as before.
  ASSERT_EQ(DosGetNamedSharedMem(&q, kPool, kRW), NO_ERROR);
  EXPECT_EQ(os2::SharedMemRefusal(), "");
  EXPECT_EQ(DosFreeMem(q), NO_ERROR);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

// An object that someone else could read or have planted is never used.
TEST_F(SharedMemTest, ObjectOfAnotherOwnerOrOpenToOthersIsRefused) {
  std::string object = Object("VARSKVR");
  struct Case {
    const char* what;
    bool needs_root;
    const char* why;  // what the refusal says
  } cases[] = {{"another owner", true, "belongs to another user (uid 65534)"},
               {"group and other bits", false, "has group or other permissions (mode 0644)"},
               {"a symbolic link", false, "it is a symbolic link"}};
  for (const Case& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;
    ::unlink(object.c_str());
    if (std::string(c.what) == "another owner") {
      int rc = InChild([&] {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return 1;
        int fd = ::open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        return fd >= 0 ? 0 : 2;
      });
      ASSERT_EQ(rc, 0) << c.what;
    } else if (std::string(c.what) == "group and other bits") {
      int fd = ::open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0);
      ::fchmod(fd, 0644);
      ::close(fd);
    } else {
      ASSERT_EQ(::symlink("/dev/null", object.c_str()), 0);
    }
    PVOID p = nullptr;
    EXPECT_EQ(DosAllocSharedMem(&p, kPool, 4096, kRW), ERROR_ACCESS_DENIED) << c.what;
    EXPECT_NE(os2::SharedMemRefusal().find(object), std::string::npos) << os2::SharedMemRefusal();
    EXPECT_NE(os2::SharedMemRefusal().find(c.why), std::string::npos) << os2::SharedMemRefusal();
    EXPECT_EQ(DosGetNamedSharedMem(&p, kPool, kRW), ERROR_ACCESS_DENIED) << c.what;
    EXPECT_NE(os2::SharedMemRefusal().find(c.why), std::string::npos) << os2::SharedMemRefusal();
    EXPECT_EQ(::access(object.c_str(), F_OK) == 0 || errno != ENOENT, true) << c.what << ": left in place";
  }
  ::unlink(object.c_str());
  if (::geteuid() != 0) GTEST_SKIP() << "the case of another owner needs root";
}

}  // namespace
