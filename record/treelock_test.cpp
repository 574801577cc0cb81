#include "record/treelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "record/state.h"
#include "record/view_fixture.h"

namespace kvhost {
namespace {

// The lock file of drive folder dir in the state folder of the fixture (XDG_STATE_HOME).
std::string LockFileOf(const std::string& dir) {
  struct stat st;
  EXPECT_EQ(::stat(dir.c_str(), &st), 0) << dir;
  std::string locks, error;
  EXPECT_TRUE(StateFolder("locks", locks, error)) << error;
  return DriveLockFile(locks, st.st_dev, st.st_ino);
}

pid_t HolderOfFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? LockHolder(st.st_dev, st.st_ino) : 0;
}

// What a person is told of the test process that holds a lock: no installation.
std::string NoInstallation(pid_t pid) {
  return "a process that is no installation (apply_test, pid " + std::to_string(pid) + ")";
}

// A process of its own that holds the lock of a drive folder (or, with log, of a log folder)
// until it is told to end (its standard input closed), or until hold_ms passed.
// With remove, it removes folder before it ends (an installation that made its log folder
// and ran nothing).
struct Holder {
  pid_t pid = -1;
  int tell = -1;
  Holder(const std::string& folder, int hold_ms, bool remove = false, bool log = false) {
    int ready[2], end[2];
    if (::pipe(ready) != 0 || ::pipe(end) != 0) return;
    const std::string locked = log ? folder : LockFileOf(folder);
    pid = ::fork();
    if (pid == 0) {
      ::close(end[1]);
      int fd = ::open(locked.c_str(), log ? O_RDONLY | O_DIRECTORY : O_RDWR | O_CREAT, 0600);
      ::flock(fd, LOCK_EX);
      (void)!::write(ready[1], "x", 1);
      struct timeval tv = {hold_ms / 1000, (hold_ms % 1000) * 1000};
      fd_set set;
      FD_ZERO(&set);
      FD_SET(end[0], &set);
      ::select(end[0] + 1, &set, nullptr, nullptr, &tv);
      if (remove) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);  // the folder and what the fixture laid in it
      }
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
  EXPECT_EQ(HolderOfFile(LockFileOf(f.drive)), h.pid);
  EXPECT_EQ(HolderOfFile(f.log), 0);
}

// The lock of a drive is the installing user's own: a lock that anyone who may read the drive
// folder takes on the folder itself holds no installation up.
TEST(TreeLock, ALockOnTheDriveFolderItselfHoldsNothingUp) {
  ViewFixture f;
  pid_t other = ::fork();
  if (other == 0) {
    int mine = ::open(f.drive.c_str(), O_RDONLY | O_DIRECTORY);
    ::flock(mine, LOCK_SH);
    ::pause();
    ::_exit(0);
  }
  while (HolderOfFile(f.drive) == 0) ::usleep(1000);
  TreeLock lock;
  std::string error;
  EXPECT_EQ(lock.Lock({{'C', f.drive}}, false, "test", error), TreeLock::Locked) << error;
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  // The lock file is the user's, 0600, in the private state folder.
  struct stat st;
  ASSERT_EQ(::stat(LockFileOf(f.drive).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(TreeLock, WithoutWaitingAHeldDriveIsRefusedNamingItsHolder) {
  ViewFixture f;
  std::filesystem::create_directories(f.dir + "/a");
  Holder h(f.drive, 10000);
  TreeLock lock;
  std::string error;
  EXPECT_EQ(lock.Lock({{'A', f.dir + "/a"}, {'C', f.drive}}, false, "test", error), TreeLock::Held);
  EXPECT_NE(error.find("drive C: (" + f.drive + ") is held by " + NoInstallation(h.pid)), std::string::npos) << error;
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
  EXPECT_EQ(said, "kvhost install: drive C: (" + f.drive + ") is held by " + NoInstallation(h.pid) +
                      "; waiting for it to end\n");
}

TEST(TreeLock, FoldersAreLockedInTheOrderOfTheirIdentitiesWhateverTheirLetters) {
  ViewFixture f;
  const std::string p = f.dir + "/p", q = f.dir + "/q";
  std::filesystem::create_directories(p);
  std::filesystem::create_directories(q);
  auto order = [](const std::map<char, std::string>& drives) {
    std::vector<FolderToLock> folders;
    std::string error;
    EXPECT_TRUE(FoldersToLock(drives, folders, error)) << error;
    std::vector<std::pair<dev_t, ino_t>> ids;
    for (const FolderToLock& folder : folders) ids.emplace_back(folder.dev, folder.ino);
    return ids;
  };
  // Two profiles that give the two folders crosswise letters take them in one order.
  std::vector<std::pair<dev_t, ino_t>> x = order({{'C', p}, {'D', q}}), y = order({{'C', q}, {'D', p}});
  EXPECT_EQ(x, y);
  EXPECT_TRUE(std::is_sorted(x.begin(), x.end()));
  // A folder that two letters name is one lock.
  EXPECT_EQ(order({{'C', p}, {'D', q}, {'E', p + "/."}}).size(), 2u);
}

TEST(TreeLock, TheLogFolderIsLockedLikeADrive) {
  ViewFixture f;
  {
    Holder h(f.log, 10000, false, true);
    TreeLock lock;
    std::string error;
    EXPECT_EQ(lock.LockLogFolder(f.log, false, true, "test", error), TreeLock::Held);
    EXPECT_EQ(error, "the log folder " + f.log + " is held by " + NoInstallation(h.pid));
  }
  {
    Holder h(f.log, 300, false, true);
    TreeLock lock;
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_EQ(lock.LockLogFolder(f.log, true, true, "kvhost undo", error), TreeLock::Locked) << error;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kvhost undo: the log folder " + f.log + " is held by " +
                                                          NoInstallation(h.pid) + "; waiting for it to end\n");
    // A drive whose folder is the log folder has a lock of its own: locked, not waited for.
    EXPECT_EQ(lock.Lock({{'C', f.drive}, {'L', f.log}}, false, "test", error), TreeLock::Locked) << error;
    // The drives are given back, the log folder is kept.
    lock.Unlock();
    EXPECT_EQ(HolderOfFile(f.log), ::getpid());
    EXPECT_EQ(HolderOfFile(LockFileOf(f.drive)), 0);
  }
}

// The installation waited for made the log folder and removed it when it ended: the lock of
// the folder gone would lock nothing. The folder is made again (an installation) or the lock
// fails (an undo: there is nothing to undo).
TEST(TreeLock, ALogFolderRemovedWhileWaitedForIsLockedAnew) {
  for (bool make : {true, false}) {
    SCOPED_TRACE(make ? "made again" : "not made again");
    ViewFixture f;
    Holder h(f.log, 200, true, true);
    TreeLock lock;
    std::string error;
    testing::internal::CaptureStderr();
    TreeLock::Result got = lock.LockLogFolder(f.log, true, make, "test", error);
    testing::internal::GetCapturedStderr();
    if (!make) {
      EXPECT_EQ(got, TreeLock::Failed);
      EXPECT_NE(error.find("the log folder " + f.log), std::string::npos) << error;
      continue;
    }
    ASSERT_EQ(got, TreeLock::Locked) << error;
    EXPECT_EQ(HolderOfFile(f.log), ::getpid());
  }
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
