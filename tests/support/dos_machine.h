// Test support for os2/dos: a private machine for each test, so that parallel test processes
// never meet (a fresh OS2_ROOT with drive C, and a session of its own), and host files read
// and written byte for byte.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace os2test {

// The bytes of a host file ("" when it cannot be read).
inline std::string ReadHostFile(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// Makes path a new file of these bytes and this mode.
inline void WriteHostFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << path;
  ::close(fd);
  ::chmod(path.c_str(), mode);
}

inline mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The names in a host folder, sorted.
inline std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Makes path a socket file that nobody reads any more: what a killed process leaves of a
// window endpoint.
inline void DeadSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
  ::close(fd);
}

// A child process that runs take (which takes what the test wants held: a lock, a share),
// says so through a pipe and keeps it until it is killed, as a process that stopped would (or
// until a minute has passed: a hang guard, should the test die first). Its pid once take
// returned true, -1 when it returned false.
inline pid_t HoldInChild(const std::function<bool()>& take) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::alarm(60);
    char ok = take() ? 1 : 0;
    if (::write(ready[1], &ok, 1) != 1 || !ok) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 0;
  bool told = ::read(ready[0], &ok, 1) == 1 && ok;
  ::close(ready[0]);
  if (told) return pid;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// Takes the guard of the shared-memory object at path (the lock on its first byte that every
// step on the object takes for a moment) and keeps it, the descriptor left open: what a process
// that stopped inside such a step holds. False when it cannot.
inline bool TakeObjectGuard(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Kills a child of the test and reaps it.
inline void KillChild(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Sets the environment variable name to value, or removes it when value is null (the tables
// of cases say "null: unset").
inline void SetEnv(const char* name, const char* value) {
  if (value == nullptr) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
}

// Saves OS2_ROOT, OS2_SESSION, OS2_BOOTDRIVE, OS2_TRACE and OS2_RUNTIME_DIR, gives the test a
// fresh root and session with the other three unset, and puts everything back afterwards
// (the current directory too).
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    char tmpl[] = "/tmp/os2dos-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    std::filesystem::create_directory(root_ + "/c");
    session_ = "dostest-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    Save("OS2_ROOT");
    Save("OS2_SESSION");
    Save("OS2_BOOTDRIVE");
    Save("OS2_TRACE");
    Save("OS2_RUNTIME_DIR");
    ::setenv("OS2_ROOT", root_.c_str(), 1);
    ::setenv("OS2_SESSION", session_.c_str(), 1);
    ::unsetenv("OS2_BOOTDRIVE");
    ::unsetenv("OS2_TRACE");
    ::unsetenv("OS2_RUNTIME_DIR");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
  }

  void TearDown() override {
    ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    std::error_code ec;
    // Read-only folders would stop the removal of what they hold (for a user that is not root).
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(root_, ec);
    for (auto& [name, value] : saved_) SetEnv(name.c_str(), value.first ? value.second.c_str() : nullptr);
  }

  // Host path of a file of drive C ("" for the drive's folder).
  std::string C(const std::string& rel = "") const { return rel.empty() ? root_ + "/c" : root_ + "/c/" + rel; }

  std::string root_;
  std::string session_;

 private:
  void Save(const char* name) {
    const char* v = std::getenv(name);
    saved_.push_back({name, {v != nullptr, v != nullptr ? v : ""}});
  }

  std::string cwd_;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

}  // namespace os2test
