#include "host/mount_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "record/apply_file.h"

extern char** environ;

namespace kvhost {

namespace {

// How long a tool may take to end once its mount is gone (everything written through it is
// then on the image or the server).
constexpr int kEndSeconds = 300;

// The device of the FUSE mount on folder ("major:minor", as the mount tables write it), "" when
// folder is no mount point.
std::string MountDevice(const std::string& folder) {
  struct stat st;
  if (!IsMountPoint(folder) || ::stat(folder.c_str(), &st) != 0) return "";
  return std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
}

// Whether the FUSE mount of device (once on a folder of this process's, unmounted here since)
// is still mounted in another mount namespace: a copy a process took of this one while the
// drive was mounted (ip netns exec, unshare -m). Its tool then serves that copy and never ends
// by itself.
bool MountedElsewhere(const std::string& device) {
  std::vector<std::string> pids;
  (void)FolderNames("/proc", pids);
  std::set<std::string> namespaces;
  for (const std::string& p : pids) {
    if (p.empty() || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::string ns;
    // One look at each mount namespace.
    if (!ReadLink("/proc/" + p + "/ns/mnt", ns) || !namespaces.insert(ns).second) continue;
    std::ifstream in("/proc/" + p + "/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string id, parent, devno;
      f >> id >> parent >> devno;
      if (devno != device) continue;
      std::size_t dash = line.find(" - ");
      if (dash != std::string::npos && line.compare(dash + 3, 4, "fuse") == 0) return true;
    }
  }
  return false;
}

// Whether the tool (pid) has ended: reaped when it is this process's child, else seen through
// its pidfd, or by its pid when there is none.
bool ToolGone(pid_t pid, int pidfd, bool child) {
  if (child) {
    int status = 0;
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    return got == pid || (got < 0 && errno == ECHILD);
  }
  if (pidfd >= 0) {
    struct pollfd p = {pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Waits up to kEndSeconds for the tool of the mount of device, unmounted from folder, to end
// (none to wait for when pid is none); a tool that after two seconds still serves a copy of the
// mount in another mount namespace is told to end. Whether it ended.
bool AwaitToolEnd(const std::string& folder, const std::string& device, pid_t pid, int pidfd, bool child) {
  bool ended = pid <= 0;
  bool asked = false;
  const auto start = std::chrono::steady_clock::now(), until = start + std::chrono::seconds(kEndSeconds);
  while (!ended && std::chrono::steady_clock::now() < until) {
    if ((ended = ToolGone(pid, pidfd, child))) break;
    if (!asked && !device.empty() && std::chrono::steady_clock::now() - start > std::chrono::seconds(2) &&
        MountedElsewhere(device)) {
      asked = true;
      std::fprintf(stderr, "kvhost: %s is unmounted here but mounted still in another mount namespace; its tool "
                   "(pid %d) is ended\n", folder.c_str(), static_cast<int>(pid));
      if (pidfd < 0 || ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) != 0) ::kill(pid, SIGTERM);
    }
    if (pidfd >= 0) {
      struct pollfd p = {pidfd, POLLIN, 0};
      (void)::poll(&p, 1, 250);
    } else {
      struct timespec step = {0, 50 * 1000 * 1000};
      ::nanosleep(&step, nullptr);
    }
  }
  return ended;
}

// Starts argv with its three standard streams on pipes: the tool's pid, with this side's ends
// in ours ({its input, its output, its errors}); -1 when it cannot be started (why says so when
// the tool could not be).
pid_t SpawnPiped(const std::vector<std::string>& argv, int ours[3], std::string& why) {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    why = argv[0] + ": cannot make its pipes: " + std::strerror(errno);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
    return -1;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // A tool gets its arguments and its three streams, nothing else of this process's: guestmount
  // stays as a daemon, and would hold what it was given (a caller's pipe, a log) for as long.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  std::vector<char*> args = ArgvOf(argv);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  for (int fd : {in[0], out[1], err[1]}) ::close(fd);
  if (rc != 0) {
    for (int fd : {in[1], out[0], err[0]}) ::close(fd);
    why = argv[0] + ": " + std::strerror(rc);
    return -1;
  }
  ours[0] = in[1];
  ours[1] = out[0];
  ours[2] = err[0];
  return pid;
}

// Gathers what tool pid writes to out and err until both end. Its input in (-1 when closed
// already) is closed and the tool ended (SIGTERM) once answered(output) holds or seconds passed.
void Gather(pid_t pid, int in, int out, int err, bool (*answered)(const std::string&), int seconds, ToolEnd& end) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  struct pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  for (int open = 2; open > 0;) {
    if (in >= 0 && (answered(end.out) || std::chrono::steady_clock::now() > until)) {
      ::close(in);
      in = -1;
      ::kill(pid, SIGTERM);
    }
    int ready = ::poll(fds, 2, in >= 0 ? 1000 : -1);
    if (ready < 0 && errno != EINTR) {
      // Nothing more can be read: the tool is ended rather than waited for without its output.
      ::kill(pid, SIGTERM);
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        (k == 0 ? end.out : end.err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open;
      }
    }
  }
  for (const struct pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  if (in >= 0) ::close(in);
}

}  // namespace

ToolEnd RunTool(const std::vector<std::string>& argv, const std::string& input,
                bool (*answered)(const std::string&), int seconds) {
  ToolEnd end;
  int fds[3];
  pid_t pid = SpawnPiped(argv, fds, end.err);
  if (pid < 0) return end;
  (void)!::write(fds[0], input.data(), input.size());
  if (!answered) {
    ::close(fds[0]);
    fds[0] = -1;
  }
  Gather(pid, fds[0], fds[1], fds[2], answered, seconds, end);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return end;
}

std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  std::size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

int PidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool ServesMount(pid_t pid, const std::string& folder) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0'))
    if (arg == folder) return true;
  return false;
}

// Ends the mount on folder and waits for the tool (pid) that served it: guestunmount, or
// fusermount -u, whose return comes before the tool has written everything it holds. A tool
// still serving a copy of the mount in another mount namespace once the mount is gone here is
// asked to end (SIGTERM ends its loop, and it writes what it holds and ends as after an
// unmount): nothing of the installation goes through that copy, and nothing more may.
bool EndMount(DriveSource::Kind kind, const std::string& folder, pid_t pid, int pidfd, bool child,
              std::string& error) {
  const std::string device = MountDevice(folder);
  if (!device.empty()) {
    ToolEnd end = kind == DriveSource::Image ? RunTool({"guestunmount", "--", folder})
                                             : RunTool({"fusermount3", "-u", "--", folder});
    if (end.status != 0 && IsMountPoint(folder)) {
      error = "cannot unmount " + folder + ": " + LastLine(end.err.empty() ? end.out : end.err);
      return false;
    }
  }
  if (!AwaitToolEnd(folder, device, pid, pidfd, child)) {
    error = "the mount of " + folder + " is gone, but its tool (pid " + std::to_string(pid) +
            ") has not ended: what was written may not have reached the drive yet";
    return false;
  }
  (void)::rmdir(folder.c_str());
  return true;
}

}  // namespace kvhost
