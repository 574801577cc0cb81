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
#include "os2/dos/names.h"
#include "os2/dos/view.h"

namespace os2 {

namespace {

constexpr const char* kTempMark = ".tmp-";
// Fresh temporary names tried before Begin gives up: a name is taken again only by a 1 in
// 2^64 chance, or when a sweeper removes the new file before its writer could lock it.
constexpr int kCreateAttempts = 100;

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

// Whether what the name holds now (st) may be replaced: 0, or the errno of the refusal.
int Refusal(const std::string& path, const struct stat& st, Replacement::Kind kind) {
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (kind == Replacement::Kind::kName) {
    // A new file: nothing of what the name holds now is kept, or written through.
    if (S_ISLNK(st.st_mode)) return 0;
    if (!S_ISREG(st.st_mode)) return RefuseNotAFile(path, "replace");
    return IsReadOnlyMode(st.st_mode) ? EACCES : 0;
  }
  // The read-only attribute holds for root too, although root could write the file.
  if (IsReadOnlyMode(st.st_mode) && S_ISREG(st.st_mode)) return EACCES;
  // A FIFO, a device or a socket is no file to replace, nor to write in place.
  if (!S_ISREG(st.st_mode)) return RefuseNotAFile(path, "replace");
  return 0;
}

}  // namespace

Replacement::~Replacement() { Abandon(); }

int Replacement::Begin(const std::string& target, Kind kind) {
  Abandon();
  std::string final;
  if (kind == Kind::kContent) {
    int err = FollowLinks(target, final);
    if (err != 0) return err;
  } else {
    final = target;
  }
  struct stat st;
  bool existed = (kind == Kind::kContent ? ::stat(final.c_str(), &st) : ::lstat(final.c_str(), &st)) == 0;
  if (!existed && errno != ENOENT) return errno;
  int err = existed ? Refusal(final, st, kind) : 0;
  if (err != 0) return err;
  return BeginAt(final, existed && kind == Kind::kContent ? &st : nullptr, true);
}

int Replacement::Begin(const Place& place, Kind kind) {
  if (!place.viewed) return Begin(place.host, kind);
  Abandon();
  int err = place.exists ? Refusal(place.host, place.st, kind) : 0;
  if (err == 0) err = view::MakeParents(place);
  if (err != 0) return err;
  err = BeginAt(place.upper, place.exists && kind == Kind::kContent ? &place.st : nullptr, false);
  if (err == 0 && !place.in_upper) unmark_ = view::MarkerPath(place);
  return err;
}

int Replacement::BeginAt(const std::string& final, const struct stat* like, bool sync) {
  Abandon();
  error_ = 0;
  final_ = final;
  sync_ = sync;
  unmark_.clear();
  std::size_t slash = final_.rfind('/');
  folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : final_.substr(0, slash);
  std::string base = slash == std::string::npos ? final_ : final_.substr(slash + 1);
  existed_ = like != nullptr;
  if (existed_) {
    mode_ = like->st_mode & kModeBits;
    uid_ = like->st_uid;
    gid_ = like->st_gid;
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
    struct stat opened, named;
    if (::fstat(file.get(), &opened) != 0 || ::lstat(temp.c_str(), &named) != 0) {
      int err = errno;
      if (err == ENOENT) continue;  // swept: the name is gone with the file
      // The name could not be asked for. It is still this file's (a sweeper that took it would
      // have removed the name): the failure takes it along rather than leave it behind.
      ::unlink(temp.c_str());
      return err;
    }
    if (!SameFile(opened, named)) continue;  // swept, and the name taken again since
    fd_ = std::move(file);
    temp_ = temp;
    IgnoreFileSizeSignal();
    return 0;
  }
  return EEXIST;
}

int Replacement::Commit() {
  if (!fd_.valid()) return EBADF;
  int err = error_;
  int fd = fd_.get();
  if (err == 0 && sync_ && ::fsync(fd) != 0) err = errno;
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
  // The content was synced before the rename: what close could still report says nothing
  // about it any more, and the new file is in place.
  (void)fd_.Close();
  if (!unmark_.empty()) ::unlink(unmark_.c_str());
  if (!sync_) return 0;
  OwnedFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return errno;
  // Some file systems cannot sync a folder (EINVAL); the rename itself then stands.
  if (::fsync(folder.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

void Replacement::Abandon() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  fd_.reset();
}

}  // namespace os2
