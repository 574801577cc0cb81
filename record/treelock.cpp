#include "record/treelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

#include "record/layout.h"
#include "record/state.h"

namespace kvhost {

namespace {

// Who holds a lock, for a person: another installation (a kvhost, or the test build of one),
// or a process that is no installation, named as what it is.
std::string HolderText(pid_t pid) {
  if (pid <= 0) return "another process";
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  if (name.rfind("kvhost", 0) == 0) return "another installation (pid " + std::to_string(pid) + ")";
  if (name.empty()) return "a process that is no installation (pid " + std::to_string(pid) + ")";
  return "a process that is no installation (" + name + ", pid " + std::to_string(pid) + ")";
}

// The lock file of the drive folder of identity (dev, ino) in the host's state folder
// (locks/<dev>-<ino>), opened for the lock; false with error set.
bool OpenLockFile(dev_t dev, ino_t ino, const std::string& what, HostFd& fd, dev_t& lock_dev, ino_t& lock_ino,
                  std::string& error) {
  std::string locks;
  if (!StateFolder(kLocksName, locks, error)) {
    error = "cannot lock " + what + ": " + error;
    return false;
  }
  const std::string path = DriveLockFile(locks, dev, ino);
  fd = HostFd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    error = "cannot lock " + what + ": " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    error = "cannot lock " + what + ": " + path + " is not a lock file of yours";
    return false;
  }
  lock_dev = st.st_dev;
  lock_ino = st.st_ino;
  return true;
}

}  // namespace

pid_t LockHolder(dev_t dev, ino_t ino) {
  char key[64];
  std::snprintf(key, sizeof key, "%02x:%02x:%llu", major(dev), minor(dev), static_cast<unsigned long long>(ino));
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF"; a waiter's line has "->" after the number.
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.size() < 6 || w[1] == "->" || w[1] != "FLOCK") continue;
    if (w[5] == key) return static_cast<pid_t>(std::atol(w[4].c_str()));
  }
  return 0;
}

bool FoldersToLock(const std::map<char, std::string>& drives, std::vector<FolderToLock>& out, std::string& error) {
  out.clear();
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const auto& [letter, dir] : drives) {
    HostFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
      error = "cannot open drive " + std::string(1, letter) + ": " + dir + ": " + std::strerror(errno);
      out.clear();
      return false;
    }
    if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
    out.push_back(FolderToLock{letter, dir, std::move(fd), st.st_dev, st.st_ino});
  }
  std::sort(out.begin(), out.end(), [](const FolderToLock& a, const FolderToLock& b) {
    return std::tie(a.dev, a.ino) < std::tie(b.dev, b.ino);
  });
  return true;
}

namespace {

// Takes the exclusive lock of the file open as fd (identity dev, ino: a drive's lock file, or the
// log folder itself; named what in the messages), waiting as TreeLock::Lock says; told is set
// once the wait was said.
TreeLock::Result LockFolder(int fd, dev_t dev, ino_t ino, const std::string& what, bool wait, const std::string& who,
                            bool& told, std::string& error) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      error = "cannot lock " + what + ": " + std::strerror(errno);
      return TreeLock::Failed;
    }
    pid_t holder = LockHolder(dev, ino);
    // Given up between the two looks: taken at once.
    if (holder == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (!wait) {
      error = what + " is held by " + HolderText(holder);
      return TreeLock::Held;
    }
    if (!told) {
      told = true;
      std::fprintf(stderr, "%s: %s is held by %s; waiting for it to end\n", who.c_str(), what.c_str(),
                   HolderText(holder).c_str());
      std::fflush(stderr);
    }
    if (::flock(fd, LOCK_EX) == 0) break;
    if (errno != EINTR) {
      error = "cannot lock " + what + ": " + std::strerror(errno);
      return TreeLock::Failed;
    }
  }
  return TreeLock::Locked;
}

}  // namespace

TreeLock::Result TreeLock::LockLogFolder(const std::string& dir, bool wait, bool make, const std::string& who,
                                         std::string& error) {
  log_ = HostFd();
  const std::string what = "the log folder " + dir;
  bool told = false;
  // The folder may go while it is waited for (an installation that made it and ran nothing
  // removes it): the lock of a folder no longer named dir locks nothing, and is taken again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    HostFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() && errno == ENOENT && make && ::mkdir(dir.c_str(), 0700) == 0 && ::chmod(dir.c_str(), 0700) == 0)
      fd = HostFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
      error = "cannot open the log folder " + dir + ": " + std::strerror(errno);
      return Failed;
    }
    Result got = LockFolder(fd.get(), st.st_dev, st.st_ino, what, wait, who, told, error);
    if (got != Locked) return got;
    struct stat now;
    const bool named = ::stat(dir.c_str(), &now) == 0;
    if (named && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      log_ = std::move(fd);
      return Locked;
    }
    if (!named && !make) {
      error = "cannot open the log folder " + dir + ": it was removed";
      return Failed;
    }
  }
  error = "cannot lock " + what + ": it is removed and made again over and over";
  return Failed;
}

TreeLock::Result TreeLock::Lock(const std::map<char, std::string>& drives, bool wait, const std::string& who,
                                std::string& error) {
  held_.clear();
  std::vector<FolderToLock> folders;
  if (!FoldersToLock(drives, folders, error)) return Failed;
  bool told = false;
  for (FolderToLock& f : folders) {
    std::string drive = "drive " + std::string(1, f.letter) + ": (" + f.dir + ")";
    HostFd lock;
    dev_t lock_dev = 0;
    ino_t lock_ino = 0;
    if (!OpenLockFile(f.dev, f.ino, drive, lock, lock_dev, lock_ino, error)) {
      held_.clear();
      return Failed;
    }
    Result got = LockFolder(lock.get(), lock_dev, lock_ino, drive, wait, who, told, error);
    if (got != Locked) {
      held_.clear();
      return got;
    }
    held_.push_back(std::move(lock));
  }
  return Locked;
}

std::string DriveLockFile(const std::string& locks, dev_t dev, ino_t ino) {
  return locks + "/" + std::to_string(static_cast<unsigned long long>(dev)) + "-" +
         std::to_string(static_cast<unsigned long long>(ino));
}

}  // namespace kvhost
