#include "record/apply_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>

#include "os2/dos/drivefs.h"
#include "record/textfile.h"

namespace kvhost {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's limit of links followed in one lookup

std::string Why(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// The temporary name for the file called base, as the platform layer names its own
// (".<base>.tmp-<16 hex digits>", on a FAT drive an 8.3 name "~KXXXXXX.TMP"), so that either
// one's sweep of leftovers knows the other's.
std::string TempNameFor(const std::string& folder, const std::string& base) {
  static std::mt19937_64 rng(std::random_device{}() ^ static_cast<unsigned long>(::getpid()));
  // A FAT drive keeps 8.3 names only: a long one would be a broken name on OS/2.
  if (os2::ShortNamesOnly(folder)) return folder + "/" + os2::ShortTempName(rng());
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(rng()));
  std::size_t room = NAME_MAX - 1 - 5 - 16;
  return folder + "/." + base.substr(0, room) + ".tmp-" + hex;
}

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool CopyBytes(int from, int to) {
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, buf, static_cast<std::size_t>(n))) return false;
  }
}

// A new file in folder that nobody can open by a name yet: an unnamed one where the file
// system has them, else a fresh name (temp tells which; "" for an unnamed file), told to
// on_temp before the file takes it (a run cut short while it is written leaves it behind).
HostFd NewFileIn(const std::string& folder, const std::string& base, std::string& temp,
                 const std::function<void(const std::string&)>& on_temp) {
  temp.clear();
  HostFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd.valid()) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TempNameFor(folder, base);
    if (on_temp) on_temp(temp);
    HostFd named(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (named.valid() || errno != EEXIST) return named;
  }
  return HostFd();
}

}  // namespace

HostFd& HostFd::operator=(HostFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

HostFd::~HostFd() {
  if (fd_ >= 0) {
    int saved = errno;
    ::close(fd_);
    errno = saved;
  }
}

std::string IdentityOf(const struct stat& st) {
  auto ns = [](const struct timespec& t) {
    return std::to_string(static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
  };
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + " " +
         std::to_string(static_cast<unsigned long long>(st.st_ino)) + " " +
         std::to_string(static_cast<long long>(st.st_size)) + " " + ns(st.st_mtim) + " " + ns(st.st_ctim);
}

std::string IdentityOfPath(const std::string& path, std::string& error) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    // On a mounted drive whose identities do not last, what the file holds, as the view notes it.
    if (!S_ISREG(st.st_mode) || !os2::WeakIdentity(path)) return IdentityOf(st);
    std::string id = os2::ContentIdentityOf(path);
    if (id.empty()) error = Why("cannot read", path, errno ? errno : EIO);
    return id;
  }
  if (errno == ENOENT || errno == ENOTDIR) return "absent";
  error = Why("cannot look at", path, errno);
  return "";
}

bool FollowLinks(const std::string& path, std::string& out, std::string& error) {
  std::string cur = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = cur;
      return true;
    }
    char buf[PATH_MAX];
    ssize_t n = ::readlink(cur.c_str(), buf, sizeof buf - 1);
    if (n < 0) {
      error = Why("cannot read the link", cur, errno);
      return false;
    }
    buf[n] = '\0';
    cur = buf[0] == '/' ? std::string(buf) : FolderOf(cur) + "/" + buf;
  }
  error = Why("cannot follow", path, ELOOP);
  return false;
}

bool ReadLink(const std::string& path, std::string& target) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  if (n < 0) return false;
  target.assign(buf, static_cast<std::size_t>(n));
  return true;
}

FileMeta MetaOf(const struct stat& st, bool keep_mtime) {
  FileMeta m;
  m.mode = st.st_mode & 07777;
  m.uid = st.st_uid;
  m.gid = st.st_gid;
  m.keep_mtime = keep_mtime;
  m.mtime = st.st_mtim;
  return m;
}

void (*CutPointHook)() = nullptr;

void CutPoint() {
  if (CutPointHook != nullptr) CutPointHook();
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  std::filesystem::path whole = std::filesystem::absolute(path, ec);
  std::string s = (ec ? std::filesystem::path(path) : whole).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool FolderNames(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  while (const struct dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  ::closedir(d);
  return true;
}

bool SyncFolder(const std::string& path, std::string& error) {
  HostFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    error = Why("cannot open the folder", path, errno);
    return false;
  }
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != EROFS) {
    error = Why("cannot sync the folder", path, errno);
    return false;
  }
  return true;
}

namespace {

bool ReplaceCopying(const std::string& path, bool follow, const std::string& source, const FileMeta& meta,
                    const std::function<void(const std::string&)>& on_temp, std::string& error,
                    const std::string& stage_dir, std::string* unsynced);

}  // namespace

bool ReplaceWithCopy(const std::string& path, const std::string& source, const FileMeta& meta,
                     const std::function<void(const std::string&)>& on_temp, std::string& error,
                     const std::string& stage_dir, std::string* unsynced) {
  return ReplaceCopying(path, true, source, meta, on_temp, error, stage_dir, unsynced);
}

namespace {

bool ReplaceCopying(const std::string& path, bool follow, const std::string& source, const FileMeta& meta,
                    const std::function<void(const std::string&)>& on_temp, std::string& error,
                    const std::string& stage_dir, std::string* unsynced) {
  std::string final_path = path;
  if (follow && !FollowLinks(path, final_path, error)) return false;
  std::string folder = FolderOf(final_path), base = BaseOf(final_path);
  // The source is the host's own (the view's file, a kept original): a regular file, never
  // a FIFO someone left in its place.
  std::string why;
  HostFd in(OpenRegularFile(source, why));
  if (!in.valid()) {
    error = "cannot read " + source + ": " + why;
    return false;
  }
  std::string temp;
  HostFd out = NewFileIn(folder, base, temp, on_temp);
  if (!out.valid()) {
    error = Why("cannot make a new file in", folder, errno);
    return false;
  }
  // A sweep of leftovers (the platform's or ours) never takes a file that is still locked.
  (void)::flock(out.get(), LOCK_EX | LOCK_NB);
  auto fail = [&](const std::string& what, const std::string& name) {
    int err = errno;
    if (!temp.empty()) ::unlink(temp.c_str());
    error = Why(what, name, err);
    return false;
  };
  if (!CopyBytes(in.get(), out.get())) return fail("cannot copy into", final_path);
  bool mine = (meta.uid == static_cast<uid_t>(-1) || meta.uid == ::geteuid()) &&
              (meta.gid == static_cast<gid_t>(-1) || meta.gid == ::getegid());
  // Only root may give a file away; others keep at least the group where they can.
  if (!mine && ::fchown(out.get(), meta.uid, meta.gid) != 0) (void)::fchown(out.get(), static_cast<uid_t>(-1), meta.gid);
  if (::fchmod(out.get(), meta.mode) != 0) return fail("cannot set the mode of", final_path);
  if (meta.keep_mtime) {
    // Both times given as values: guestmount (a FAT or JFS partition of a disk image) takes an
    // access time of UTIME_OMIT for a request to set the modification time to now as well.
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct timespec times[2] = {now, meta.mtime};
    if (::futimens(out.get(), times) != 0) return fail("cannot set the time of", final_path);
  }
  if (::fsync(out.get()) != 0) return fail("cannot sync", final_path);
  if (temp.empty()) {
    // The unnamed file gets its name for the rename in stage_dir where that folder shares the
    // file's mount (linkat refuses another one), else beside the file it replaces.
    std::string self = "/proc/self/fd/" + std::to_string(out.get());
    for (const std::string& in_folder : {stage_dir, folder}) {
      if (in_folder.empty()) continue;
      temp = TempNameFor(in_folder, base);
      if (on_temp) on_temp(temp);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      temp.clear();
      if (in_folder == folder) return fail("cannot name a new file in", folder);
    }
  }
  CutPoint();
  if (::rename(temp.c_str(), final_path.c_str()) != 0) return fail("cannot rename a new file over", final_path);
  CutPoint();
  if (unsynced != nullptr) {
    *unsynced = folder;
    return true;
  }
  return SyncFolder(folder, error);
}

// From this size on a file is taken rather than copied. Below it a copy costs less: syncing
// what an exit wrote in the view a while before took 0.6 ms here where a fresh copy of the same
// 4 KB beside its name took 0.25 ms (ext4, medians of 25 demo installations), while at 43 MB
// the copy alone takes some 15 ms.
constexpr off_t kTakeFrom = 1 << 20;

// The source taken as it is (see ReplaceWithFile); false with take false when it cannot be
// taken, so that the caller copies it instead.
bool ReplaceTaking(const std::string& path, bool follow, const std::string& source, const FileMeta& meta,
                   std::string& error, std::string* unsynced, bool& take) {
  take = false;
  std::string final_path = path;
  if (follow && !FollowLinks(path, final_path, error)) return false;
  const std::string folder = FolderOf(final_path);
  std::string why;
  HostFd in(OpenRegularFile(source, why));
  struct stat src, dir;
  if (!in.valid() || ::fstat(in.get(), &src) != 0 || !S_ISREG(src.st_mode) || src.st_size < kTakeFrom || src.st_nlink != 1 ||
      src.st_uid != ::geteuid() || ::stat(folder.c_str(), &dir) != 0 || dir.st_dev != src.st_dev ||
      meta.keep_mtime || os2::ShortNamesOnly(folder))
    return false;
  take = true;
  bool mine = (meta.uid == static_cast<uid_t>(-1) || meta.uid == ::geteuid()) &&
              (meta.gid == static_cast<gid_t>(-1) || meta.gid == ::getegid());
  if (!mine && ::fchown(in.get(), meta.uid, meta.gid) != 0) (void)::fchown(in.get(), static_cast<uid_t>(-1), meta.gid);
  if (::fchmod(in.get(), meta.mode) != 0) {
    error = Why("cannot set the mode of", source, errno);
    return false;
  }
  // Never synced by the exit that wrote it: its bytes are durable before they take the name.
  if (::fsync(in.get()) != 0) {
    error = Why("cannot sync", source, errno);
    return false;
  }
  CutPoint();
  if (::rename(source.c_str(), final_path.c_str()) != 0) {
    // Two mounts of one file system (a bind mount) share a device and refuse the rename: copied.
    if (errno == EXDEV) {
      take = false;
      return false;
    }
    error = Why("cannot rename a new file over", final_path, errno);
    return false;
  }
  CutPoint();
  if (unsynced != nullptr) {
    *unsynced = folder;
    return true;
  }
  return SyncFolder(folder, error);
}

bool ReplaceWithFileOrCopy(const std::string& path, bool follow, const std::string& source, const FileMeta& meta,
                           const std::function<void(const std::string&)>& on_temp, std::string& error,
                           const std::string& stage_dir, std::string* unsynced) {
  bool take = false;
  if (ReplaceTaking(path, follow, source, meta, error, unsynced, take)) return true;
  if (take) return false;
  error.clear();
  return ReplaceCopying(path, follow, source, meta, on_temp, error, stage_dir, unsynced);
}

}  // namespace

bool ReplaceWithFile(const std::string& path, const std::string& source, const FileMeta& meta,
                     const std::function<void(const std::string&)>& on_temp, std::string& error,
                     const std::string& stage_dir, std::string* unsynced) {
  return ReplaceWithFileOrCopy(path, true, source, meta, on_temp, error, stage_dir, unsynced);
}

bool ReplaceNameWithFile(const std::string& path, const std::string& source, const FileMeta& meta,
                         const std::function<void(const std::string&)>& on_temp, std::string& error,
                         const std::string& stage_dir, std::string* unsynced) {
  return ReplaceWithFileOrCopy(path, false, source, meta, on_temp, error, stage_dir, unsynced);
}

bool WriteWhole(const std::string& path, const std::string& bytes, mode_t mode, std::string& error,
                bool sync_folder) {
  std::string folder = FolderOf(path), temp;
  HostFd out;
  for (int attempt = 0; attempt < 100 && !out.valid(); ++attempt) {
    temp = TempNameFor(folder, BaseOf(path));
    out = HostFd(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out.valid() && errno != EEXIST) break;
  }
  if (!out.valid()) {
    error = Why("cannot make a new file in", folder, errno);
    return false;
  }
  if (!WriteAll(out.get(), bytes.data(), bytes.size()) || ::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0 ||
      ::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    error = Why("cannot write", path, err);
    return false;
  }
  return !sync_folder || SyncFolder(folder, error);
}

bool KeepAs(const std::string& path, const std::string& copy, std::string& error) {
  std::string target;
  if (!FollowLinks(path, target, error)) return false;
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) {
    error = Why("cannot look at", target, errno);
    return false;
  }
  // A file with other names could still be changed in place through them: it is copied.
  if (st.st_nlink == 1) {
    if (::link(target.c_str(), copy.c_str()) == 0) return true;
    // Another file system, or a file the kernel lets only its owner link (protected_hardlinks).
    if (errno != EXDEV && errno != EPERM && errno != EMLINK) {
      error = Why("cannot keep", target, errno);
      return false;
    }
  }
  // The copy is the host's own and private (it may hold a security code); the manifest keeps
  // the original's mode and owner to put back.
  FileMeta own = MetaOf(st, true);
  own.mode = 0600;
  own.uid = static_cast<uid_t>(-1);
  own.gid = static_cast<gid_t>(-1);
  return ReplaceWithCopy(copy, target, own, nullptr, error);
}

bool ReplaceWithLink(const std::string& path, const std::string& target,
                     const std::function<void(const std::string&)>& on_temp, std::string& error) {
  std::string folder = FolderOf(path);
  std::string temp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TempNameFor(folder, BaseOf(path));
    if (on_temp) on_temp(temp);
    if (::symlink(target.c_str(), temp.c_str()) == 0) break;
    if (errno != EEXIST) {
      error = Why("cannot make a link in", folder, errno);
      return false;
    }
    temp.clear();
  }
  if (temp.empty()) {
    error = Why("cannot make a link in", folder, EEXIST);
    return false;
  }
  CutPoint();
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    error = Why("cannot rename a link over", path, err);
    return false;
  }
  CutPoint();
  return SyncFolder(folder, error);
}

bool RemoveName(const std::string& path, std::string& error, bool sync_folder) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    error = Why("cannot remove", path, errno);
    return false;
  }
  int rc = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  if (rc != 0 && errno != ENOENT) {
    error = Why("cannot remove", path, errno);
    return false;
  }
  return !sync_folder || SyncFolder(FolderOf(path), error);
}

bool MakeFolder(const std::string& path, mode_t mode, std::string& error) {
  if (::mkdir(path.c_str(), mode) != 0) {
    struct stat st;
    if (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    error = Why("cannot make the folder", path, errno);
    return false;
  }
  // mkdir takes the umask off; the folder gets the mode the installation gave it.
  if (::chmod(path.c_str(), mode) != 0) {
    error = Why("cannot set the mode of", path, errno);
    return false;
  }
  return SyncFolder(FolderOf(path), error);
}

bool MakeFolders(const std::string& path, std::string& error) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    error = Why("cannot make the folder", path, ENOTDIR);
    return false;
  }
  std::string parent = FolderOf(path);
  if (parent != path && !MakeFolders(parent, error)) return false;
  if (::mkdir(path.c_str(), 0700) != 0) {
    if (errno == EEXIST) return true;
    error = Why("cannot make the folder", path, errno);
    return false;
  }
  // Whatever the umask took off.
  if (::chmod(path.c_str(), 0700) != 0) {
    error = Why("cannot set the mode of", path, errno);
    return false;
  }
  return true;
}

}  // namespace kvhost
