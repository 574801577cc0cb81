// errno and OS/2 codes, whole reads and writes, creation modes, names in folders.
#include "os2/dos/hostio.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "os2/dos/descriptor.h"
#include "os2/dos/trace.h"

namespace os2 {

namespace {
// Translates between errno and OS/2 codes, carries reads and writes through to completion, picks
// modes for new files and opens regular files only. Failures mostly travel as errno beside a false
// or -1 result, and ApiretFromErrno turns that errno into an OS/2 code. This flag links two of the
// functions: KeepNewFilesPrivate stores it and NewFileMode loads it on each call, so a change
// affects only modes computed afterwards. The folder helpers work on descriptors that stay the
// caller's.
std::atomic<bool> g_private_files{false};
}  // namespace

// Several errnos share one code, so a round trip through ErrnoFromApiret can change the value:
// EEXIST becomes ERROR_ACCESS_DENIED and comes back as EACCES, ENOTDIR comes back as ENOENT.
APIRET ApiretFromErrno(int err) {
  switch (err) {
    case 0: return NO_ERROR;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY: return ERROR_ACCESS_DENIED;
    case EEXIST:
    case ENOTEMPTY: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_GEN_FAILURE;
  }
}

int ErrnoFromApiret(APIRET rc) {
  switch (rc) {
    case NO_ERROR: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_INVALID_HANDLE: return EBADF;
    default: return EIO;
  }
}

bool WriteAll(int fd, const void* p, std::size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    ssize_t w = ::write(fd, c, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A count of zero sets no errno and makes no progress; EIO gives the caller a reason and ends
    // the loop.
    if (w == 0) {
      errno = EIO;
      return false;
    }
    c += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

ssize_t ReadFull(int fd, void* p, std::size_t n) {
  char* c = static_cast<char*>(p);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, c + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // The end of the file is no error: with n = 10 and 4 bytes left, the result is 4, so callers
    // must compare the count with n.
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

mode_t NewFileMode(bool read_only) {
  // What fopen gives a new file: read and write for everyone, less the umask.
  constexpr mode_t kEveryoneReadWrite = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
  mode_t mode;
  if (g_private_files.load()) {
    mode = kPrivateFileMode;
  } else {
    // umask can only be read by setting it; the programs are single-threaded when they open
    // files, and the value is put back at once.
    mode_t mask = ::umask(kGroupOtherPermissions);
    ::umask(mask);
    // With umask 022 this gives 0666 & ~022 = 0644, and read_only then leaves 0444. A private
    // file's 0600 becomes 0400.
    mode = kEveryoneReadWrite & ~mask;
  }
  if (read_only) mode &= ~kWritePermissions;
  return mode;
}

void KeepNewFilesPrivate(bool on) { g_private_files.store(on); }

void IgnoreFileSizeSignal() {
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return;
  struct sigaction old;
  // A null new action only queries. SA_SIGINFO is tested too, because a handler installed that way
  // is held in sa_sigaction and sa_handler does not describe it.
  if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
      (old.sa_flags & SA_SIGINFO) == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
  }
}

int RefuseNotAFile(const std::string& path, const char* what) {
  if (TraceEnabled()) Trace("%s: %s is not a regular file, refused", what, TraceText(path.c_str()).c_str());
  return EACCES;
}

int OpenRegular(const std::string& path, int flags, mode_t mode, const char* what) {
  OwnedFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd.valid()) {
    // A FIFO without a reader cannot even be opened for writing without waiting (ENXIO).
    int err = errno;
    struct stat st;
    // A folder, or a path that stat cannot reach, keeps the error open gave; anything else that is
    // not a regular file becomes EACCES. The errno of open was saved first because stat may
    // overwrite it.
    errno = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) ? RefuseNotAFile(path, what)
                                                                                           : err;
    return -1;
  }
  struct stat st;
  // Asking the descriptor, not the path, judges the very file that was opened, even if the name
  // has been replaced since.
  if (::fstat(fd.get(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    errno = RefuseNotAFile(path, what);
    return -1;
  }
  // O_NONBLOCK was added only for the open itself, so it is taken off again unless the caller
  // asked for it; the other status flags are kept.
  if ((flags & O_NONBLOCK) == 0) {
    int fl = ::fcntl(fd.get(), F_GETFL);
    if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return -1;
  }
  return fd.release();
}

std::vector<std::string> SplitHostPath(std::string_view path) {
  std::vector<std::string> parts;
  // For "/a//b" the empty pieces at 0 and 3 are skipped, leaving "a" and "b". After the last piece
  // i is one past the size, which ends the loop.
  for (std::size_t i = 0; i < path.size();) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// Inode numbers are unique only within one device, so both fields must match.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool StillNamed(int folder, const char* name, int fd) {
  struct stat open_file, named;
  return ::fstat(fd, &open_file) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(open_file, named);
}

std::string RandomHex() {
  unsigned char bytes[kRandomHexDigits / 2];
  // GRND_NONBLOCK makes the call fail instead of waiting for the kernel's source to be ready; a
  // short count takes the fallback as well.
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    constexpr unsigned kGoldenRatio32 = 2654435761u;  // spreads consecutive counts over the bits
    static unsigned counter = 0;
    // The process id fills the upper half. Calls within one second still differ, because the
    // counter moves on and an odd multiplier maps different 32-bit counts to different values.
    unsigned long long v = (static_cast<unsigned long long>(::getpid()) << 32) ^
                           static_cast<unsigned long long>(::time(nullptr)) ^ (++counter * kGoldenRatio32);
    std::memcpy(bytes, &v, sizeof bytes);
  }
  char hex[kRandomHexDigits + 1];
  // Each call writes two digits and a NUL that the next one overwrites; the last NUL takes the
  // extra byte of hex.
  for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return hex;
}

void ForEachEntry(int folder, const std::function<void(const char* name)>& visit) {
  // The stream gets a descriptor of its own, which closedir closes; the caller's stays open.
  OwnedFd listing(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!listing.valid()) return;
  DIR* d = ::fdopendir(listing.get());
  if (d == nullptr) return;
  // From here the stream owns the descriptor, so listing must let go or it would be closed twice.
  listing.release();
  // The duplicate shares the folder's reading position, which an earlier listing may have
  // left at the end.
  ::rewinddir(d);
  while (struct dirent* e = ::readdir(d)) visit(e->d_name);
  ::closedir(d);
}

}  // namespace os2
