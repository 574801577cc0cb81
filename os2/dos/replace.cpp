// Replacing a file through a temporary file and a rename.
#include "os2/dos/replace.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "os2/dos/descriptor.h"
#include "os2/dos/drivefs.h"
#include "os2/dos/hostio.h"
#include "os2/dos/names_links.h"
#include "os2/dos/place.h"
#include "os2/dos/names_listing.h"
#include "os2/dos/view.h"

namespace os2 {

namespace {

constexpr const char* kTempMark = ".tmp-";
// Fresh temporary names tried before Begin gives up: a name is taken again only by a 1 in
// 2^64 chance, or when a sweeper removes the new file before its writer could lock it.
constexpr int kCreateAttempts = 100;

// How much of a synced content is written before it is handed to the disk (Wrote).
constexpr off_t kWritebackStep = 4 << 20;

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

// On a FAT drive, where OS/2 shows a long name as a broken one, the temporary names are 8.3
// names of their own (ShortTempName), whatever file they stand in for: kShortPrefix is their
// "prefix".
constexpr const char* kShortPrefix = "~K";

std::string TempPrefixIn(const std::string& folder, const std::string& base) {
  return ShortNamesOnly(folder) ? std::string(kShortPrefix) : TempPrefix(base);
}

// A fresh temporary name in folder: the first one tried, or a random one. The first is the same
// for every replacement of a file, so that the one leftover a writer can leave with an unnamed
// file (killed between naming it and the rename) is met, and removed, by the next replacement
// without a listing of the folder.
std::string TempNameIn(const std::string& folder, const std::string& prefix, bool first) {
  if (prefix == kShortPrefix) return folder + "/" + ShortTempName(first ? 0 : std::strtoull(RandomHex().c_str(), nullptr, 16));
  return folder + "/" + prefix + (first ? std::string(kRandomHexDigits, '0') : RandomHex());
}

bool IsTempName(const std::string& name, const std::string& prefix) {
  if (prefix == kShortPrefix) return IsShortTempName(name);
  if (name.compare(0, prefix.size(), prefix) != 0 || name.size() != prefix.size() + kRandomHexDigits) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes the temporary file at path when its writer left it behind: a regular file of this
// user that no process holds locked (a writer holds its lock for as long as its file has a
// temporary name, until the rename). True when it was one and is gone.
bool RemoveLeftover(const std::string& path) {
  OwnedFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return false;
  struct stat st;
  return ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
         ::flock(file.get(), LOCK_EX | LOCK_NB) == 0 && StillNamed(AT_FDCWD, path.c_str(), file.get()) &&
         ::unlink(path.c_str()) == 0;
}

// Removes every leftover temporary file of the same target from the folder. Asked only when a
// leftover was met at the first name (a writer was killed here), so it is rare: the one
// replacement that meets it reads the folder's listing.
void SweepLeftovers(const std::string& folder, const std::string& prefix) {
  listing::ForEachName(folder, [&](const std::string& name) {
    if (IsTempName(name, prefix)) RemoveLeftover(folder + "/" + name);
  });
}

// Puts the file named temp in the place of the one named final in one step, the replaced file
// then under the name temp, for a replacement that syncs nothing (the view's): ext4 forces the
// content of a file renamed over another one to the disk at once (auto_da_alloc, which a
// synced replacement has done already), and the blocks it takes must be freed again when the
// view goes. An exchange of the two names is no rename over a file. False when the names
// could not be exchanged (no file under final, a file system without the exchange): the
// caller renames.
bool ExchangeNames(const std::string& temp, const std::string& final) {
  return ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final.c_str(), RENAME_EXCHANGE) == 0;
}

std::atomic<bool> g_unnamed{true};

// Whether an unnamed file (O_TMPFILE) is to be used, and can be given a name: linkat reaches
// it through /proc/self/fd.
bool CanNameUnnamed() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can && g_unnamed.load();
}

// Whether what the name holds now (st) may be replaced: 0, or the errno of the refusal.
int Refusal(const std::string& path, const struct stat& st, Replacement::Kind kind, bool over_read_only) {
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (kind == Replacement::Kind::kName) {
    // A new file: nothing of what the name holds now is kept, or written through.
    if (S_ISLNK(st.st_mode)) return 0;
    if (!S_ISREG(st.st_mode)) return RefuseNotAFile(path, "replace");
    return IsReadOnlyMode(st.st_mode) ? EACCES : 0;
  }
  // The read-only attribute holds for root too, although root could write the file.
  if (IsReadOnlyMode(st.st_mode) && S_ISREG(st.st_mode) && !over_read_only) return EACCES;
  // A FIFO, a device or a socket is no file to replace, nor to write in place.
  if (!S_ISREG(st.st_mode)) return RefuseNotAFile(path, "replace");
  return 0;
}

}  // namespace

void UseUnnamedTemporaryFiles(bool on) { g_unnamed.store(on); }

Replacement::~Replacement() { Abandon(); }

int Replacement::Begin(const std::string& target, Kind kind, bool over_read_only) {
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
  int err = existed ? Refusal(final, st, kind, over_read_only) : 0;
  if (err != 0) return err;
  return BeginAt(final, existed && kind == Kind::kContent ? &st : nullptr, true);
}

int Replacement::Begin(const Place& place, Kind kind, bool over_read_only) {
  if (!place.viewed) {
    // What the lookup found serves, unless a link is to be followed to its file.
    if (kind == Kind::kContent && place.link) return Begin(place.host, kind, over_read_only);
    Abandon();
    int err = place.exists ? Refusal(place.host, place.st, kind, over_read_only) : 0;
    if (err != 0) return err;
    return BeginAt(place.host, place.exists && kind == Kind::kContent ? &place.st : nullptr, true);
  }
  Abandon();
  int err = place.exists ? Refusal(place.host, place.st, kind, over_read_only) : 0;
  if (err == 0) err = view::MakeParents(place);
  if (err != 0) return err;
  err = BeginAt(place.upper, place.exists && kind == Kind::kContent ? &place.st : nullptr, false);
  if (err == 0 && !place.in_upper) {
    unmark_ = view::MarkerPath(place);
    // A drive's symbolic link whose name is made anew (the name replaced, or made again after
    // it was deleted) goes as a name: its marker stays (view::MadeAnew).
    struct stat lower;
    const std::string at = place.lower_root + "/" + place.rel;
    struct stat marker;
    mark_instead_ = !place.rel.empty() && ::lstat(at.c_str(), &lower) == 0 && S_ISLNK(lower.st_mode) &&
                    (kind == Kind::kName || ::lstat(unmark_.c_str(), &marker) == 0);
  }
  // A name the upper folder does not hold is new there: nothing to exchange the new file with.
  if (err == 0) exchange_ = place.in_upper;
  return err;
}

int Replacement::BeginAt(const std::string& final, const struct stat* like, bool sync) {
  Abandon();
  error_ = 0;
  mode_set_ = false;
  final_ = final;
  sync_ = sync;
  unmark_.clear();
  mark_instead_ = false;
  std::size_t slash = final_.rfind('/');
  folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : final_.substr(0, slash);
  std::string base = slash == std::string::npos ? final_ : final_.substr(slash + 1);
  existed_ = like != nullptr;
  exchange_ = true;
  if (existed_) {
    mode_ = like->st_mode & kModeBits;
    uid_ = like->st_uid;
    gid_ = like->st_gid;
  }

  prefix_ = TempPrefixIn(folder_, base);
  // Private while the content is written: a file that holds a security code is never readable
  // by others in between, whatever mode it gets at the end.
  if (CanNameUnnamed()) {
    // Unnamed until Commit: a writer that dies before leaves nothing behind.
    OwnedFd file(::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kPrivateFileMode));
    if (file.valid()) {
      // Locked from the start (nobody else can reach it yet), so that the temporary name it
      // takes for the rename is never anyone's leftover.
      (void)::flock(file.get(), LOCK_EX | LOCK_NB);
      fd_ = std::move(file);
      unnamed_ = true;
      IgnoreFileSizeSignal();
      return 0;
    }
    // A file system without unnamed files (or a kernel): a named temporary file instead.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  int err = CreateNamed();
  if (err == 0) IgnoreFileSizeSignal();
  return err;
}

int Replacement::CreateNamed() {
  bool retried = false;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string temp = TempNameIn(folder_, prefix_, attempt == 0);
    OwnedFd file(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    if (!file.valid()) {
      if (errno != EEXIST) return errno;
      if (attempt == 0 && !retried && RemoveLeftover(temp)) {
        SweepLeftovers(folder_, prefix_);
        retried = true;
        --attempt;
      }
      continue;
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
    return 0;
  }
  return EEXIST;
}

int Replacement::NameUnnamed() {
  std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
  bool retried = false;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string temp = TempNameIn(folder_, prefix_, attempt == 0);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = temp;
      return 0;
    }
    // A file system or a policy that lets no link name the file (EPERM, EXDEV, ENOENT without
    // /proc ...): its content goes to a named temporary file instead.
    if (errno != EEXIST) return CopyUnnamed();
    // Another writer of the same file is between its link and its rename, or one was killed
    // there: the leftover goes, and with it any other of this target in the folder.
    if (attempt == 0 && !retried && RemoveLeftover(temp)) {
      SweepLeftovers(folder_, prefix_);
      retried = true;
      --attempt;
    }
  }
  return EEXIST;
}

int Replacement::CopyUnnamed() {
  OwnedFd unnamed = std::move(fd_);
  unnamed_ = false;
  int err = CreateNamed();
  if (err != 0) return err;
  char buf[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(unnamed.get(), buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(fd_.get(), buf, static_cast<std::size_t>(n))) {
      err = errno;
      break;
    }
    at += n;
  }
  // The same steps as the unnamed file had: its content synced, its owner and mode given.
  struct stat st;
  if (err == 0 && sync_ && ::fsync(fd_.get()) != 0) err = errno;
  if (err == 0 && ::fstat(unnamed.get(), &st) == 0) {
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) (void)::fchown(fd_.get(), st.st_uid, st.st_gid);
    if (::fchmod(fd_.get(), st.st_mode & kModeBits) != 0) err = errno;
  }
  if (err != 0) Abandon();
  return err;
}

void Replacement::Wrote(std::size_t n) {
  written_ += static_cast<off_t>(n);
  if (!sync_ || written_ - started_ < kWritebackStep) return;
  // Only starts the writeback: nothing waits, and what fails shows in the sync at Commit.
  (void)::sync_file_range(fd_.get(), started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
  started_ = written_;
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
  if (err == 0 && ::fchmod(fd, existed_ || mode_set_ ? mode_ : NewFileMode()) != 0) err = errno;
  // An unnamed file takes a temporary name for the rename, synced and in its final mode already.
  if (err == 0 && unnamed_) err = NameUnnamed();
  // Renamed while still locked, so that no sweeper can take the file for a leftover. (renameat
  // is rename; a tracer that filters calls by path, strace -P, sees both of its names.)
  bool exchanged = err == 0 && !sync_ && exchange_ && ExchangeNames(temp_, final_);
  if (err == 0 && !exchanged && ::renameat(AT_FDCWD, temp_.c_str(), AT_FDCWD, final_.c_str()) != 0) err = errno;
  if (err != 0) {
    Abandon();
    return err;
  }
  // The file it replaced has the temporary name now: it goes. (A folder that took the target's
  // name meanwhile is put back: a rename would not have replaced it either. An unlink that
  // fails leaves an unlocked leftover, which the next replacement of the target removes.)
  if (exchanged && ::unlink(temp_.c_str()) != 0 && errno == EISDIR) {
    (void)ExchangeNames(temp_, final_);
    Abandon();
    return EISDIR;
  }
  temp_.clear();
  // The content was synced before the rename: what close could still report says nothing
  // about it any more, and the new file is in place.
  (void)fd_.Close();
  if (!unmark_.empty() && !mark_instead_) ::unlink(unmark_.c_str());
  if (!unmark_.empty() && mark_instead_) {
    OwnedFd marker(::open(unmark_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
  }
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
  unnamed_ = false;
}

}  // namespace os2
