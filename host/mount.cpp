#include "host/mount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/mount_tool.h"
#include "os2/dos/drivefs.h"
#include "record/apply_file.h"
#include "record/manifest.h"
#include "record/state.h"
#include "record/textfile.h"

namespace kvhost {

namespace {

// A new private folder (mkdtemp: 0700) to mount drive letter on, $TMPDIR/kvdrive-<letter>-XXXXXX
// (/tmp without TMPDIR), as an absolute path; "" with error set when none can be made.
std::string MountFolder(char letter, std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = AbsolutePath(tmp && *tmp ? tmp : "/tmp") + "/kvdrive-" +
                      static_cast<char>(std::tolower(static_cast<unsigned char>(letter))) + "-XXXXXX";
  if (!::mkdtemp(templ.data())) {
    error = std::strerror(errno);
    return "";
  }
  return templ;
}

// The mount of a source that a command of this user left (killed before it unmounted): its
// tool ended once everything it held is written, then its note removed.
bool ClearLeftover(const std::string& note, DriveSource::Kind kind, std::string& error) {
  std::string text, why;
  if (!ReadRegularFile(note, text, why)) return true;
  std::vector<std::string> lines = SplitLines(text);
  if (lines.size() >= 2) {
    pid_t pid = static_cast<pid_t>(std::atol(lines[0].c_str()));
    const std::string& folder = lines[1];
    if (pid > 0 && ::kill(pid, 0) == 0 && ServesMount(pid, folder)) {
      std::fprintf(stderr, "kvhost: unmounting %s, which an earlier kvhost left mounted (pid %d)\n", folder.c_str(),
                   static_cast<int>(pid));
      int pidfd = PidFd(pid);
      bool ok = EndMount(kind, folder, pid, pidfd, false, error);
      if (pidfd >= 0) ::close(pidfd);
      if (!ok) return false;
    } else if (!folder.empty() && folder[0] == '/' && !IsMountPoint(folder)) {
      (void)::rmdir(folder.c_str());
    }
  }
  ::unlink(note.c_str());
  return true;
}

// Takes the lock of a source among this user's mounts (lock_path, in folder dir), to be held
// until it is unmounted; one that another command of this user holds is waited for, saying so
// once, or with wait false refused. Mounted once it is held, else Held or Failed with error set
// as Mounts::Mount says them.
Mounts::Result LockSource(const std::string& lock_path, const std::string& dir, const std::string& drive, bool wait,
                          int& lock, std::string& error) {
  lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) {
    error = drive + ": cannot lock it among the mounts in " + dir + ": " + std::strerror(errno);
    return Mounts::Failed;
  }
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (!wait) {
      ::close(lock);
      error = drive + " is mounted by another kvhost of yours (an installation or an undo on it)";
      return Mounts::Held;
    }
    std::fprintf(stderr, "kvhost: %s is mounted by another kvhost of yours; waiting for it\n", drive.c_str());
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  return Mounts::Mounted;
}

// Once drive letter (source s) is up on folder, served by pid: says so, notes it among this
// user's mounts (note, in dir: what a later command unmounts if this one is killed) and adds to
// notes what the drive's file system cannot keep.
void NoteMounted(char letter, const DriveSource& s, const std::string& folder, pid_t pid, const std::string& note,
                 const std::string& dir, double seconds, std::vector<std::string>& notes) {
  std::printf("Drive %c: is %s, mounted on %s (%.1f s)\n", letter, s.Describe().c_str(), folder.c_str(), seconds);
  std::fflush(stdout);
  std::string written;
  if (!WriteWhole(note, std::to_string(pid) + "\n" + folder + "\n", 0600, written, false))
    std::fprintf(stderr, "kvhost: cannot note the mount in %s: %s\n", dir.c_str(), written.c_str());
  if (os2::ShortNamesOnly(folder))
    notes.push_back("drive " + std::string(1, letter) + ": is FAT, which keeps no permissions: NET.CFG, which holds "
                    "the security code, is readable by whoever reads " +
                    (s.kind == DriveSource::Image ? "the disk image" : "the drive") + ", as on OS/2 itself");
}

}  // namespace

Mounts::~Mounts() {
  std::string error;
  if (!UnmountAll(error)) std::fprintf(stderr, "kvhost: %s\n", error.c_str());
}

Mounts::Result Mounts::Mount(char letter, const DriveSource& s, bool read_only, bool wait, std::string& folder,
                             std::string& error, std::vector<std::string>& notes) {
  const std::string drive = "drive " + std::string(1, letter) + ": (" + s.Describe() + ")";
  auto fail = [&](const std::string& why) {
    error = drive + ": " + why;
    return Failed;
  };
  for (const One& m : mounted_) {
    if (m.source == s) return fail("named twice");
    if (s.kind == DriveSource::Image && m.source.kind == DriveSource::Image && m.source.image == s.image)
      return fail("another partition of the image is drive " + std::string(1, m.letter) +
                  ": already; one partition of an image can be mounted at a time");
  }
  // The image is looked at through one descriptor, from its key to its format and its writers.
  int image_fd = -1;
  struct Closer {
    int& fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } close_image{image_fd};
  if (s.kind == DriveSource::Image) {
    image_fd = ::open(s.image.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (image_fd < 0) return fail(std::string("cannot open the image: ") + std::strerror(errno));
    if (::fstat(image_fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("the image is no regular file");
  }
  One one;
  one.letter = letter;
  one.source = s;
  one.key = SourceKey(s);
  if (one.key.empty()) return fail("cannot look at the image");

  // The notes are the user's alone, as the rest of the host's state: what they say decides what
  // a later command unmounts.
  std::string dir;
  if (!StateFolder("mounts", dir, error)) return fail(error);
  one.note = dir + "/" + one.key;
  if (Result locked = LockSource(one.note + ".lock", dir, drive, wait, one.lock, error); locked != Mounted)
    return locked;
  auto release = [&](const std::string& why) {
    ::close(one.lock);
    return fail(why);
  };
  if (!ClearLeftover(one.note, s.kind, error)) return release(error);

  std::string tool_error;
  folder = MountFolder(letter, tool_error);
  if (folder.empty()) return release("cannot make a folder to mount it on: " + tool_error);
  one.folder = folder;
  auto started = std::chrono::steady_clock::now();
  MountTool tool;
  std::string why = s.kind == DriveSource::Image ? MountImage(s, image_fd, read_only, one.folder, drive, tool)
                                                 : MountSsh(s, read_only, one.folder, tool);
  if (!why.empty()) return release(why);
  one.pid = tool.pid;
  one.pidfd = tool.pidfd;
  one.child = s.kind == DriveSource::Ssh;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  NoteMounted(letter, s, one.folder, one.pid, one.note, dir, seconds, notes);
  NoteMountedSource(one.folder, s);
  mounted_.push_back(one);
  return Mounted;
}

bool Mounts::Unmount(One& one, std::string& error) {
  std::string why;
  // A mount that went away by itself (its tool ended: a connection lost, an appliance gone) was
  // not there for all the command did: what reached the drive cannot be told here.
  const bool lost = !IsMountPoint(one.folder);
  bool ok = EndMount(one.source.kind, one.folder, one.pid, one.pidfd, one.child, why) && !lost;
  if (lost && why.empty())
    why = "its mount went away while kvhost used it (" + std::string(one.source.kind == DriveSource::Ssh ? "the connection was lost" : "guestmount ended") +
          "): what reached the drive is not known; an installation on the drive completes or takes back what was cut short";
  if (!ok) error += (error.empty() ? "" : "; ") + std::string("drive ") + one.letter + ": " + why;
  if (one.pidfd >= 0) ::close(one.pidfd);
  one.pidfd = -1;
  ForgetMountedSource(one.folder);
  if (ok) ::unlink(one.note.c_str());
  if (one.lock >= 0) ::close(one.lock);
  one.lock = -1;
  return ok;
}

bool Mounts::UnmountAll(std::string& error) {
  bool ok = true;
  // Nothing is held up by a signal in between: the mounts go, each whole.
  sigset_t hold, old;
  sigemptyset(&hold);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&hold, sig);
  ::sigprocmask(SIG_BLOCK, &hold, &old);
  for (One& one : mounted_) ok &= Unmount(one, error);
  mounted_.clear();
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

Mounts::Result MountRecorded(Manifest& m, Mounts& mounts, bool wait, std::string& error) {
  std::vector<std::string> notes;
  for (const auto& [letter, text] : m.sources) {
    DriveSource s;
    if (!SourceFromText(text, s)) {
      error = "the record names drive " + std::string(1, letter) + ": as '" + text + "', which is no drive";
      return Mounts::Failed;
    }
    if (MountedSourceOf(m.drives.count(letter) ? m.drives.at(letter) : "")) continue;
    std::string folder;
    Mounts::Result r = mounts.Mount(letter, s, false, wait, folder, error, notes);
    if (r != Mounts::Mounted) return r;
  }
  return MoveToMounts(m, error) ? Mounts::Mounted : Mounts::Failed;
}

}  // namespace kvhost
