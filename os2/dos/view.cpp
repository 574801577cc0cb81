// The installation's private view: its folder, upper folders, deletion markers and the journal.
#include "os2/dos/view.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "os2/dos/descriptor.h"
#include "os2/dos/drivefs.h"
#include "os2/dos/hostio.h"

namespace os2::view {

namespace {

std::mutex g_lock;  // the programs are single-threaded; this keeps the state sound if one is not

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
  static PrivateFolderOf folders(kVariable);
  return folders.For(value);
}

std::string UpperRoot(const std::string& dir, char drive) { return dir + "/" + drive; }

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

int Journal(const std::string& dir, char drive, const std::string& rel, const struct stat* lower,
            const std::string& lower_path) {
  std::lock_guard<std::mutex> lock(g_lock);
  static JournalFile journal("view");
  std::string key = std::string(1, drive) + "/" + rel;
  if (journal.Written(dir, key)) return 0;
  int err = journal.Open();
  if (err != 0) return err;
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
  return journal.Append(key, line);
}

}  // namespace os2::view
