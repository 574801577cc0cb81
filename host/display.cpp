/*
 * Tests a display by connecting a stream socket to it and closing it at once, without speaking its
 * protocol. Wayland is tried first; when that fails, a non-empty DISPLAY decides, and only an X11
 * display on this machine is probed.
 */
#include "host/display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace kvhost {

namespace {

// Connects to a Unix socket, in the file system or (path beginning with '@') the abstract
// namespace; "" when it takes the connection, else why not.
std::string Connect(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // A name that would fill sun_path is refused too, which keeps a byte for the closing zero.
  if (path.size() >= sizeof a.sun_path) return "its socket's name is too long";
  std::memcpy(a.sun_path, path.data(), path.size());
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  // An abstract name is counted by its length, not ended by a zero, so len stops at its last
  // character: trailing zeros would name another socket.
  if (path[0] == '@') a.sun_path[0] = '\0';
  else len = sizeof a;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), len);
  // Taken before close, which may change errno.
  std::string why = rc == 0 ? "" : std::strerror(errno);
  ::close(fd);
  return why;
}

}  // namespace

bool DisplayReachable(std::string& why) {
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  const char* x = std::getenv("DISPLAY");
  if (wl != nullptr && *wl != '\0') {
    std::string path = wl;
    if (path[0] != '/') {
      const char* run = std::getenv("XDG_RUNTIME_DIR");
      path = std::string(run ? run : "") + "/" + path;
    }
    std::string e = Connect(path);
    if (e.empty()) return true;
    // GTK takes X11 when Wayland is not there.
    if (x == nullptr || *x == '\0') {
      why = "the Wayland display WAYLAND_DISPLAY=" + std::string(wl) + " cannot be reached (" + path + ": " + e + ")";
      return false;
    }
  }
  if (x == nullptr || *x == '\0') {
    why = "there is no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
  std::string d = x;
  std::size_t colon = d.rfind(':');
  std::string host = colon == std::string::npos ? d : d.substr(0, colon);
  if (colon == std::string::npos || (!host.empty() && host != "unix")) return true;  // another machine's
  // For ":0.1" the colon is at 0 and the dot at 2, so one character, "0", is taken; with no dot,
  // substr stops at the end.
  std::string number = d.substr(colon + 1, d.find('.', colon) - colon - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    why = "DISPLAY=" + d + " names no display";
    return false;
  }
  std::string sock = "/tmp/.X11-unix/X" + number;
  std::string e = Connect(sock);
  // Either socket is enough; when both fail, why tells the file socket's error.
  if (e.empty() || Connect("@" + sock).empty()) return true;
  why = "the display DISPLAY=" + d + " cannot be reached (" + sock + ": " + e + ")";
  return false;
}

}  // namespace kvhost
