// Replacing a file through a temporary file and a rename.
#include "os2/dos/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "os2/dos/hostio.h"

namespace os2 {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's limit of links followed in one lookup
constexpr std::size_t kHexDigits = 16;
constexpr const char* kTempMark = ".tmp-";

// The file a path names once symbolic links are followed; a missing file is named too.
int FollowLinks(const std::string& path, std::string& out) {
  std::string cur = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = cur;
      return 0;
    }
    char buf[PATH_MAX];
    ssize_t n = ::readlink(cur.c_str(), buf, sizeof buf - 1);
    if (n < 0) return errno;
    buf[n] = '\0';
    if (buf[0] == '/') {
      cur = buf;
    } else {
      std::size_t slash = cur.rfind('/');
      cur = (slash == std::string::npos ? std::string() : cur.substr(0, slash + 1)) + buf;
    }
  }
  return ELOOP;
}

// Prefix of the temporary names for the file called base: ".<base>.tmp-", with base cut so
// that the whole name (with its 16 hex digits) stays within the host's limit.
std::string TempPrefix(const std::string& base) {
  std::size_t room = NAME_MAX - 1 - std::strlen(kTempMark) - kHexDigits;
  std::string prefix(1, '.');
  prefix.append(base, 0, room);
  prefix += kTempMark;
  return prefix;
}

std::string RandomHex() {
  unsigned char bytes[kHexDigits / 2];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;
    unsigned long long v = (static_cast<unsigned long long>(::getpid()) << 32) ^
                           static_cast<unsigned long long>(::time(nullptr)) ^ (++counter * 2654435761u);
    std::memcpy(bytes, &v, sizeof bytes);
  }
  char hex[kHexDigits + 1];
  for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return hex;
}

bool IsTempName(const char* name, const std::string& prefix) {
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
  const char* tail = name + prefix.size();
  if (std::strlen(tail) != kHexDigits) return false;
  for (const char* p = tail; *p; ++p) {
    if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files for the same target that their writers left behind: ours, and
// no longer locked by any process (a writer holds its lock until the rename).
void SweepLeftovers(const std::string& folder, const std::string& prefix) {
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* d = ::fdopendir(dfd);
  if (d == nullptr) {
    ::close(dfd);
    return;
  }
  while (struct dirent* e = ::readdir(d)) {
    if (!IsTempName(e->d_name, prefix)) continue;
    int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st, named;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, named)) {
      ::unlinkat(dfd, e->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(d);
}

}  // namespace

Replacement::~Replacement() { Abandon(); }

int Replacement::Begin(const std::string& target) {
  Abandon();
  error_ = 0;
  int err = FollowLinks(target, final_);
  if (err != 0) return err;
  std::size_t slash = final_.rfind('/');
  folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : final_.substr(0, slash);
  std::string base = slash == std::string::npos ? final_ : final_.substr(slash + 1);

  struct stat st;
  existed_ = ::stat(final_.c_str(), &st) == 0;
  if (!existed_ && errno != ENOENT) return errno;
  if (existed_) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // The read-only attribute holds for root too, although root could write the file.
    if ((st.st_mode & 0222) == 0) return EACCES;
    if (!S_ISREG(st.st_mode)) {
      fd_ = ::open(final_.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
      if (fd_ < 0) return errno;
      direct_ = true;
      IgnoreFileSizeSignal();
      return 0;
    }
    mode_ = st.st_mode & 07777;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
  }

  std::string prefix = TempPrefix(base);
  SweepLeftovers(folder_, prefix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = folder_ + "/" + prefix + RandomHex();
    // 0600 while the content is written: a file that holds a security code is never
    // readable by others in between, whatever mode it gets at the end.
    int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);  // a sweeper holds it and is about to remove it
      continue;
    }
    // A sweeper may have removed the name between the creation and the lock.
    struct stat mine, named;
    if (::fstat(fd, &mine) != 0 || ::lstat(temp.c_str(), &named) != 0 || !SameFile(mine, named)) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    temp_ = temp;
    IgnoreFileSizeSignal();
    return 0;
  }
  return EEXIST;
}

int Replacement::Commit() {
  if (fd_ < 0) return EBADF;
  if (direct_) {
    int rc = ::close(fd_) == 0 ? error_ : errno;
    fd_ = -1;
    direct_ = false;
    return rc;
  }
  int err = error_;
  if (err == 0 && ::fsync(fd_) != 0) err = errno;
  if (err == 0 && existed_ && (uid_ != ::geteuid() || gid_ != ::getegid())) {
    // Only root may give a file away; others keep at least the group where they can.
    if (::fchown(fd_, uid_, gid_) != 0) (void)::fchown(fd_, static_cast<uid_t>(-1), gid_);
  }
  if (err == 0 && ::fchmod(fd_, existed_ ? mode_ : NewFileMode()) != 0) err = errno;
  // Renamed while still locked, so that no sweeper can take the file for a leftover.
  if (err == 0 && ::rename(temp_.c_str(), final_.c_str()) != 0) err = errno;
  if (err != 0) {
    Abandon();
    return err;
  }
  temp_.clear();
  if (::close(fd_) != 0) err = errno;
  fd_ = -1;
  int dfd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    // Some file systems cannot sync a folder (EINVAL); the rename itself then stands.
    if (::fsync(dfd) != 0 && errno != EINVAL && errno != EROFS && err == 0) err = errno;
    ::close(dfd);
  }
  return err;
}

void Replacement::Abandon() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  direct_ = false;
}

}  // namespace os2
