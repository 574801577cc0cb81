#include "host/lay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "os2/dos/crt.h"
#include "os2/dos/names.h"

namespace kvhost {

namespace {

// Why a full disk stopped the lay: under the view every name looked up is noted, and every file
// written goes, in the log folder; else the drive itself is full.
std::string NoRoom(const Plan& plan) {
  return plan.view_dir.empty() ? "no room is left on the drive (its file system is full)"
                               : "no room is left in the log folder " + plan.log_dir +
                                     " (its file system is full), where the installation's view keeps what it writes "
                                     "and notes what it reads";
}

// The host path of an OS/2 name or a host path; false with why set when a folder on the way of
// an OS/2 name is missing, and full set when a full disk is why.
bool HostOf(const Plan& plan, const std::string& name, std::string& host, std::string& why, bool& full) {
  if (!IsDriveName(name)) {
    host = name;
    return true;
  }
  APIRET rc = os2::ResolveName(name.c_str(), host);
  if (rc == NO_ERROR) return true;
  full = rc == ERROR_DISK_FULL;
  why = full ? NoRoom(plan) : rc == ERROR_INVALID_DRIVE ? "there is no drive " + name.substr(0, 2)
        : rc == ERROR_PATH_NOT_FOUND ? "a folder on its way does not exist"
        : rc == ERROR_INVALID_NAME || rc == ERROR_FILENAME_EXCED_RANGE
            ? "it is not a usable name"
        : rc == ERROR_ACCESS_DENIED ? "permission to look it up is denied"
                                    : "it cannot be looked up (OS/2 error " + std::to_string(rc) + ")";
  return false;
}

// Makes folder host (a host path the name resolved to) when it is not there. Under the view a
// folder new to the drive goes in the view's upper folder, which the apply makes on the drive;
// the upper folders above it that stand for folders the drive has are made first, private
// (the view's lookups alone use them).
bool MakeFolder(const Plan& plan, const std::string& host, std::string& why) {
  struct stat st;
  if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  const std::string view = plan.view_dir.empty() ? "" : plan.view_dir + "/";
  if (!view.empty() && host.compare(0, view.size(), view) == 0) {
    for (std::size_t at = host.find('/', view.size()); at != std::string::npos; at = host.find('/', at + 1)) {
      if (::mkdir(host.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot make the folder " + RealPath(plan, host.substr(0, at)) + " in the installation's view: " +
              std::strerror(errno);
        return false;
      }
    }
  }
  if (::mkdir(host.c_str(), 0755) != 0 && errno != EEXIST) {
    why = "cannot make the folder " + RealPath(plan, host) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Makes the folders of OS/2 name target, one component after the other.
bool MakeFolders(const Plan& plan, const std::string& target, std::string& why) {
  for (std::size_t at = target.find_first_of("\\/", 3); at != std::string::npos;
       at = target.find_first_of("\\/", at + 1)) {
    std::string host;
    bool full = false;
    if (!HostOf(plan, target.substr(0, at), host, why, full) || !MakeFolder(plan, host, why)) return false;
  }
  return true;
}

// The OS/2 name of a target: itself, or for a host path inside a drive of the installation the
// drive's name of it, so that the platform layer (and the view) sees it; "" for a host path on
// none of the drives.
std::string TargetName(const Plan& plan, const std::string& target) {
  if (IsDriveName(target)) return target;
  for (const auto& [letter, dir] : plan.drives) {
    if (target.compare(0, dir.size(), dir) != 0 || (target.size() > dir.size() && target[dir.size()] != '/')) continue;
    std::string name = std::string(1, letter) + ":\\" + target.substr(std::min(target.size(), dir.size() + 1));
    for (char& c : name)
      if (c == '/') c = '\\';
    return name;
  }
  return "";
}

bool Copy(int in, std::FILE* out) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (std::fwrite(buf, 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) return false;
  }
}

// Lays source (a host file) at OS/2 name target through the platform layer (as a new file that
// takes the name, so that a link in its place leads nowhere; under the view, in the view),
// replacing it whole, with the source's permission bits. shown is the target as the person
// knows it.
bool LayOne(const Plan& plan, const std::string& source, const std::string& target, std::string& why, bool& full) {
  std::string host;
  if (!HostOf(plan, target, host, why, full)) return false;
  const std::string shown = RealPath(plan, host);
  struct stat st;
  if (::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
    why = shown + " is read-only";
    return false;
  }
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0 || ::fstat(in, &st) != 0) {
    why = "cannot read " + source + ": " + std::strerror(errno);
    if (in >= 0) ::close(in);
    return false;
  }
  // The new file takes the source's mode as it takes the name.
  auto failed = [&](int err) {
    full = err == ENOSPC || err == EDQUOT;
    why = "cannot write " + shown + ": " + (full ? NoRoom(plan) : std::strerror(err));
    return false;
  };
  std::FILE* out = os2_fopen_new_mode(target.c_str(), "wb", st.st_mode & 0777);
  if (!out) {
    int err = errno;
    ::close(in);
    return failed(err);
  }
  bool ok = Copy(in, out);
  int saved = errno;
  ::close(in);
  if (!ok) {
    os2_fabandon(out);
    return failed(saved);
  }
  if (std::fclose(out) != 0) return failed(errno);
  return true;
}

}  // namespace

bool LayFiles(const Plan& plan, const std::string& profile, std::string& error, bool& full) {
  full = false;
  const std::vector<LayStep>& lays = plan.profile.lays;
  auto at = [&](const LayStep& lay) {
    return profile.empty() ? std::string("the demo: ") : profile + ":" + std::to_string(lay.line) + ": ";
  };
  std::vector<std::string> sources, targets;
  for (const LayStep& lay : lays) {
    std::string host, why;
    struct stat st;
    if (!HostOf(plan, lay.source, host, why, full)) {
      error = full ? "cannot lay " + lay.target + ": " + why
                   : at(lay) + "lay: the source " + lay.source + " cannot be found: " + why;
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
    targets.push_back(TargetName(plan, lay.target));
    if (targets.back().empty()) {
      error = at(lay) + "lay: the target " + lay.target + " is on none of the installation's drives";
      return false;
    }
  }
  std::set<std::string> made;  // the folders of targets made already (no other process writes meanwhile)
  for (std::size_t i = 0; i < lays.size(); ++i) {
    std::string why;
    const std::string folder = targets[i].substr(0, targets[i].find_last_of("\\/") + 1);
    bool folders = made.count(folder) != 0 || MakeFolders(plan, targets[i], why);
    if (folders) made.insert(folder);
    if (!folders || !LayOne(plan, sources[i], targets[i], why, full)) {
      error = full ? "cannot lay " + lays[i].target + ": " + why : at(lays[i]) + "lay: cannot lay " + lays[i].target + ": " + why;
      return false;
    }
  }
  return true;
}

}  // namespace kvhost
