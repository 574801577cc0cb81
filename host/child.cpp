// Starting exits and waiting for them: fork and exec rather than posix_spawn, because the
// exit has to ask for its parent-death signal itself, between fork and exec.
#include "host/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "os2/pm/endpoint.h"

extern char** environ;

namespace kvhost {

namespace {

bool Executable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// The signals whose dispositions the host changes while it waits; the exit gets their
// defaults back (and those of SIGPIPE and SIGXFSZ, which a host may ignore).
constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kDefaulted[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// How long an exit that the host ends has to end by SIGTERM (a dialog restores the terminal)
// before it gets SIGKILL.
constexpr auto kEndGrace = std::chrono::seconds(2);

// Set by the handlers while the host waits for an exit.
volatile sig_atomic_t g_first = 0;       // the first handled signal that came
volatile sig_atomic_t g_interrupts = 0;  // the SIGINTs that came
volatile sig_atomic_t g_end = 0;         // the signal that asks the host to end

int g_host_end = 0;  // g_end of a wait that ended so, kept for the rest of the host's life

// StartChild blocks the handled signals (and SIGQUIT) until WaitChild has its handlers in
// place: a Ctrl-C that comes as soon as the exit runs is then the wait's to note, not the
// default action's. The mask from before, which WaitChild puts back.
bool g_started = false;
sigset_t g_mask_before_start;

sigset_t BlockedWhileWaiting() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kHandled) sigaddset(&set, sig);
  sigaddset(&set, SIGQUIT);
  return set;
}

void OnSignal(int sig) {
  if (g_first == 0) g_first = sig;
  if (sig == SIGINT) {
    g_interrupts = g_interrupts + 1;
    if (g_interrupts < 2) return;  // the exit ends as after Cancel
  }
  if (g_end == 0) g_end = sig;
}

// The error that a child reports to its parent through the pipe before it ends, when it
// cannot become the program. Async-signal-safe.
[[noreturn]] void FailInChild(int pipe_fd, int err) {
  ssize_t ignored = ::write(pipe_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// Waits for pid to end up to a deadline: true with its wait status in status when it did.
bool WaitUntil(pid_t pid, int pidfd, std::chrono::steady_clock::time_point deadline, int& status) {
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) return true;
    if (w < 0 && errno != EINTR) {
      status = 0;
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (pidfd >= 0) {
      struct pollfd p = {pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      ::usleep(10000);
    }
  }
}

// Ends the child: SIGTERM first, so that a dialog can give the terminal back; SIGKILL after
// the grace. Its wait status.
int EndChild(pid_t pid, int pidfd) {
  ::kill(pid, SIGTERM);
  ::kill(pid, SIGCONT);  // a stopped process would keep the SIGTERM pending
  int status = 0;
  if (WaitUntil(pid, pidfd, std::chrono::steady_clock::now() + kEndGrace, status)) return status;
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return SIGKILL;  // the wait status of a process ended by SIGKILL
  }
  return status;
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

  if (g_host_end != 0) {
    error = "cannot start " + argv[0] + ": kvhost is ending (" + SignalText(g_host_end) + ")";
    return -1;
  }
  // The child reports through this pipe why it could not become the program; a successful
  // exec closes it empty.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = "cannot start " + argv[0] + ": " + std::strerror(errno);
    return -1;
  }
  const pid_t parent = ::getpid();
  const char* dir = options.cwd.empty() ? nullptr : options.cwd.c_str();
  const std::vector<int>& inherit = options.inherit_fds;
  sigset_t blocked = BlockedWhileWaiting(), before;
  ::sigprocmask(SIG_BLOCK, &blocked, &before);
  pid_t pid = ::fork();
  if (pid < 0) {
    error = "cannot start " + argv[0] + ": " + std::strerror(errno);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(report[0]);
    ::close(report[1]);
    return -1;
  }
  if (pid == 0) {
    // From here to exec only async-signal-safe calls: everything else was made beforehand.
    ::close(report[0]);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : kDefaulted) ::sigaction(sig, &dfl, nullptr);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    // The kernel ends the exit with its host. A host that died before this took effect is
    // seen by the parent id, which no longer is the host's.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) FailInChild(report[1], errno);
    if (::getppid() != parent) FailInChild(report[1], ESRCH);
    if (dir != nullptr && ::chdir(dir) != 0) FailInChild(report[1], errno);
    for (int fd : inherit) {
      if (::fcntl(fd, F_SETFD, 0) != 0) FailInChild(report[1], errno);  // this process's copy only
    }
    ::execve(program.c_str(), cargv.data(), cenv.data());
    FailInChild(report[1], errno);
  }
  ::close(report[1]);
  int err = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    error = "cannot start " + argv[0] + ": " + std::strerror(err);
    return -1;
  }
  g_started = true;
  g_mask_before_start = before;
  return pid;
}

ChildEnd WaitChild(pid_t pid, int fd, const std::function<void()>& on_ready) {
  g_first = 0;
  g_interrupts = 0;
  g_end = 0;
  // The handled signals are blocked but while ppoll waits, so that none is missed between a
  // look at the flags and the wait. StartChild blocked them already.
  sigset_t handled = BlockedWhileWaiting(), old_mask;
  if (g_started) {
    old_mask = g_mask_before_start;
    g_started = false;
  } else {
    ::sigprocmask(SIG_BLOCK, &handled, &old_mask);
  }
  sigset_t waiting = old_mask;
  for (int sig : kHandled) sigdelset(&waiting, sig);

  struct sigaction on {}, ign {}, old_actions[std::size(kHandled)], old_quit {};
  on.sa_handler = OnSignal;
  on.sa_mask = handled;
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  for (std::size_t i = 0; i < std::size(kHandled); ++i) ::sigaction(kHandled[i], &on, &old_actions[i]);
  ::sigaction(SIGQUIT, &ign, &old_quit);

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
    if (g_end != 0) {
      status = EndChild(pid, pidfd);
      break;
    }
    struct pollfd fds[2];
    int nfds = 0;
    if (fd >= 0) fds[nfds++] = {fd, POLLIN, 0};
    if (pidfd >= 0) fds[nfds++] = {pidfd, POLLIN, 0};
    const struct timespec slowly = {0, 50 * 1000 * 1000};
    int r = ::ppoll(fds, static_cast<nfds_t>(nfds), pidfd >= 0 ? nullptr : &slowly, &waiting);
    if (r > 0 && fd >= 0 && (fds[0].revents & POLLIN)) on_ready();
  }
  if (pidfd >= 0) ::close(pidfd);
  // What came in the last moments still reaches the handlers; then the old dispositions
  // are back.
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  for (std::size_t i = 0; i < std::size(kHandled); ++i) ::sigaction(kHandled[i], &old_actions[i], nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);

  // The socket files of the exit's windows, which it leaves when it is killed.
  os2::pm::RemoveEndpointsOf(pid);

  ChildEnd end;
  end.interrupt = g_first;
  end.end_signal = g_end;
  if (g_end != 0) g_host_end = g_end;
  if (WIFEXITED(status)) {
    end.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.status = 128 + WTERMSIG(status);
  } else {
    end.status = 1;
  }
  return end;
}

int HostEndSignal() { return g_host_end; }

std::string SignalText(int sig) {
  switch (sig) {
    case SIGINT: return "Ctrl-C (SIGINT)";
    case SIGHUP: return "the terminal hung up (SIGHUP)";
    default: return sigabbrev_np(sig) != nullptr ? std::string("SIG") + sigabbrev_np(sig) : "signal " + std::to_string(sig);
  }
}

}  // namespace kvhost
