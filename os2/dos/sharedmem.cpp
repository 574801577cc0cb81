// Named shared memory over POSIX shared-memory objects, with OS/2's lifetime.
//
// \SHAREMEM\NAME is the file /dev/shm/os2-<uid>-<session>-NAME. Its size is the committed
// part of the region; the reservation is mapped whole, so that a page beyond the size faults
// (SIGBUS) as an uncommitted page did on OS/2.
//
// Lifetime: every process that has the region open holds a shared flock on the object. An
// object that nobody holds that way is stale (its processes died): it counts as absent and the
// next creator replaces it. Whether anybody holds it is asked with a non-blocking exclusive
// flock. So that two of these questions never mistake each other for a holder, every step
// that asks or that changes what the name refers to runs under a guard: an exclusive
// open-file-description lock on the object's first byte (fcntl F_OFD_SETLKW), which does not
// interact with flock. A creator publishes the object under its name only once it holds its
// shared lock: it builds the object under a temporary name and links it into place.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "os2/dos/allocation.h"
#include "os2/dos/dos.h"
#include "os2/dos/hostio.h"
#include "os2/dos/session.h"
#include "os2/dos/trace.h"

namespace os2 {

namespace {

constexpr const char* kShmFolder = "/dev/shm";
// An opener cannot learn the creator's reservation, so it maps the most that a region may
// have; DosAllocSharedMem refuses more.
constexpr std::size_t kMaxRegion = 16u << 20;
constexpr ULONG kAccess = PAG_READ | PAG_WRITE | PAG_EXECUTE;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// An invalid OS2_SESSION is said on standard error, once for each value met.
void ReportSession(const std::string& error) {
  static std::mutex m;
  static std::string last;
  std::lock_guard<std::mutex> lock(m);
  if (error == last) return;
  last = error;
  std::fprintf(stderr, "os2: %s\n", error.c_str());
}

APIRET ObjectName(PCSZ name, std::string& object) {
  if (name == nullptr) return ERROR_INVALID_NAME;
  const char* p = name;
  if (!IsSeparator(*p++)) return ERROR_INVALID_NAME;
  for (const char* k = "SHAREMEM"; *k; ++k, ++p) {
    if (UpperAscii(*p) != *k) return ERROR_INVALID_NAME;
  }
  if (!IsSeparator(*p++) || *p == '\0') return ERROR_INVALID_NAME;
  std::string session, error;
  if (!SessionName(session, error)) {
    ReportSession(error);
    return ERROR_INVALID_NAME;
  }
  object = "os2-" + std::to_string(::geteuid()) + "-" + session + "-";
  for (; *p; ++p) object += IsSeparator(*p) ? '.' : UpperAscii(*p);
  if (object.size() > NAME_MAX) return ERROR_FILENAME_EXCED_RANGE;
  return NO_ERROR;
}

int OpenFolder() { return ::open(kShmFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

class Folder {
 public:
  Folder() : fd_(OpenFolder()) {}
  ~Folder() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool Guard(int fd) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLKW, &l) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void Unguard(int fd) {
  struct flock l {};
  l.l_type = F_UNLCK;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 1;
  ::fcntl(fd, F_OFD_SETLK, &l);
}

// Whether name in the folder still refers to the object open as fd.
bool NameIs(int folder, const std::string& name, int fd) {
  struct stat mine, named;
  return ::fstat(fd, &mine) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(mine, named);
}

// Only a regular file of ours that no one else may read or write is ever used: another user
// could otherwise plant the object and read or fake what the installation exchanges.
bool Trustworthy(int fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  const char* why = nullptr;
  if (!S_ISREG(st.st_mode)) {
    why = "is no regular file";
  } else if (st.st_uid != ::geteuid()) {
    why = "belongs to another user";
  } else if ((st.st_mode & 077) != 0) {
    why = "has group or other permissions";
  }
  if (why != nullptr && TraceEnabled()) Trace("shared memory %s/%s %s: not used", kShmFolder, name.c_str(), why);
  return why == nullptr;
}

APIRET FromOpenErrno(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ELOOP:  // a symbolic link in the object's place
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENXIO: return ERROR_ACCESS_DENIED;
    default: return ApiretFromErrno(err);
  }
}

std::string TempPrefix() { return ".os2tmp-" + std::to_string(::geteuid()) + "-"; }

// Removes what dead processes of this user left in the folder: temporary objects of creators
// that died before they published, and stale objects (their name counts as absent anyway, and
// a session that is not used again would keep them for good). Ours and held by no one: a
// creator holds its shared lock from the start, an object's holders for as long as they have
// it. Under the object's guard no one can take it up between the question and the removal.
void SweepDeadObjects(int folder) {
  int dfd = ::dup(folder);
  if (dfd < 0) return;
  DIR* d = ::fdopendir(dfd);
  if (d == nullptr) {
    ::close(dfd);
    return;
  }
  std::string temp = TempPrefix();
  std::string named = "os2-" + std::to_string(::geteuid()) + "-";
  while (struct dirent* e = ::readdir(d)) {
    bool is_temp = std::strncmp(e->d_name, temp.c_str(), temp.size()) == 0;
    if (!is_temp && std::strncmp(e->d_name, named.c_str(), named.size()) != 0) continue;
    int fd = ::openat(folder, e->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
        (is_temp || Guard(fd)) && NameIs(folder, e->d_name, fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(folder, e->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(d);
}

APIRET Grow(int fd, std::size_t bytes) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  std::size_t size = static_cast<std::size_t>(st.st_size);
  if (size >= bytes) return NO_ERROR;
  // fallocate, not ftruncate: it never shrinks the object when another process grew it in
  // the meantime, and it fails now (ENOSPC) rather than with a fault when the page is touched.
  int err = ::posix_fallocate(fd, static_cast<off_t>(size), static_cast<off_t>(bytes - size));
  if (err != 0) {
    if (TraceEnabled()) Trace("shared memory: cannot commit %zu bytes: %s", bytes, std::strerror(err));
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return NO_ERROR;
}

// Creates the object, committed to initial bytes and mapped at reserved bytes, and publishes
// it under its name, replacing a stale one.
APIRET Create(const std::string& object, std::size_t initial, std::size_t reserved, int prot,
              int& fd_out, char*& base_out) {
  Folder folder;
  if (folder.fd() < 0) return ApiretFromErrno(errno);
  SweepDeadObjects(folder.fd());

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempPrefix() + RandomHex();
    fd = ::openat(folder.fd(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return ApiretFromErrno(errno);
    }
    ::fchmod(fd, 0600);  // whatever the umask left
    if (::flock(fd, LOCK_SH) != 0 || !NameIs(folder.fd(), temp, fd)) {
      ::close(fd);  // taken by a sweeper between the creation and the lock
      fd = -1;
    }
  }
  if (fd < 0) return ERROR_ACCESS_DENIED;

  auto fail = [&](APIRET rc, char* base) {
    if (base != nullptr) ::munmap(base, reserved);
    ::unlinkat(folder.fd(), temp.c_str(), 0);
    ::close(fd);
    return rc;
  };
  if (initial > 0) {
    APIRET rc = Grow(fd, initial);
    if (rc != NO_ERROR) return fail(rc, nullptr);
  }
  void* p = ::mmap(nullptr, reserved, prot, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  char* base = static_cast<char*>(p);

  for (int attempt = 0; attempt < 16; ++attempt) {
    if (::linkat(folder.fd(), temp.c_str(), folder.fd(), object.c_str(), 0) == 0) {
      ::unlinkat(folder.fd(), temp.c_str(), 0);
      fd_out = fd;
      base_out = base;
      return NO_ERROR;
    }
    if (errno != EEXIST) return fail(ApiretFromErrno(errno), base);
    int old = ::openat(folder.fd(), object.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (old < 0) {
      if (errno == ENOENT) continue;  // gone meanwhile: link again
      return fail(FromOpenErrno(errno), base);
    }
    if (!Trustworthy(old, object)) {
      ::close(old);
      return fail(ERROR_ACCESS_DENIED, base);
    }
    Guard(old);
    if (!NameIs(folder.fd(), object, old)) {
      ::close(old);
      continue;
    }
    if (::flock(old, LOCK_EX | LOCK_NB) != 0) {
      ::close(old);
      return fail(ERROR_ALREADY_EXISTS, base);
    }
    // Stale: nobody holds it. Replace it in one step; openers that wait on its guard see
    // afterwards that the name refers to the new object.
    if (TraceEnabled()) Trace("shared memory %s/%s is stale: replaced", kShmFolder, object.c_str());
    int rc = ::renameat(folder.fd(), temp.c_str(), folder.fd(), object.c_str());
    int err = errno;
    ::close(old);
    if (rc != 0) return fail(ApiretFromErrno(err), base);
    fd_out = fd;
    base_out = base;
    return NO_ERROR;
  }
  return fail(ERROR_ALREADY_EXISTS, base);
}

// Opens a live object and takes a shared lock on it.
APIRET Open(const std::string& object, int& fd_out) {
  Folder folder;
  if (folder.fd() < 0) return ApiretFromErrno(errno);
  for (int attempt = 0; attempt < 64; ++attempt) {
    int fd = ::openat(folder.fd(), object.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FromOpenErrno(errno);
    if (!Trustworthy(fd, object)) {
      ::close(fd);
      return ERROR_ACCESS_DENIED;
    }
    Guard(fd);
    if (!NameIs(folder.fd(), object, fd)) {  // replaced or removed while we waited
      ::close(fd);
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {  // nobody holds it: what a dead process left
      ::close(fd);
      return ERROR_FILE_NOT_FOUND;
    }
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
      // Someone outside this protocol holds it exclusively; try again shortly.
      ::close(fd);
      ::usleep(1000);
      continue;
    }
    Unguard(fd);
    fd_out = fd;
    return NO_ERROR;
  }
  return ERROR_ACCESS_DENIED;
}

std::size_t RoundUp(std::size_t n) { return (n + kPageSize - 1) / kPageSize * kPageSize; }

}  // namespace

std::size_t SharedCommitted(const Allocation& a) {
  struct stat st;
  if (::fstat(a.fd, &st) != 0 || st.st_size <= 0) return 0;
  std::size_t size = RoundUp(static_cast<std::size_t>(st.st_size));
  return size < a.reserved ? size : a.reserved;
}

APIRET SharedGrow(const Allocation& a, std::size_t bytes) { return Grow(a.fd, bytes); }

namespace {

// A process that ends gives up the regions it still has, as OS/2 freed them at the end of a
// process; the last one's name goes with it.
void ReleaseAtExit() {
  for (Allocation& a : TakeSharedAllocations()) {
    ::munmap(a.base, a.reserved);
    SharedRelease(a);
  }
}

}  // namespace

void Register(Allocation a) {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(ReleaseAtExit); });
  AddAllocation(std::move(a));
}

void SharedRelease(Allocation& a) {
  if (a.pid != os2::ProcessId()) {
    // A forked child shares its parent's open object, and with it the parent's lock: only
    // the process that opened it may ask whether it was the last.
    ::close(a.fd);
    a.fd = -1;
    return;
  }
  Folder folder;
  Guard(a.fd);
  // Converting our shared lock succeeds only when no other process holds the object.
  if (::flock(a.fd, LOCK_EX | LOCK_NB) == 0 && folder.fd() >= 0 && NameIs(folder.fd(), a.object, a.fd)) {
    ::unlinkat(folder.fd(), a.object.c_str(), 0);
  }
  ::close(a.fd);
  a.fd = -1;
}

}  // namespace os2

using os2::kPageSize;

APIRET DosAllocSharedMem(PPVOID ppb, PCSZ pszName, ULONG cb, ULONG flag) {
  constexpr ULONG known = os2::kAccess | PAG_COMMIT | OBJ_TILE;
  std::string object;
  APIRET rc = NO_ERROR;
  if ((flag & ~known) != 0) {
    if (os2::TraceEnabled()) os2::Trace("DosAllocSharedMem: unsupported flag bits 0x%x", flag & ~known);
    rc = ERROR_INVALID_PARAMETER;
  } else if (ppb == nullptr || cb == 0 || (flag & os2::kAccess) == 0) {
    rc = ERROR_INVALID_PARAMETER;
  } else if (cb > os2::kMaxRegion) {
    rc = ERROR_NOT_ENOUGH_MEMORY;
  } else {
    rc = os2::ObjectName(pszName, object);
  }
  if (rc == NO_ERROR) {
    std::size_t reserved = os2::RoundUp(cb);
    ULONG attrs = flag & os2::kAccess;
    int fd = -1;
    char* base = nullptr;
    rc = os2::Create(object, (flag & PAG_COMMIT) ? reserved : 0, reserved, os2::Protection(attrs), fd, base);
    if (rc == NO_ERROR) {
      os2::Allocation a;
      a.base = base;
      a.reserved = reserved;
      a.attrs = attrs;
      a.shared = true;
      a.pid = os2::ProcessId();
      a.fd = fd;
      a.object = object;
      a.page_attrs.assign(reserved / kPageSize, attrs);
      *ppb = base;
      os2::Register(std::move(a));
    }
  }
  if (os2::TraceEnabled()) {
    os2::Trace("DosAllocSharedMem(%s, %u, 0x%x) = %u", os2::TraceText(pszName).c_str(), cb, flag, rc);
  }
  return rc;
}

APIRET DosGetNamedSharedMem(PPVOID ppb, PCSZ pszName, ULONG flag) {
  std::string object;
  APIRET rc = NO_ERROR;
  if ((flag & ~os2::kAccess) != 0) {
    if (os2::TraceEnabled()) os2::Trace("DosGetNamedSharedMem: unsupported flag bits 0x%x", flag & ~os2::kAccess);
    rc = ERROR_INVALID_PARAMETER;
  } else if (ppb == nullptr || (flag & os2::kAccess) == 0) {
    rc = ERROR_INVALID_PARAMETER;
  } else {
    rc = os2::ObjectName(pszName, object);
  }
  if (rc == NO_ERROR) {
    int fd = -1;
    rc = os2::Open(object, fd);
    if (rc == NO_ERROR) {
      ULONG attrs = flag & os2::kAccess;
      void* p = ::mmap(nullptr, os2::kMaxRegion, os2::Protection(attrs), MAP_SHARED, fd, 0);
      if (p == MAP_FAILED) {
        os2::Allocation a;
        a.pid = os2::ProcessId();
        a.fd = fd;
        a.object = object;
        os2::SharedRelease(a);
        rc = ERROR_NOT_ENOUGH_MEMORY;
      } else {
        os2::Allocation a;
        a.base = static_cast<char*>(p);
        a.reserved = os2::kMaxRegion;
        a.attrs = attrs;
        a.shared = true;
        a.pid = os2::ProcessId();
        a.fd = fd;
        a.object = object;
        a.page_attrs.assign(os2::kMaxRegion / kPageSize, attrs);
        *ppb = p;
        os2::Register(std::move(a));
      }
    }
  }
  if (os2::TraceEnabled()) {
    os2::Trace("DosGetNamedSharedMem(%s, 0x%x) = %u", os2::TraceText(pszName).c_str(), flag, rc);
  }
  return rc;
}
