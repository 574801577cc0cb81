// Window endpoints: a datagram socket for each window that other processes may post to, and
// the posting itself.
#include "os2/pm/endpoint.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os2/dos/session.h"
#include "os2/pm/handles.h"

namespace os2::pm {

namespace {

// Socket paths of live endpoints, kept in fixed storage so that a signal handler can remove
// them without allocating. Each slot remembers the process that made it: a forked child that
// inherited the table must not remove its parent's files.
constexpr int kSlots = 64;
constexpr std::size_t kDatagramSize = 12;  // message, mp1, mp2: 32 bits each, little-endian
struct Slot {
  volatile sig_atomic_t used = 0;
  pid_t pid = 0;
  char path[sizeof(sockaddr_un::sun_path)] = {};
};
Slot gSlots[kSlots];

void RemoveAtExit() { RemoveAllEndpointsNow(); }

int TakeSlot(const std::string& path) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(RemoveAtExit);
  }
  for (int i = 0; i < kSlots; ++i) {
    if (gSlots[i].used) continue;
    std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
    gSlots[i].pid = os2::ProcessId();
    gSlots[i].used = 1;
    return i;
  }
  return -1;  // more than kSlots endpoints: the destructor still removes the file
}

void PutLE32(unsigned char* p, ULONG v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

ULONG GetLE32(const unsigned char* p) {
  return static_cast<ULONG>(p[0]) | static_cast<ULONG>(p[1]) << 8 | static_cast<ULONG>(p[2]) << 16 |
         static_cast<ULONG>(p[3]) << 24;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr, std::string& error) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    error = "endpoint path too long for a socket: " + path;
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string SocketName(HWND hwnd) { return "hwnd-" + std::to_string(hwnd); }

}  // namespace

bool EndpointPath(HWND hwnd, std::string& path, std::string& error) {
  std::string dir;
  if (!os2::FindSessionDir(dir, error)) return false;
  path = dir + "/" + SocketName(hwnd);
  return true;
}

std::unique_ptr<Endpoint> Endpoint::Create(std::string& error) {
  HWND hwnd = AllocateHandle();
  if (hwnd == 0) {
    error = "no window handle left in this process";
    return nullptr;
  }
  std::unique_ptr<Endpoint> ep(new Endpoint(hwnd, true));
  if (!ep->Open(error)) return nullptr;  // the destructor gives the handle back
  return ep;
}

std::unique_ptr<Endpoint> Endpoint::Bind(HWND hwnd, std::string& error) {
  std::unique_ptr<Endpoint> ep(new Endpoint(hwnd, false));
  if (!ep->Open(error)) return nullptr;
  return ep;
}

bool Endpoint::Open(std::string& error) {
  // The share of the session folder keeps it (and this socket) from a sweep for as long as
  // the endpoint lives.
  std::string dir;
  if (!os2::HoldSessionDir(dir, error)) return false;
  pid_ = os2::ProcessId();
  held_dir_ = dir;
  path_ = dir + "/" + SocketName(hwnd_);
  sockaddr_un addr;
  if (!MakeAddress(path_, addr, error)) return false;
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error = std::string("cannot make a socket: ") + std::strerror(errno);
    return false;
  }
  int on = 1;
  if (::setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    error = std::string("cannot ask for sender credentials: ") + std::strerror(errno);
    return false;
  }
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // The name carries this process's id, so a file under it was left by a process that had
    // this id before and is gone: replace it, if it is a socket.
    struct stat st;
    if (errno != EADDRINUSE || ::lstat(path_.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        ::unlink(path_.c_str()) != 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      error = "cannot bind " + path_ + ": " + std::strerror(errno);
      path_.clear();
      return false;
    }
  }
  ::chmod(path_.c_str(), 0600);
  bound_ = true;
  slot_ = TakeSlot(path_);
  return true;
}

Endpoint::~Endpoint() {
  if (pid_ == os2::ProcessId()) {
    if (bound_) ::unlink(path_.c_str());
    if (slot_ >= 0) gSlots[slot_].used = 0;
    if (!held_dir_.empty()) os2::ReleaseSessionDir(held_dir_);
  }
  if (fd_ >= 0) ::close(fd_);
  if (ownsHandle_) ReleaseHandle(hwnd_);
}

bool Endpoint::Receive(PostedMessage& msg) {
  for (;;) {
    unsigned char data[kDatagramSize + 1];  // a longer datagram shows as one byte more
    iovec iov{data, sizeof data};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred))];
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd_, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;  // EAGAIN: nothing waits
    }
    bool fromUser = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
          c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        fromUser = cred.uid == ::getuid();
      }
    }
    if (!fromUser || n != static_cast<ssize_t>(kDatagramSize) || (mh.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) continue;
    msg.msg = GetLE32(data);
    msg.mp1 = GetLE32(data + 4);
    msg.mp2 = GetLE32(data + 8);
    return true;
  }
}

bool SendToEndpoint(HWND hwnd, const PostedMessage& msg) {
  std::string path, error;
  sockaddr_un addr;
  if (!EndpointPath(hwnd, path, error) || !MakeAddress(path, addr, error)) return false;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  unsigned char data[kDatagramSize];
  PutLE32(data, msg.msg);
  PutLE32(data + 4, msg.mp1);
  PutLE32(data + 8, msg.mp2);
  ssize_t n;
  do {
    n = ::sendto(fd, data, sizeof data, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                 sizeof addr);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(sizeof data);
}

void RemoveEndpointsOf(pid_t pid) {
  // A handle carries the id of the process that made it above its low ten bits (handles.h).
  constexpr int kHandleProcessShift = 10;
  std::string dir, error;
  if (pid <= 0 || !os2::FindSessionDir(dir, error)) return;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const std::string prefix = SocketName(0).substr(0, 5);  // "hwnd-"
  while (struct dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    char* end = nullptr;
    errno = 0;
    unsigned long handle = std::strtoul(e->d_name + prefix.size(), &end, 10);
    if (errno != 0 || end == e->d_name + prefix.size() || *end != '\0') continue;
    if ((handle >> kHandleProcessShift) != static_cast<unsigned long>(pid)) continue;
    // A socket some process has bound again under that name is its window now.
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode) &&
        !os2::SocketAnswers(::dirfd(d), e->d_name))
      ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

void RemoveAllEndpointsNow() {
  pid_t self = os2::ProcessId();
  for (Slot& s : gSlots) {
    if (s.used && s.pid == self) {
      ::unlink(s.path);
      s.used = 0;
    }
  }
}

}  // namespace os2::pm
