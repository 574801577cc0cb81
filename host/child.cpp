#include "host/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace kvhost {

namespace {

bool Executable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

volatile sig_atomic_t g_forward_pid = 0;

void Forward(int sig) {
  if (g_forward_pid > 0) ::kill(static_cast<pid_t>(g_forward_pid), sig);
}

}  // namespace

std::string ProgramDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = '\0';
  std::string path(buf);
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string FindProgram(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return Executable(name) ? name : "";
  // Installed, the exits live in ../libexec/kvhost; in the build tree they stand beside kvhost.
  for (const std::string& dir : {ProgramDir() + "/../libexec/kvhost", ProgramDir()}) {
    std::string candidate = dir + "/" + name;
    if (Executable(candidate)) return candidate;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    start = colon == std::string::npos ? dirs.size() + 1 : colon + 1;
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (Executable(candidate)) return candidate;
  }
  return "";
}

pid_t StartChild(const std::vector<std::string>& argv, const ChildOptions& options, std::string& error) {
  if (argv.empty()) {
    error = "no program given";
    return -1;
  }
  std::string program = FindProgram(argv[0]);
  if (program.empty()) {
    error = "cannot start " + argv[0] + ": no such program beside kvhost or on PATH";
    return -1;
  }

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool drop = false;
    for (const auto& name : options.env_unset) drop |= entry.rfind(name + "=", 0) == 0;
    for (const auto& set : options.env_set) {
      std::string name = set.substr(0, set.find('='));
      drop |= entry.rfind(name + "=", 0) == 0;
    }
    if (!drop) env.push_back(entry);
  }
  for (const auto& set : options.env_set) env.push_back(set);

  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.cwd.c_str());
  // dup2 onto itself clears FD_CLOEXEC in the child only.
  for (int fd : options.inherit_fds) posix_spawn_file_actions_adddup2(&fa, fd, fd);
  // The exit gets the default dispositions back, whatever this process ignores.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    error = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

int WaitChild(pid_t pid, int fd, const std::function<void()>& on_ready) {
  struct sigaction ign {}, fwd {}, old_int {}, old_quit {}, old_term {}, old_hup {};
  ign.sa_handler = SIG_IGN;
  fwd.sa_handler = Forward;
  sigemptyset(&ign.sa_mask);
  sigemptyset(&fwd.sa_mask);
  g_forward_pid = pid;
  ::sigaction(SIGINT, &ign, &old_int);
  ::sigaction(SIGQUIT, &ign, &old_quit);
  ::sigaction(SIGTERM, &fwd, &old_term);
  ::sigaction(SIGHUP, &fwd, &old_hup);

  // A pidfd tells when the exit ends without a timer; where the kernel has none, poll slowly.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  int status = 0;
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) {
      status = 0;
      break;
    }
    struct pollfd fds[2];
    int nfds = 0;
    if (fd >= 0) fds[nfds++] = {fd, POLLIN, 0};
    if (pidfd >= 0) fds[nfds++] = {pidfd, POLLIN, 0};
    int r = ::poll(fds, static_cast<nfds_t>(nfds), pidfd >= 0 ? -1 : 50);
    if (r > 0 && fd >= 0 && (fds[0].revents & POLLIN)) on_ready();
  }
  if (pidfd >= 0) ::close(pidfd);
  g_forward_pid = 0;
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  ::sigaction(SIGTERM, &old_term, nullptr);
  ::sigaction(SIGHUP, &old_hup, nullptr);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace kvhost
