#include "host/lay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os2/dos/names.h"

namespace kvhost {

namespace {

// The host path of an OS/2 name or a host path; false with why set when a folder on the way of
// an OS/2 name is missing.
bool HostOf(const std::string& name, std::string& host, std::string& why) {
  if (!IsDriveName(name)) {
    host = name;
    return true;
  }
  APIRET rc = os2::ResolveName(name.c_str(), host);
  if (rc == NO_ERROR) return true;
  why = rc == ERROR_INVALID_DRIVE ? "there is no drive " + name.substr(0, 2)
        : rc == ERROR_PATH_NOT_FOUND ? "a folder on its way does not exist"
                                     : "it is not a usable name";
  return false;
}

// Makes the folders of OS/2 name or host path target, one component after the other.
bool MakeFolders(const Plan& plan, const std::string& target, std::string& why) {
  std::size_t start = IsDriveName(target) ? 3 : 1;
  for (std::size_t at = target.find_first_of("\\/", start); at != std::string::npos;
       at = target.find_first_of("\\/", at + 1)) {
    std::string host;
    if (!HostOf(target.substr(0, at), host, why)) return false;
    if (::mkdir(host.c_str(), 0755) != 0 && errno != EEXIST) {
      why = "cannot make the folder " + RealPath(plan, host) + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool Copy(int in, int out) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
  }
}

// Lays source (a host file) at target (a host path; shown as the person knows it), replacing it
// whole.
bool LayOne(const std::string& source, const std::string& target, const std::string& shown, std::string& why) {
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
    why = shown + " is read-only";
    return false;
  }
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0 || ::fstat(in, &st) != 0) {
    why = "cannot read " + source + ": " + std::strerror(errno);
    if (in >= 0) ::close(in);
    return false;
  }
  std::size_t slash = target.rfind('/');
  std::string temp = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".lay-XXXXXX";
  int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    why = "cannot write in " + shown.substr(0, shown.rfind('/')) + ": " + std::strerror(errno);
    ::close(in);
    return false;
  }
  bool ok = Copy(in, out) && ::fchmod(out, st.st_mode & 0777) == 0 && ::fsync(out) == 0;
  int saved = errno;
  ::close(in);
  if (::close(out) != 0 && ok) ok = false, saved = errno;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false, saved = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    why = "cannot write " + shown + ": " + std::strerror(saved);
  }
  return ok;
}

}  // namespace

bool LayFiles(const Plan& plan, const std::string& profile, std::string& error) {
  const std::vector<LayStep>& lays = plan.profile.lays;
  auto at = [&](const LayStep& lay) {
    return profile.empty() ? std::string("the demo: ") : profile + ":" + std::to_string(lay.line) + ": ";
  };
  std::vector<std::string> sources;
  for (const LayStep& lay : lays) {
    std::string host, why;
    struct stat st;
    if (!HostOf(lay.source, host, why)) {
      error = at(lay) + "lay: the source " + lay.source + " cannot be found: " + why;
      return false;
    }
    if (::stat(host.c_str(), &st) != 0) {
      std::string real = RealPath(plan, host);
      error = at(lay) + "lay: the source " + lay.source + (real != lay.source ? " (" + real + ")" : "") + ": " +
              std::strerror(errno);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      error = at(lay) + "lay: the source " + lay.source + " is not a file";
      return false;
    }
    sources.push_back(host);
  }
  for (std::size_t i = 0; i < lays.size(); ++i) {
    std::string host, why;
    if (!MakeFolders(plan, lays[i].target, why) || !HostOf(lays[i].target, host, why) ||
        !LayOne(sources[i], host, RealPath(plan, host), why)) {
      error = at(lays[i]) + "lay: cannot lay " + lays[i].target + ": " + why;
      return false;
    }
  }
  return true;
}

}  // namespace kvhost
