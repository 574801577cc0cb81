// The installation's private view: its folder, upper folders, deletion markers, copy-up and
// the journal.
#include "os2/dos/view.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "os2/dos/descriptor.h"
#include "os2/dos/drivefs.h"
#include "os2/dos/hostio.h"
#include "os2/dos/names.h"
#include "os2/dos/replace.h"
#include "os2/dos/trace.h"

namespace os2::view {

namespace {

std::mutex g_lock;  // the programs are single-threaded; this keeps the state sound if one is not

// Whether value names a folder the view may use (CheckPrivateFolder).
Config Check(const char* value) {
  Config c;
  c.on = true;
  c.refused = CheckPrivateFolder("OS2_VIEW", value, c.dir);
  return c;
}

std::string Parent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes folder upper (if it is not there) with the mode and, for root, the owner of lower. A
// folder that is there already is never changed, also when a look at it failed (EACCES, EIO):
// that is an error, and so is a lower folder whose mode cannot be read.
int MakeFolder(const std::string& upper, const std::string& lower) {
  struct stat st;
  if (::lstat(upper.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  struct stat like;
  mode_t mode = S_IRWXU;
  if (::stat(lower.c_str(), &like) == 0) {
    mode = like.st_mode & kModeBits;
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return errno;
  }
  std::string parent = Parent(upper);
  // A folder the drive holds is made in the view even where its parent lets no one write: the
  // view makes it for the drive's sake, not the program's. The parent's mode is put back.
  struct stat above;
  bool opened = false;
  if (::geteuid() != 0 && ::stat(parent.c_str(), &above) == 0 && (above.st_mode & S_IWUSR) == 0) {
    opened = ::chmod(parent.c_str(), (above.st_mode & kModeBits) | S_IWUSR | S_IXUSR) == 0;
  }
  int err = ::mkdir(upper.c_str(), S_IRWXU) == 0 ? 0 : errno;
  if (opened) ::chmod(parent.c_str(), above.st_mode & kModeBits);
  // Made meanwhile by another process of the installation: theirs, as it is.
  if (err == EEXIST) return ::lstat(upper.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : EEXIST;
  if (err != 0) return err;
  if (::geteuid() == 0 && ::stat(lower.c_str(), &like) == 0) (void)::chown(upper.c_str(), like.st_uid, like.st_gid);
  (void)::chmod(upper.c_str(), mode);
  return 0;
}

}  // namespace

const Config& ConfigFor(const char* value) {
  static const Config off;
  if (value == nullptr || *value == '\0') return off;
  std::lock_guard<std::mutex> lock(g_lock);
  static std::string checked;
  static Config config;
  if (!config.on || config.refused != 0 || checked != value) {
    config = Check(value);
    checked = value;
  }
  return config;
}

std::string UpperRoot(const std::string& dir, char drive) { return dir + "/" + drive; }

std::string MarkerName(std::string_view name) {
  std::string marker(kMarkerPrefix);
  marker.append(name);
  return marker;
}

std::string MarkerPath(const Place& place) {
  std::size_t slash = place.upper.rfind('/');
  return place.upper.substr(0, slash + 1) + MarkerName(std::string_view(place.upper).substr(slash + 1));
}

int MakeParents(const Place& place) {
  std::vector<std::string> parts = SplitHostPath(place.rel);
  if (!parts.empty()) parts.pop_back();
  std::string upper = UpperRoot(place.view_dir, place.drive);
  std::string lower = place.lower_root;
  int err = MakeFolder(upper, lower);
  for (std::size_t i = 0; err == 0 && i < parts.size(); ++i) {
    upper += "/" + parts[i];
    lower += "/" + parts[i];
    err = MakeFolder(upper, lower);
  }
  if (err != 0) return err;
  // What the drive's folder would refuse this process, the view refuses it too.
  if (::geteuid() != 0 && ::access(lower.c_str(), F_OK) == 0 && ::access(lower.c_str(), W_OK | X_OK) != 0) {
    return EACCES;
  }
  return 0;
}

bool CanMark(const Place& place) {
  std::size_t slash = place.upper.rfind('/');
  return place.upper.size() - (slash + 1) + kMarkerPrefix.size() <= NAME_MAX;
}

int Mark(const Place& place) {
  if (!CanMark(place)) return ENAMETOOLONG;
  int err = MakeParents(place);
  if (err != 0) return err;
  OwnedFd marker(::open(MarkerPath(place).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
  return marker.valid() ? marker.Close() : errno;
}

void Unmark(const Place& place) { ::unlink(MarkerPath(place).c_str()); }

int MadeAnew(const Place& place, bool as_name) {
  struct stat st;
  const std::string lower = place.lower_root + "/" + place.rel;
  const bool link = !place.rel.empty() && ::lstat(lower.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  if (link && (as_name || ::lstat(MarkerPath(place).c_str(), &st) == 0)) return Mark(place);
  Unmark(place);
  return 0;
}

int CopyUp(const Place& place) {
  std::string source;
  int err = FollowLinks(place.lower, source);
  if (err != 0) return err;
  OwnedFd in(OpenRegular(source, O_RDONLY, 0, "copy-up"));
  if (!in.valid()) return errno;
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return errno;
  err = MakeParents(place);
  if (err != 0) return err;
  Replacement copy;
  err = copy.BeginAt(place.upper, &st, false);
  if (err != 0) return err;
  for (off_t left = st.st_size; left > 0;) {
    ssize_t n = ::sendfile(copy.fd(), in.get(), nullptr, static_cast<std::size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      copy.Fail(n < 0 ? errno : EIO);
      break;
    }
    left -= n;
  }
  return copy.Commit();
}

int ForWriting(const Place& place, bool create, std::string& path) {
  path = place.viewed ? place.upper : place.host;
  if (!place.viewed || place.in_upper) return 0;
  if (place.exists) return CopyUp(place);
  return create ? MakeParents(place) : 0;
}

int Journal(const std::string& dir, char drive, const std::string& rel, const struct stat* lower,
            const std::string& lower_path) {
  std::lock_guard<std::mutex> lock(g_lock);
  static std::set<std::string> seen;
  static std::string journal_of;
  static OwnedFd journal;
  std::string key = std::string(1, drive) + "/" + rel;
  if (journal_of != dir) {
    seen.clear();
    journal.reset();
    journal_of = dir;
  }
  if (seen.count(key) != 0) return 0;
  if (!journal.valid()) {
    std::string path = dir + "/journal";
    journal.reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    if (!journal.valid()) {
      int err = errno;
      if (TraceEnabled()) Trace("view: cannot open the journal %s: %s", TraceText(path.c_str()).c_str(), std::strerror(err));
      return err;
    }
  }
  std::string line(1, drive);
  line += '\t';
  line += EscapeInLine(rel);
  line += '\t';
  if (lower == nullptr) {
    line += "absent";
  } else if (S_ISREG(lower->st_mode) && !lower_path.empty() && WeakIdentity(lower_path)) {
    std::string id = ContentIdentityOf(lower_path);
    if (id.empty()) return errno ? errno : EIO;
    line += id;
  } else {
    constexpr long long kNanoseconds = 1000000000LL;
    char id[128];
    std::snprintf(id, sizeof id, "%llu %llu %lld %lld %lld", static_cast<unsigned long long>(lower->st_dev),
                  static_cast<unsigned long long>(lower->st_ino), static_cast<long long>(lower->st_size),
                  static_cast<long long>(lower->st_mtim.tv_sec) * kNanoseconds + lower->st_mtim.tv_nsec,
                  static_cast<long long>(lower->st_ctim.tv_sec) * kNanoseconds + lower->st_ctim.tv_nsec);
    line += id;
  }
  line += '\n';
  ssize_t n = ::write(journal.get(), line.data(), line.size());
  if (n != static_cast<ssize_t>(line.size())) {
    int err = n < 0 ? errno : EIO;
    if (TraceEnabled()) Trace("view: cannot write the journal: %s", std::strerror(err));
    return err;
  }
  seen.insert(key);
  return 0;
}

}  // namespace os2::view
