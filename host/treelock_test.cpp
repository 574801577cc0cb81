#include "host/treelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host/view_fixture.h"

namespace kvhost {
namespace {

// A process of its own that holds the lock of folder until it is told to end (its standard
// input closed), or until hold_ms passed.
struct Holder {
  pid_t pid = -1;
  int tell = -1;
  Holder(const std::string& folder, int hold_ms) {
    int ready[2], end[2];
    if (::pipe(ready) != 0 || ::pipe(end) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(end[1]);
      int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      ::flock(fd, LOCK_EX);
      (void)!::write(ready[1], "x", 1);
      struct timeval tv = {hold_ms / 1000, (hold_ms % 1000) * 1000};
      fd_set set;
      FD_ZERO(&set);
      FD_SET(end[0], &set);
      ::select(end[0] + 1, &set, nullptr, nullptr, &tv);
      ::_exit(0);
    }
    char c;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(end[0]);
    tell = end[1];
  }
  ~Holder() {
    if (tell >= 0) ::close(tell);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
};

TEST(TreeLock, HolderIsFoundInTheKernelsList) {
  ViewFixture f;
  Holder h(f.drive, 10000);
  struct stat st;
  ASSERT_EQ(::stat(f.drive.c_str(), &st), 0);
  EXPECT_EQ(LockHolder(st.st_dev, st.st_ino), h.pid);
  ASSERT_EQ(::stat(f.log.c_str(), &st), 0);
  EXPECT_EQ(LockHolder(st.st_dev, st.st_ino), 0);
}

TEST(TreeLock, WithoutWaitingAHeldDriveIsRefusedNamingItsHolder) {
  ViewFixture f;
  std::filesystem::create_directories(f.dir + "/a");
  Holder h(f.drive, 10000);
  TreeLock lock;
  std::string error;
  EXPECT_EQ(lock.Lock({{'A', f.dir + "/a"}, {'C', f.drive}}, false, "test", error), TreeLock::Held);
  EXPECT_NE(error.find("drive C: (" + f.drive + ") is held by another installation (pid " + std::to_string(h.pid) + ")"),
            std::string::npos)
      << error;
  // Drive A was given back: another process may take it.
  Holder a(f.dir + "/a", 0);
  EXPECT_GT(a.pid, 0);
}

TEST(TreeLock, WaitingSaysOnceWhomItWaitsFor) {
  ViewFixture f;
  Holder h(f.drive, 300);
  TreeLock lock;
  std::string error;
  testing::internal::CaptureStderr();
  // C: and D: are one folder: locked once, never waited for by this process itself.
  EXPECT_EQ(lock.Lock({{'C', f.drive}, {'D', f.drive}}, true, "kvhost install", error), TreeLock::Locked) << error;
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "kvhost install: drive C: (" + f.drive + ") is held by another installation (pid " +
                      std::to_string(h.pid) + "); waiting for it to end\n");
}

TEST(TreeLock, AMissingDriveFolderFails) {
  ViewFixture f;
  TreeLock lock;
  std::string error;
  EXPECT_EQ(lock.Lock({{'C', f.dir + "/none"}}, true, "test", error), TreeLock::Failed);
  EXPECT_NE(error.find("drive C"), std::string::npos) << error;
}

}  // namespace
}  // namespace kvhost
