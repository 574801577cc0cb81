// Starting exits and waiting for them: clone and exec rather than posix_spawn, because the exit
// has to ask for its parent-death signal itself, between the two.
#include "host/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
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

// What the child needs to become the program, made beforehand: between clone and exec it
// makes async-signal-safe calls only, and writes nothing of the host's memory but error.
struct Launch {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* dir = nullptr;  // null: the host's folder
  const int* inherit = nullptr;
  std::size_t inherit_count = 0;
  pid_t parent = 0;
  sigset_t mask;   // the host's signal mask before it blocked every signal
  int error = 0;   // why the child could not become the program
};

// The child's stack until it execs: a few frames of system call wrappers.
constexpr std::size_t kChildStack = 64 * 1024;

bool Defaulted(int sig) {
  for (int d : kDefaulted)
    if (d == sig) return true;
  return false;
}

// The child, from clone to exec. Sanitizers are kept out: the child runs on a stack that is
// neither the host's nor a thread's.
__attribute__((no_sanitize("address", "undefined"))) int BecomeTheProgram(void* arg) {
  Launch& l = *static_cast<Launch*>(arg);
  // Every signal the host catches gets its default disposition back before any is let in
  // (exec would do so too, but not before); those it ignores stay ignored, but for the ones
  // the exit gets with their defaults.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    bool handled = (now.sa_flags & SA_SIGINFO) != 0 ? now.sa_sigaction != nullptr
                                                     : now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
    if (handled || Defaulted(sig)) ::sigaction(sig, &dfl, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &l.mask, nullptr);
  // The kernel ends the exit with its host. A host that died before this took effect is seen
  // by the parent id, which no longer is the host's.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) return l.error = errno, 127;
  if (::getppid() != l.parent) return l.error = ESRCH, 127;
  if (l.dir != nullptr && ::chdir(l.dir) != 0) return l.error = errno, 127;
  for (std::size_t i = 0; i < l.inherit_count; ++i) {
    if (::fcntl(l.inherit[i], F_SETFD, 0) != 0) return l.error = errno, 127;  // this process's copy only
  }
  ::execve(l.program, l.argv, l.envp);
  l.error = errno;
  return 127;
}

// The wait status of a child whose end cannot be had (waitpid fails for another reason than a
// signal): taken for a failure, exit status 1, never for a success.
constexpr int kStatusUnknown = 1 << 8;

// Waits for pid to end up to a deadline: true with its wait status in status when it did.
bool WaitUntil(pid_t pid, int pidfd, std::chrono::steady_clock::time_point deadline, int& status) {
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) return true;
    if (w < 0 && errno != EINTR) {
      status = kStatusUnknown;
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
  // Asked once: every exit started and every data file looked for asks again, and the answer
  // stays the folder the program was started from (a program replaced meanwhile would read
  // as "... (deleted)").
  static const std::string dir = [] {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string(".");
    buf[n] = '\0';
    std::string path(buf);
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  }();
  return dir;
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
  // The child runs on a stack of its own in the host's memory until it becomes the program
  // (CLONE_VM | CLONE_VFORK, as posix_spawn does): nothing of the host is copied, and the host
  // waits meanwhile. Every signal is blocked until the child has the default dispositions back,
  // so that no handler of the host ever runs in the child, on the host's memory.
  Launch launch;
  launch.program = program.c_str();
  launch.argv = cargv.data();
  launch.envp = cenv.data();
  launch.dir = options.cwd.empty() ? nullptr : options.cwd.c_str();
  launch.inherit = options.inherit_fds.data();
  launch.inherit_count = options.inherit_fds.size();
  launch.parent = ::getpid();
  void* stack = ::mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) {
    error = "cannot start " + argv[0] + ": " + std::strerror(errno);
    return -1;
  }
  sigset_t all, before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  launch.mask = before;
  // The child shares this thread's errno until it becomes the program.
  const int saved_errno = errno;
  pid_t pid = ::clone(BecomeTheProgram, static_cast<char*>(stack) + kChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD,
                      &launch);
  const int clone_errno = errno;
  errno = saved_errno;
  ::munmap(stack, kChildStack);
  if (pid < 0) {
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    error = "cannot start " + argv[0] + ": " + std::strerror(clone_errno);
    return -1;
  }
  if (launch.error != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    error = "cannot start " + argv[0] + ": " + std::strerror(launch.error);
    return -1;
  }
  // Until WaitChild has its handlers in place, the handled signals stay blocked (the rest are
  // as before).
  sigset_t waiting = before;
  sigset_t blocked = BlockedWhileWaiting();
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&blocked, sig) == 1) sigaddset(&waiting, sig);
  ::sigprocmask(SIG_SETMASK, &waiting, nullptr);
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
      status = kStatusUnknown;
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
