// Session name and the per-user runtime folder.
#include "os2/dos/session.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os2/dos/hostio.h"
#include "os2/dos/trace.h"

namespace os2 {

namespace {

constexpr std::size_t kSessionNameMax = 64;
// Read, write and search for the owner alone.
constexpr mode_t kPrivateFolderMode = S_IRWXU;

bool SessionChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Makes sure that path is a folder of ours that nobody else may enter: created with 0700 when
// missing; an existing one must be a real folder (no symbolic link), owned by the effective
// user, without group or other permissions. Another user could otherwise plant the folder, or
// a link to a folder of theirs, and read or fake the window endpoints.
bool PrivateFolder(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    error = "cannot create the folder " + path + ": " + std::strerror(errno);
    return false;
  }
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

bool SessionDir(std::string& dir, std::string& error) {
  std::string session;
  if (!SessionName(session, error)) return false;
  std::string runtime;
  const char* explicit_dir = std::getenv("OS2_RUNTIME_DIR");
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (explicit_dir != nullptr && *explicit_dir != '\0') {
    runtime = explicit_dir;
  } else if (xdg != nullptr && *xdg != '\0') {
    runtime = std::string(xdg) + "/os2";
  } else {
    runtime = "/tmp/os2-" + std::to_string(::geteuid());
  }
  while (runtime.size() > 1 && runtime.back() == '/') runtime.pop_back();
  if (!PrivateFolder(runtime, error)) {
    error = "OS2_RUNTIME_DIR: " + error;
    return false;
  }
  std::string path = runtime + "/" + session;
  if (!PrivateFolder(path, error)) {
    error = "OS2_SESSION: " + error;
    return false;
  }
  dir = path;
  return true;
}

}  // namespace os2
