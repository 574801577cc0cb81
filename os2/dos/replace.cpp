// Replacing a file through a temporary file and a rename.
#include "os2/dos/replace.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "os2/dos/descriptor.h"
#include "os2/dos/hostio.h"

namespace os2 {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's limit of links followed in one lookup
constexpr const char* kTempMark = ".tmp-";
// Fresh temporary names tried before Begin gives up: a name is taken again only by a 1 in
// 2^64 chance, or when a sweeper removes the new file before its writer could lock it.
constexpr int kCreateAttempts = 100;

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
// that the whole name (the dot, the mark and the random hex digits with it) stays within the
// host's limit.
std::string TempPrefix(const std::string& base) {
  std::size_t room = NAME_MAX - 1 - std::strlen(kTempMark) - kRandomHexDigits;
  std::string prefix(1, '.');
  prefix.append(base, 0, room);
  prefix += kTempMark;
  return prefix;
}

bool IsTempName(const char* name, const std::string& prefix) {
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
  const char* tail = name + prefix.size();
  if (std::strlen(tail) != kRandomHexDigits) return false;
  for (const char* p = tail; *p; ++p) {
    if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
  }
  return true;
}

// Removes the temporary files for the same target that their writers left behind: ours, and
// no longer locked by any process (a writer holds its lock until the rename).
void SweepLeftovers(const std::string& folder, const std::string& prefix) {
  OwnedFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return;
  ForEachEntry(dir.get(), [&](const char* name) {
    if (!IsTempName(name, prefix)) return;
    OwnedFd file(::openat(dir.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return;
    struct stat st;
    if (::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(file.get(), LOCK_EX | LOCK_NB) == 0 && StillNamed(dir.get(), name, file.get())) {
      ::unlinkat(dir.get(), name, 0);
    }
  });
}

}  // namespace

Replacement::~Replacement() { Abandon(); }

int Replacement::Begin(const std::string& target, Kind kind) {
  Abandon();
  error_ = 0;
  if (kind == Kind::kContent) {
    int err = FollowLinks(target, final_);
    if (err != 0) return err;
  } else {
    final_ = target;
  }
  std::size_t slash = final_.rfind('/');
  folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : final_.substr(0, slash);
  std::string base = slash == std::string::npos ? final_ : final_.substr(slash + 1);

  struct stat st;
  existed_ = (kind == Kind::kContent ? ::stat(final_.c_str(), &st) : ::lstat(final_.c_str(), &st)) == 0;
  if (!existed_ && errno != ENOENT) return errno;
  if (existed_ && kind == Kind::kName) {
    // A new file: nothing of what the name holds now is kept, or written through.
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)) return EACCES;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return EACCES;
    existed_ = false;
  }
  if (existed_) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // The read-only attribute holds for root too, although root could write the file.
    if (IsReadOnlyMode(st.st_mode)) return EACCES;
    if (!S_ISREG(st.st_mode)) {
      OwnedFd device(::open(final_.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC));
      if (!device.valid()) return errno;
      fd_ = std::move(device);
      direct_ = true;
      IgnoreFileSizeSignal();
      return 0;
    }
    mode_ = st.st_mode & kModeBits;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
  }

  std::string prefix = TempPrefix(base);
  SweepLeftovers(folder_, prefix);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string temp = folder_ + "/" + prefix + RandomHex();
    // Private while the content is written: a file that holds a security code is never
    // readable by others in between, whatever mode it gets at the end.
    OwnedFd file(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    if (!file.valid()) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // A sweeper that holds the lock is about to remove the file.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
    // A sweeper may have removed the name between the creation and the lock.
    if (!StillNamed(AT_FDCWD, temp.c_str(), file.get())) continue;
    fd_ = std::move(file);
    temp_ = temp;
    IgnoreFileSizeSignal();
    return 0;
  }
  return EEXIST;
}

int Replacement::Commit() {
  if (!fd_.valid()) return EBADF;
  if (direct_) {
    int closed = fd_.Close();
    direct_ = false;
    return closed != 0 ? closed : error_;
  }
  int err = error_;
  int fd = fd_.get();
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (err == 0 && existed_ && (uid_ != ::geteuid() || gid_ != ::getegid())) {
    // Only root may give a file away; others keep at least the group where they can.
    if (::fchown(fd, uid_, gid_) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), gid_);
  }
  if (err == 0 && ::fchmod(fd, existed_ ? mode_ : NewFileMode()) != 0) err = errno;
  // Renamed while still locked, so that no sweeper can take the file for a leftover.
  if (err == 0 && ::rename(temp_.c_str(), final_.c_str()) != 0) err = errno;
  if (err != 0) {
    Abandon();
    return err;
  }
  temp_.clear();
  err = fd_.Close();
  OwnedFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Some file systems cannot sync a folder (EINVAL); the rename itself then stands.
  if (folder.valid() && ::fsync(folder.get()) != 0 && errno != EINVAL && errno != EROFS && err == 0) err = errno;
  return err;
}

void Replacement::Abandon() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  fd_.reset();
  direct_ = false;
}

}  // namespace os2
