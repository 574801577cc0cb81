/*
 * Takes an exclusive flock on each distinct drive folder, in the map's letter order, and keeps the
 * open descriptors in held_; closing them gives the locks back. Each folder is first tried without
 * blocking, so that on a conflict LockHolder can look up the process in /proc/locks before the
 * call refuses or waits. A result other than Locked leaves held_ empty: the caller has all the
 * folders or none.
 */
#include "host/treelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace kvhost {

namespace {

std::string HolderText(pid_t pid) {
  return pid > 0 ? "another installation (pid " + std::to_string(pid) + ")" : "another installation";
}

}  // namespace

pid_t LockHolder(dev_t dev, ino_t ino) {
  char key[64];
  // The kernel lists the device in hex and the inode in decimal: major 8, minor 1, inode 1234
  // gives "08:01:1234".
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

TreeLock::Result TreeLock::Lock(const std::map<char, std::string>& drives, bool wait, const std::string& who,
                                std::string& error) {
  // Locks of an earlier call go first, so between two calls another process can take them.
  held_.clear();
  std::set<std::pair<dev_t, ino_t>> taken;
  bool told = false;
  for (const auto& [letter, dir] : drives) {
    HostFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
      error = "cannot open drive " + std::string(1, letter) + ": " + dir + ": " + std::strerror(errno);
      held_.clear();
      return Failed;
    }
    // A flock belongs to the open file description: a second descriptor on the same folder would
    // wait for the first one in held_.
    if (!taken.insert({st.st_dev, st.st_ino}).second) continue;
    std::string drive = "drive " + std::string(1, letter) + ": (" + dir + ")";
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        error = "cannot lock " + drive + ": " + std::strerror(errno);
        held_.clear();
        return Failed;
      }
      pid_t holder = LockHolder(st.st_dev, st.st_ino);
      // Given up between the two looks: taken at once.
      if (holder == 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
      if (!wait) {
        error = drive + " is held by " + HolderText(holder);
        held_.clear();
        return Held;
      }
      if (!told) {
        told = true;
        std::fprintf(stderr, "%s: %s is held by %s; waiting for it to end\n", who.c_str(), drive.c_str(),
                     HolderText(holder).c_str());
        std::fflush(stderr);
      }
      // A signal ends this wait with EINTR; the loop then tries again, and told keeps the notice
      // from repeating.
      if (::flock(fd.get(), LOCK_EX) == 0) break;
      if (errno != EINTR) {
        error = "cannot lock " + drive + ": " + std::strerror(errno);
        held_.clear();
        return Failed;
      }
    }
    held_.push_back(std::move(fd));
  }
  return Locked;
}

}  // namespace kvhost
