// Shared-memory objects in /dev/shm: names, creation, opening, growth and release under the
// lock protocol.
#include "os2/dos/sharedobject.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "os2/dos/hostio.h"
#include "os2/dos/names.h"
#include "os2/dos/session.h"
#include "os2/dos/trace.h"

namespace os2 {

namespace {

constexpr const char* kShmFolder = "/dev/shm";
// Fresh temporary names a creator tries; each is taken again only by a 1 in 2^64 chance, or
// when a sweeper removes the new object before its creator could lock it.
constexpr int kTempAttempts = 100;
// Links into place a creator tries while other processes keep creating and removing objects
// of the same name.
constexpr int kLinkAttempts = 16;
// Opens tried while the name keeps being replaced under the opener.
constexpr int kOpenAttempts = 64;
// The pause before trying again when someone outside this protocol locks the object.
constexpr useconds_t kBusyPauseMicroseconds = 1000;

std::chrono::milliseconds g_patience{5000};

// A descriptor of an object held under the object's guard, from construction on.
//
// Destroying it closes the descriptor: that one close gives back the guard and whatever flock
// the descriptor holds. Unguard gives back only the guard and hands the descriptor over, still
// open.
class GuardedFd {
 public:
  enum Wait {
    kTry,      // one attempt: the sweep never waits on anybody's object
    kPatient,  // up to GuardPatience: a step on an object of the own session
  };

  // Takes fd and tries for the guard as wait says. held() is false when it could not be had;
  // busy() tells whether another process held it all the time. The descriptor is kept.
  GuardedFd(OwnedFd fd, Wait wait) : fd_(std::move(fd)) {
    auto deadline = std::chrono::steady_clock::now() + g_patience;
    useconds_t pause = 100;
    for (;;) {
      if (SetGuard(F_WRLCK)) {
        held_ = true;
        return;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EACCES) {  // fcntl itself failed
        error_ = errno;
        return;
      }
      if (wait == kTry || std::chrono::steady_clock::now() >= deadline) {
        busy_ = true;
        return;
      }
      // Another process is in one of its few steps on the object: they take microseconds.
      ::usleep(pause);
      pause = std::min<useconds_t>(pause * 2, 20000);
    }
  }
  GuardedFd(const GuardedFd&) = delete;
  GuardedFd& operator=(const GuardedFd&) = delete;

  int get() const { return fd_.get(); }
  bool held() const { return held_; }
  bool busy() const { return busy_; }
  int error() const { return error_; }  // why fcntl failed, when it was not busy

  OwnedFd Unguard() {
    if (held_) SetGuard(F_UNLCK);
    held_ = false;
    return std::move(fd_);
  }

 private:
  bool SetGuard(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;  // the first byte
    return ::fcntl(fd_.get(), F_OFD_SETLK, &lock) == 0;
  }

  OwnedFd fd_;
  bool held_ = false;
  bool busy_ = false;
  int error_ = 0;
};

thread_local std::string t_refusal;

std::string ObjectPath(const std::string& name) { return std::string(kShmFolder) + "/" + name; }

// The refusal of a guard that could not be had for the object name. One that another process
// kept for all of GuardPatience is said on standard error as well, once for each object: the
// person can then look for the stopped process.
APIRET RefuseGuard(const GuardedFd& guarded, const std::string& name) {
  if (!guarded.busy()) {
    Refuse("cannot lock " + ObjectPath(name) + ": " + std::strerror(guarded.error()));
    return ERROR_ACCESS_DENIED;
  }
  long long ms = g_patience.count();
  std::string waited = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  Refuse("another process has held the lock of " + ObjectPath(name) + " for " + waited +
         " (a stopped, traced or hung process of this user?): given up");
  static std::mutex m;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> lock(m);
  if (said.insert(name).second) std::fprintf(stderr, "os2: %s\n", t_refusal.c_str());
  return ERROR_SHARING_VIOLATION;
}

// An invalid OS2_SESSION is said on standard error, once for each value met.
void ReportSession(const std::string& error) {
  static std::mutex m;
  static std::string last;
  std::lock_guard<std::mutex> lock(m);
  if (error == last) return;
  last = error;
  std::fprintf(stderr, "os2: %s\n", error.c_str());
}

OwnedFd OpenFolder() { return OwnedFd(::open(kShmFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

// The shared-memory folder for the *at calls of every step, opened once by each process (a
// forked child opens its own): -1 with errno set when it cannot be opened. Its reading
// position is never used: a listing opens the folder anew.
int Folder() {
  static std::mutex m;
  static OwnedFd* folder = new OwnedFd;  // outlives static destructors
  static pid_t opened_by = 0;
  std::lock_guard<std::mutex> lock(m);
  if (opened_by != ProcessId() || !folder->valid()) {
    // A forked child's copy is its parent's description: it is left to the parent.
    (void)folder->release();
    folder->reset(::open(kShmFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder->valid()) return -1;
    opened_by = ProcessId();
  }
  return folder->get();
}

APIRET RefuseFolder() {
  int err = errno;
  Refuse("cannot open the folder " + std::string(kShmFolder) + ": " + std::strerror(err));
  return ApiretFromErrno(err);
}

// Opens an existing object by name without following a symbolic link and without waiting.
OwnedFd OpenExisting(int folder, const char* name) {
  return OwnedFd(::openat(folder, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// Why an object must not be used, or "" when it may be.
std::string Distrust(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "is no regular file";
  if (st.st_uid != ::geteuid()) return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  if ((st.st_mode & kGroupOtherPermissions) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("has group or other permissions (mode ") + mode + ")";
  }
  return "";
}

bool Trustworthy(int fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Refuse("cannot ask about " + ObjectPath(name) + ": " + std::strerror(errno));
    return false;
  }
  std::string why = Distrust(st);
  if (!why.empty()) Refuse(ObjectPath(name) + " " + why + ": not used");
  return why.empty();
}

// Whether anybody holds the object's flock through another descriptor than fd (a shared
// lock that fd holds itself is converted). False when nobody does: fd then holds the object
// exclusively.
bool OthersHold(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) != 0; }

// The code for a failed open of object name; a refusal says why.
APIRET FromOpenErrno(int err, const std::string& name) {
  if (err != ENOENT) {
    Refuse("cannot open " + ObjectPath(name) + ": " +
           (err == ELOOP ? std::string("it is a symbolic link") : std::strerror(err)));
  }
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

std::string UserPart() { return std::to_string(::geteuid()) + "-"; }
// Names of this user's objects, and of the temporary objects of their creators.
std::string PublishedPrefix() { return "os2-" + UserPart(); }
std::string TempPrefix() { return ".os2tmp-" + UserPart(); }

// Removes what dead processes of this user left in the folder: temporary objects of creators
// that died before they published, and stale objects (their name counts as absent anyway, and
// a session that is not used again would keep them for good). Ours and held by no one: a
// creator holds its shared lock from the start, an object's holders for as long as they have
// it. Under the object's guard no one can take it up between the question and the removal;
// a temporary object is never opened by name, so it needs no guard.
void SweepDeadObjects(int folder) {
  const std::string temp = TempPrefix();
  const std::string published = PublishedPrefix();
  ForEachEntry(folder, [&](const char* name) {
    bool is_temp = std::strncmp(name, temp.c_str(), temp.size()) == 0;
    if (!is_temp && std::strncmp(name, published.c_str(), published.size()) != 0) return;
    OwnedFd fd = OpenExisting(folder, name);
    if (!fd.valid()) return;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !Distrust(st).empty()) return;
    auto dead = [&](int object) { return StillNamed(folder, name, object) && !OthersHold(object); };
    if (is_temp) {
      if (dead(fd.get())) ::unlinkat(folder, name, 0);
    } else {
      // Never waited for: its guard may be held by a process that stopped in one of its steps,
      // and one such process must not hold up every session of the user. A busy object is
      // left to a later sweep.
      GuardedFd guarded(std::move(fd), GuardedFd::kTry);
      if (guarded.held() && dead(guarded.get())) ::unlinkat(folder, name, 0);
    }
  });
}

// A fresh temporary object of this process, private and holding its shared lock.
APIRET CreateTemp(int folder, std::string& temp, OwnedFd& out) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    temp = TempPrefix() + RandomHex();
    OwnedFd fd(::openat(folder, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      Refuse("cannot create an object in " + std::string(kShmFolder) + ": " + std::strerror(errno));
      return ApiretFromErrno(errno);
    }
    ::fchmod(fd.get(), kPrivateFileMode);  // whatever the umask left
    // A sweeper may take it between the creation and the lock. An object that could not be
    // locked is removed again (while it is still ours), so that no try leaves one behind.
    if (::flock(fd.get(), LOCK_SH) != 0) {
      if (StillNamed(folder, temp.c_str(), fd.get())) ::unlinkat(folder, temp.c_str(), 0);
      continue;
    }
    if (!StillNamed(folder, temp.c_str(), fd.get())) continue;
    out = std::move(fd);
    return NO_ERROR;
  }
  Refuse("cannot create an object in " + std::string(kShmFolder) + ": every fresh name was taken at once");
  return ERROR_ACCESS_DENIED;
}

// Links the temporary object temp into place as name. A stale object of that name is replaced
// in one step; a live one gives ERROR_ALREADY_EXISTS.
APIRET Publish(int folder, const std::string& temp, const std::string& name) {
  for (int attempt = 0; attempt < kLinkAttempts; ++attempt) {
    if (::linkat(folder, temp.c_str(), folder, name.c_str(), 0) == 0) {
      ::unlinkat(folder, temp.c_str(), 0);
      return NO_ERROR;
    }
    if (errno != EEXIST) {
      Refuse("cannot publish " + ObjectPath(name) + ": " + std::strerror(errno));
      return ApiretFromErrno(errno);
    }
    OwnedFd old = OpenExisting(folder, name.c_str());
    if (!old.valid()) {
      if (errno == ENOENT) continue;  // gone meanwhile: link again
      return FromOpenErrno(errno, name);
    }
    if (!Trustworthy(old.get(), name)) return ERROR_ACCESS_DENIED;
    GuardedFd guarded(std::move(old), GuardedFd::kPatient);
    if (!guarded.held()) return RefuseGuard(guarded, name);
    if (!StillNamed(folder, name.c_str(), guarded.get())) continue;
    if (OthersHold(guarded.get())) {
      Refuse(ObjectPath(name) + " is in use by another process of this user");
      return ERROR_ALREADY_EXISTS;
    }
    // Stale: nobody holds it. Replace it in one step; openers that wait on its guard see
    // afterwards that the name refers to the new object.
    if (TraceEnabled()) Trace("shared memory %s is stale: replaced", ObjectPath(name).c_str());
    if (::renameat(folder, temp.c_str(), folder, name.c_str()) == 0) return NO_ERROR;
    Refuse("cannot publish " + ObjectPath(name) + ": " + std::strerror(errno));
    return ApiretFromErrno(errno);
  }
  Refuse(ObjectPath(name) + " kept being replaced by other processes while it was published");
  return ERROR_ALREADY_EXISTS;
}

}  // namespace

APIRET ObjectName(PCSZ region, std::string& name) {
  if (region == nullptr) return ERROR_INVALID_NAME;
  const char* p = region;
  if (!IsNameSeparator(*p++)) return ERROR_INVALID_NAME;
  for (const char* k = "SHAREMEM"; *k; ++k, ++p) {
    if (UpperAscii(*p) != *k) return ERROR_INVALID_NAME;
  }
  if (!IsNameSeparator(*p++) || *p == '\0') return ERROR_INVALID_NAME;
  std::string session, error;
  if (!SessionName(session, error)) {
    ReportSession(error);
    Refuse(error);
    return ERROR_INVALID_NAME;
  }
  name = PublishedPrefix() + session + "-";
  for (; *p; ++p) name += IsNameSeparator(*p) ? '.' : UpperAscii(*p);
  if (name.size() > NAME_MAX) {
    Refuse("the object name " + name + " is longer than " + std::to_string(NAME_MAX) + " bytes");
    return ERROR_FILENAME_EXCED_RANGE;
  }
  return NO_ERROR;
}

APIRET CreateObject(const std::string& name, std::size_t initial, std::size_t reserved, int prot,
                    SharedObject& out, char*& base) {
  {
    OwnedFd listed = OpenFolder();
    if (!listed.valid()) return RefuseFolder();
    SweepDeadObjects(listed.get());
  }
  const int folder = Folder();
  if (folder < 0) return RefuseFolder();

  std::string temp;
  OwnedFd fd;
  APIRET rc = CreateTemp(folder, temp, fd);
  if (rc != NO_ERROR) return rc;
  SharedObject object{std::move(fd), name, ProcessId()};

  // The pages are had before the object is published: a creation that fails leaves nothing
  // under the name.
  char* mapped = nullptr;
  if (initial > 0) rc = GrowObject(object, initial);
  if (rc == NO_ERROR) {
    void* p = ::mmap(nullptr, reserved, prot, MAP_SHARED, object.fd.get(), 0);
    if (p == MAP_FAILED) {
      Refuse("cannot map " + std::to_string(reserved) + " bytes of " + ObjectPath(name) + ": " + std::strerror(errno));
      rc = ERROR_NOT_ENOUGH_MEMORY;
    } else {
      mapped = static_cast<char*>(p);
      rc = Publish(folder, temp, name);
    }
  }
  if (rc != NO_ERROR) {
    if (mapped != nullptr) ::munmap(mapped, reserved);
    ::unlinkat(folder, temp.c_str(), 0);
    return rc;
  }
  out = std::move(object);
  base = mapped;
  return NO_ERROR;
}

APIRET OpenObject(const std::string& name, SharedObject& out) {
  const int folder = Folder();
  if (folder < 0) return RefuseFolder();
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    {
      OwnedFd fd = OpenExisting(folder, name.c_str());
      if (!fd.valid()) return FromOpenErrno(errno, name);
      if (!Trustworthy(fd.get(), name)) return ERROR_ACCESS_DENIED;
      GuardedFd guarded(std::move(fd), GuardedFd::kPatient);
      if (!guarded.held()) return RefuseGuard(guarded, name);
      if (!StillNamed(folder, name.c_str(), guarded.get())) continue;  // replaced or removed while we waited
      if (!OthersHold(guarded.get())) return ERROR_FILE_NOT_FOUND;  // what a dead process left
      if (::flock(guarded.get(), LOCK_SH | LOCK_NB) == 0) {
        out = SharedObject{guarded.Unguard(), name, ProcessId()};
        return NO_ERROR;
      }
    }  // closed, and its guard given back with it
    // Someone outside this protocol holds it exclusively: try again shortly.
    ::usleep(kBusyPauseMicroseconds);
  }
  Refuse(ObjectPath(name) + " is kept locked by a process outside the lock protocol");
  return ERROR_ACCESS_DENIED;
}

std::size_t ObjectSize(const SharedObject& object) {
  struct stat st;
  if (::fstat(object.fd.get(), &st) != 0 || st.st_size <= 0) return 0;
  return static_cast<std::size_t>(st.st_size);
}

APIRET GrowObject(const SharedObject& object, std::size_t bytes) {
  struct stat st;
  if (::fstat(object.fd.get(), &st) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  std::size_t size = static_cast<std::size_t>(st.st_size);
  if (size >= bytes) return NO_ERROR;
  // fallocate, not ftruncate: it never shrinks the object when another process grew it in
  // the meantime, and it fails now (ENOSPC) rather than with a fault when the page is touched.
  int err = ::posix_fallocate(object.fd.get(), static_cast<off_t>(size), static_cast<off_t>(bytes - size));
  if (err != 0) {
    Refuse("cannot commit " + std::to_string(bytes) + " bytes of " + ObjectPath(object.name) + ": " + std::strerror(err));
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return NO_ERROR;
}

void ReleaseObject(SharedObject& object) {
  if (object.holder != ProcessId()) {
    // A forked child shares its parent's open object, and with it the parent's lock: only
    // the process that opened it may ask whether it was the last.
    object.fd.reset();
    return;
  }
  const int folder = Folder();
  GuardedFd guarded(std::move(object.fd), GuardedFd::kPatient);
  // Without the guard the name stays: a stale object, which the next sweep removes.
  if (!guarded.held()) {
    RefuseGuard(guarded, object.name);
    return;
  }
  // Converting our shared lock succeeds only when no other process holds the object.
  if (!OthersHold(guarded.get()) && folder >= 0 && StillNamed(folder, object.name.c_str(), guarded.get())) {
    ::unlinkat(folder, object.name.c_str(), 0);
  }
}

std::chrono::milliseconds SetGuardPatience(std::chrono::milliseconds patience) {
  std::chrono::milliseconds old = g_patience;
  g_patience = patience;
  return old;
}

void ClearRefusal() { t_refusal.clear(); }

void Refuse(const std::string& why) {
  t_refusal = why;
  if (TraceEnabled()) Trace("shared memory: %s", why.c_str());
}

const std::string& Refusal() { return t_refusal; }

}  // namespace os2
