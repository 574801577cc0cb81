// Everything a write could change in a host tree, per path below its root: kind and mode, inode,
// link count, size, both time stamps, and the bytes (or a link's target). Two states of a tree
// are equal only when nothing in it was written, replaced, renamed, linked or had its mode
// changed: what the installation's private view promises the drives.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

namespace kvtest {

inline std::map<std::string, std::string> TreeState(const std::string& root) {
  std::map<std::string, std::string> state;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = e.path();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    std::string entry = std::to_string(st.st_mode) + " ino " + std::to_string(st.st_ino) + " links " +
                        std::to_string(st.st_nlink) + " size " + std::to_string(st.st_size) + " mtime " +
                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " ctime " +
                        std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) + " ";
    if (S_ISREG(st.st_mode)) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      char buf[65536];
      for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) entry.append(buf, static_cast<std::size_t>(n));
      if (fd >= 0) ::close(fd);
    } else if (S_ISLNK(st.st_mode)) {
      entry += "-> " + std::filesystem::read_symlink(path).string();
    }
    state[path.substr(root.size())] = entry;
  }
  return state;
}

}  // namespace kvtest
