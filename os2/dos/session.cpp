// Session name, the per-user runtime folder, and the shares that keep session folders alive.
#include "os2/dos/session.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "os2/dos/descriptor.h"
#include "os2/dos/hostio.h"
#include "os2/dos/trace.h"
#include "os2/dos/userdirs.h"

namespace os2 {

namespace {

constexpr std::size_t kSessionNameMax = 64;
// Read, write and search for the owner alone.
constexpr mode_t kPrivateFolderMode = S_IRWXU;

bool SessionChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Whether path is a folder of ours that nobody else may enter: a real folder (no symbolic
// link), owned by the effective user, without group or other permissions. Another user could
// otherwise plant the folder, or a link to a folder of theirs, and read or fake the window
// endpoints.
bool ExistingPrivateFolder(const std::string& path, std::string& error) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    error = "cannot use the folder " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = path + " is not a folder" + (S_ISLNK(st.st_mode) ? " (a symbolic link)" : "");
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = path + " belongs to another user";
    return false;
  }
  if ((st.st_mode & kGroupOtherPermissions) != 0) {
    error = path + " is open to other users (its mode must be 0700)";
    return false;
  }
  return true;
}

// The same, the folder created with 0700 when missing.
bool PrivateFolder(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    error = "cannot create the folder " + path + ": " + std::strerror(errno);
    return false;
  }
  return ExistingPrivateFolder(path, error);
}

// Whether neither OS2_RUNTIME_DIR nor an absolute XDG_RUNTIME_DIR names the runtime folder:
// it is then the shared temporary folder's /tmp/os2-<uid>, which anyone may take first.
bool DefaultRuntime() {
  const char* explicit_dir = std::getenv("OS2_RUNTIME_DIR");
  return (explicit_dir == nullptr || *explicit_dir == '\0') && XdgDir("XDG_RUNTIME_DIR", nullptr).empty();
}

// The runtime folder's path, as OS2_RUNTIME_DIR and XDG_RUNTIME_DIR say.
std::string RuntimeDir() {
  std::string runtime;
  const char* explicit_dir = std::getenv("OS2_RUNTIME_DIR");
  std::string xdg = XdgDir("XDG_RUNTIME_DIR", nullptr);
  if (explicit_dir != nullptr && *explicit_dir != '\0') {
    runtime = explicit_dir;
  } else if (!xdg.empty()) {
    runtime = xdg + "/os2";
  } else {
    runtime = "/tmp/os2-" + std::to_string(::geteuid());
  }
  while (runtime.size() > 1 && runtime.back() == '/') runtime.pop_back();
  return runtime;
}

// The session folder's path, the runtime folder and the session folder checked (and created
// when create says so). A default runtime folder that another user planted, or made open to
// others, is passed over for a private one of this process's own (UsePrivateRuntimeDir), which
// the processes it starts are given: a program started alone still gets its windows.
bool SessionFolder(bool create, std::string& dir, std::string& error) {
  std::string session;
  if (!SessionName(session, error)) return false;
  std::string runtime = RuntimeDir();
  auto check = create ? PrivateFolder : ExistingPrivateFolder;
  if (!check(runtime, error)) {
    struct stat st;
    const bool planted = ::lstat(runtime.c_str(), &st) == 0;
    std::string why;
    if (create && planted && DefaultRuntime() && UsePrivateRuntimeDir(why)) {
      if (TraceEnabled()) Trace("%s cannot be used (%s): a private runtime folder instead", runtime.c_str(), error.c_str());
      runtime = RuntimeDir();
      if (!check(runtime, error)) {
        error = "OS2_RUNTIME_DIR: " + error;
        return false;
      }
    } else {
      error = "OS2_RUNTIME_DIR: " + error;
      return false;
    }
  }
  std::string path = runtime + "/" + session;
  if (!check(path, error)) {
    error = "OS2_SESSION: " + error;
    return false;
  }
  dir = path;
  return true;
}

constexpr int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr const char* kSocketPrefix = "hwnd-";
// How long a share waits for a folder that another process is removing at that moment.
constexpr auto kHoldPatience = std::chrono::seconds(5);

// A folder of ours open as fd, 0700, nothing else: one a sweep may remove.
bool OursAndPrivate(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & kGroupOtherPermissions) == 0;
}

}  // namespace

bool SocketAnswers(int folder, const char* name) {
  // Reached through the folder's descriptor: the path fits a socket address however long the
  // folder's own path is.
  std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return true;  // cannot tell: taken for alive
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  OwnedFd probe(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!probe.valid()) return true;
  int rc;
  do {
    rc = ::connect(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 || errno != ECONNREFUSED;
}

namespace {

// Removes the folder name of parent (open as fd, which holds the folder exclusively) with the
// window sockets in it that no process has bound any more. A socket that answers is a window
// of a peer that binds its socket without holding the folder: it stays, and so does the
// folder, as a folder that holds anything else does.
void RemoveSessionFolder(int parent, const char* name, int fd) {
  ForEachEntry(fd, [&](const char* entry) {
    if (std::strncmp(entry, kSocketPrefix, std::strlen(kSocketPrefix)) != 0) return;
    struct stat st;
    if (::fstatat(fd, entry, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode) && !SocketAnswers(fd, entry))
      ::unlinkat(fd, entry, 0);
  });
  if (::unlinkat(parent, name, AT_REMOVEDIR) == 0 && TraceEnabled()) Trace("session folder %s removed", name);
}

// Takes folder name of parent exclusively, without waiting, when nobody holds it: the open
// descriptor, invalid when it is held, gone, or not a private folder of ours.
OwnedFd TakeDeadFolder(int parent, const char* name) {
  OwnedFd fd(::openat(parent, name, kOpenFolderFlags));
  if (!fd.valid() || !OursAndPrivate(fd.get())) return OwnedFd();
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return OwnedFd();
  // Removed and made again between the open and the lock: the new one is not ours to judge.
  if (!StillNamed(parent, name, fd.get())) return OwnedFd();
  return fd;
}

// Removes the dead session folders of the runtime folder open as runtime.
void SweepRuntime(int runtime) {
  ForEachEntry(runtime, [&](const char* name) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
    OwnedFd fd = TakeDeadFolder(runtime, name);
    if (fd.valid()) RemoveSessionFolder(runtime, name, fd.get());
  });
}

// A folder path split into its parent and last name, for the *at calls.
void Split(const std::string& path, std::string& parent, std::string& name) {
  std::size_t slash = path.rfind('/');
  parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Lets go of a share of path held as fd; when no other process holds the folder, removes it
// first (its sockets are stale then).
void LetGo(const std::string& path, OwnedFd fd) {
  // Asked with the share's own descriptor: the exclusive lock is had only when no other
  // process holds one (the share itself may be given up on the way, which is the aim anyway).
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  std::string parent, name;
  Split(path, parent, name);
  OwnedFd parent_fd(::open(parent.c_str(), kOpenFolderFlags));
  if (parent_fd.valid() && StillNamed(parent_fd.get(), name.c_str(), fd.get())) {
    RemoveSessionFolder(parent_fd.get(), name.c_str(), fd.get());
  }
}

// The shares of this process, by folder path. Kept in storage that outlives the static
// destructors, for the release at exit.
struct Share {
  std::string path;
  OwnedFd fd;
  int count = 0;
  pid_t holder = 0;  // a forked child inherits the entry, not the share
};
std::mutex g_shares_mutex;
std::vector<Share>& Shares() {
  static auto* shares = new std::vector<Share>;
  return *shares;
}

// The private runtime folder of this process, if it made one.
struct PrivateRuntime {
  std::string path;
  OwnedFd fd;
  pid_t holder = 0;
};
PrivateRuntime& Private() {
  static auto* p = new PrivateRuntime;
  return *p;
}

void LetGoOfAllAtExit() {
  std::vector<Share> mine;
  {
    std::lock_guard<std::mutex> lock(g_shares_mutex);
    for (Share& share : Shares()) {
      if (share.holder == ProcessId() && share.fd.valid()) mine.push_back(std::move(share));
    }
    Shares().clear();
  }
  for (Share& share : mine) LetGo(share.path, std::move(share.fd));
  PrivateRuntime& p = Private();
  if (p.holder == ProcessId() && p.fd.valid() && ::flock(p.fd.get(), LOCK_EX | LOCK_NB) == 0 &&
      StillNamed(AT_FDCWD, p.path.c_str(), p.fd.get())) {
    SweepRuntime(p.fd.get());
    ::rmdir(p.path.c_str());
  }
}

void LetGoAtExit() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(LetGoOfAllAtExit); });
}

// The prefix of private runtime folders of this user in the temporary folder.
std::string PrivatePrefix() { return "os2-" + std::to_string(::geteuid()) + "."; }

std::string TempFolder() {
  const char* t = std::getenv("TMPDIR");
  std::string dir = t != nullptr && *t != '\0' ? t : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

pid_t g_pid = 0;

void ForgetPid() { g_pid = ::getpid(); }

}  // namespace

pid_t ProcessId() {
  if (g_pid == 0) {
    static const bool registered = (::pthread_atfork(nullptr, nullptr, ForgetPid), true);
    (void)registered;
    g_pid = ::getpid();
  }
  return g_pid;
}

bool SessionName(std::string& name, std::string& error) {
  const char* v = std::getenv("OS2_SESSION");
  if (v == nullptr) {
    name = "default";
    return true;
  }
  std::size_t n = std::strlen(v);
  bool ok = n >= 1 && n <= kSessionNameMax && std::strcmp(v, ".") != 0 && std::strcmp(v, "..") != 0;
  for (std::size_t i = 0; ok && i < n; ++i) ok = SessionChar(v[i]);
  if (!ok) {
    error = "OS2_SESSION=" + TraceText(v) +
            " is not a valid session name: use 1 to 64 letters, digits, '.', '_' or '-' "
            "(not \".\" or \"..\")";
    return false;
  }
  name = v;
  return true;
}

std::string UniqueSessionName(const std::string& stem) { return stem + "-" + RandomHex(); }

bool SessionDir(std::string& dir, std::string& error) { return SessionFolder(true, dir, error); }

bool FindSessionDir(std::string& dir, std::string& error) { return SessionFolder(false, dir, error); }

bool HoldSessionDir(std::string& dir, std::string& error) {
  auto deadline = std::chrono::steady_clock::now() + kHoldPatience;
  for (;;) {
    if (!SessionDir(dir, error)) return false;
    // The endpoints that hold the share already: a folder removed under them (not by this
    // protocol) is taken up anew on their behalf too, so that their releases still add up.
    int holding = 0;
    {
      std::lock_guard<std::mutex> lock(g_shares_mutex);
      for (Share& share : Shares()) {
        if (share.path != dir || share.holder != ProcessId()) continue;
        if (StillNamed(AT_FDCWD, dir.c_str(), share.fd.get())) {
          ++share.count;
          return true;
        }
        holding = share.count;
      }
    }
    OwnedFd fd(::open(dir.c_str(), kOpenFolderFlags));
    // A last holder or a sweep removes the folder at this moment: make it again.
    bool taken = fd.valid() && ::flock(fd.get(), LOCK_SH | LOCK_NB) == 0 && StillNamed(AT_FDCWD, dir.c_str(), fd.get());
    if (taken) {
      LetGoAtExit();
      std::lock_guard<std::mutex> lock(g_shares_mutex);
      std::erase_if(Shares(), [&](const Share& s) { return s.path == dir; });
      Shares().push_back(Share{dir, std::move(fd), holding + 1, ProcessId()});
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error = "OS2_SESSION: the session folder " + dir + " kept being removed by other processes";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ReleaseSessionDir(const std::string& dir) {
  OwnedFd last;
  {
    std::lock_guard<std::mutex> lock(g_shares_mutex);
    auto& shares = Shares();
    for (auto it = shares.begin(); it != shares.end(); ++it) {
      if (it->path != dir || it->holder != ProcessId()) continue;
      if (--it->count > 0) return;
      last = std::move(it->fd);
      shares.erase(it);
      break;
    }
  }
  if (last.valid()) LetGo(dir, std::move(last));
}

void SweepDeadSessions() {
  std::string error;
  std::string runtime = RuntimeDir();
  if (!ExistingPrivateFolder(runtime, error)) return;
  OwnedFd fd(::open(runtime.c_str(), kOpenFolderFlags));
  if (fd.valid()) SweepRuntime(fd.get());
}

namespace {

// Removes the private runtime folders of hosts that are gone, with what their sessions left,
// from the temporary folder open as folder.
void SweepGone(int folder, const std::string& prefix) {
  ForEachEntry(folder, [&](const char* name) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return;
    OwnedFd dead = TakeDeadFolder(folder, name);
    if (!dead.valid()) return;
    SweepRuntime(dead.get());
    ::unlinkat(folder, name, AT_REMOVEDIR);
  });
}

}  // namespace

bool UsePrivateRuntimeDir(std::string& error, bool sweep_gone) {
  // The exits start in another working folder than this process: a relative folder would be
  // another one to them, and what they post would never arrive.
  auto absolute = [](const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::error_code ec;
    std::string here = std::filesystem::current_path(ec).string();
    return ec ? path : here + "/" + path;
  };
  // OS2_RUNTIME_DIR is taken whole; a relative XDG_RUNTIME_DIR is no runtime folder at all, as
  // the XDG rules have it.
  const char* v = std::getenv("OS2_RUNTIME_DIR");
  if (v != nullptr && *v != '\0') {
    if (*v != '/') ::setenv("OS2_RUNTIME_DIR", absolute(v).c_str(), 1);
    return true;
  }
  if (!XdgDir("XDG_RUNTIME_DIR", nullptr).empty()) return true;
  std::string temp = absolute(TempFolder());
  OwnedFd folder(::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) {
    error = "cannot make a private runtime folder in " + temp + ": " + std::strerror(errno);
    return false;
  }
  // First the private runtime folders of hosts that are gone.
  if (sweep_gone) SweepGone(folder.get(), PrivatePrefix());
  // A host doing the same may take a fresh folder before it is locked: make another.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = temp + "/" + PrivatePrefix() + "XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) {
      error = "cannot make a private runtime folder in " + temp + ": " + std::strerror(errno);
      return false;
    }
    OwnedFd fd(::open(path.c_str(), kOpenFolderFlags));
    if (!fd.valid() || ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 || !StillNamed(AT_FDCWD, path.c_str(), fd.get()) ||
        !OursAndPrivate(fd.get())) {
      continue;
    }
    LetGoAtExit();
    PrivateRuntime& p = Private();
    p.path = path;
    p.fd = std::move(fd);
    p.holder = ProcessId();
    ::setenv("OS2_RUNTIME_DIR", path.c_str(), 1);
    return true;
  }
  error = "cannot make a private runtime folder in " + temp + ": each one made was taken away at once";
  return false;
}

std::function<void()> GoneRuntimeSweep() {
  const PrivateRuntime& p = Private();
  if (p.holder != ProcessId() || !p.fd.valid()) return {};
  std::string folder = p.path.substr(0, p.path.rfind('/'));
  if (folder.empty()) folder = "/";
  return [folder, prefix = PrivatePrefix()] {
    OwnedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) SweepGone(fd.get(), prefix);
  };
}

}  // namespace os2
