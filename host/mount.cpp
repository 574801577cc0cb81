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

std::map<std::string, DriveSource>& Table() {
  static std::map<std::string, DriveSource> table;  // mount folder -> source, this process's
  return table;
}

bool HostChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; }

// A host name or an IPv4 address (letters, digits, '.', '-', '_', beginning with a letter or a
// digit), or an IPv6 address in brackets: nothing ssh could take for an option.
bool ValidHost(const std::string& h) {
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') {
    for (std::size_t i = 1; i + 1 < h.size(); ++i)
      if (!std::isxdigit(static_cast<unsigned char>(h[i])) && h[i] != ':' && h[i] != '.') return false;
    return true;
  }
  if (h.empty() || h.size() > 253 || !std::isalnum(static_cast<unsigned char>(h[0]))) return false;
  for (char c : h)
    if (!HostChar(c)) return false;
  return true;
}

bool ValidUser(const std::string& u) {
  if (u.empty() || u.size() > 64 || !(std::isalnum(static_cast<unsigned char>(u[0])) || u[0] == '_')) return false;
  for (char c : u)
    if (!HostChar(c)) return false;
  return true;
}

bool ValidRemotePath(const std::string& p) {
  if (p.empty() || p.size() > 4096) return false;
  for (unsigned char c : p)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// The words "image FILE partition N": a partition of a disk image, FILE made absolute from
// base_dir.
bool ParseImageWords(const std::vector<std::string>& w, const std::string& base_dir, DriveSource& s,
                     std::string& error) {
  if (w[2] != "partition") {
    error = "'drive L image FILE partition N' names the partition with the word 'partition'";
    return false;
  }
  const std::string& n = w[3];
  if (n.empty() || n.size() > 3 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      std::atoi(n.c_str()) < 1) {
    error = "'" + n + "' is not a partition number (1, 2, ... as sfdisk counts them)";
    return false;
  }
  if (w[1].empty() || w[1].find("://") != std::string::npos) {
    error = "'" + w[1] + "' is not the file of a disk image";
    return false;
  }
  s.kind = DriveSource::Image;
  s.image = AbsolutePath(w[1][0] == '/' || base_dir.empty() ? w[1] : base_dir + "/" + w[1]);
  s.partition = std::atoi(n.c_str());
  return true;
}

// [USER@]HOST:PATH, with a user, a host and a path that no tool can take for anything but what
// they are.
bool ParseSshSpec(const std::string& spec, DriveSource& s, std::string& error) {
  std::size_t at = spec.find('@'), colon = spec.find(':', at == std::string::npos ? 0 : at + 1);
  if (spec.size() > 1 && spec[at == std::string::npos ? 0 : at + 1] == '[') colon = spec.find("]:") + 1;
  if (colon == std::string::npos || colon == 0) {
    error = "'" + spec + "' is not [USER@]HOST:PATH";
    return false;
  }
  s.kind = DriveSource::Ssh;
  if (at != std::string::npos && at < colon) s.user = spec.substr(0, at);
  s.host = spec.substr(at == std::string::npos || at > colon ? 0 : at + 1, colon - (at == std::string::npos || at > colon ? 0 : at + 1));
  s.path = spec.substr(colon + 1);
  if (at != std::string::npos && at < colon && !ValidUser(s.user)) {
    error = "'" + s.user + "' is not a user name (letters, digits, '.', '-', '_', not beginning with '-')";
    return false;
  }
  if (!ValidHost(s.host)) {
    error = "'" + s.host + "' is not a host name (letters, digits, '.', '-', '_', beginning with a letter or a "
            "digit) nor an address";
    return false;
  }
  if (!ValidRemotePath(s.path)) {
    error = "'" + spec + "' names no folder after the ':' (or one with a control character)";
    return false;
  }
  return true;
}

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

std::string DriveSource::Describe() const {
  if (kind == Image) return "image " + image + " partition " + std::to_string(partition);
  return "ssh " + (user.empty() ? "" : user + "@") + host + ":" + path;
}

bool DriveSource::operator==(const DriveSource& o) const {
  return kind == o.kind && image == o.image && partition == o.partition && user == o.user && host == o.host &&
         path == o.path;
}

bool IsMountedForm(const std::vector<std::string>& words) {
  return (words.size() == 4 && words[0] == "image") || (words.size() == 2 && words[0] == "ssh");
}

bool ParseDriveSource(const std::vector<std::string>& w, const std::string& base_dir, DriveSource& s, std::string& error) {
  s = DriveSource();
  if (w.size() == 4 && w[0] == "image") return ParseImageWords(w, base_dir, s, error);
  if (w.size() == 2 && w[0] == "ssh") return ParseSshSpec(w[1], s, error);
  error = "'drive' takes a drive letter and a folder, 'image FILE partition N' or 'ssh [USER@]HOST:PATH'";
  return false;
}

bool SourceFromText(const std::string& text, DriveSource& s) {
  std::vector<std::string> w;
  std::string error;
  if (text.rfind("image ", 0) == 0) {
    // The file may hold blanks: the partition is the last word.
    std::size_t p = text.rfind(" partition ");
    if (p == std::string::npos || p < 6) return false;
    w = {"image", text.substr(6, p - 6), "partition", text.substr(p + 11)};
  } else if (text.rfind("ssh ", 0) == 0) {
    w = {"ssh", text.substr(4)};
  } else {
    return false;
  }
  return ParseDriveSource(w, "", s, error) && (s.kind != DriveSource::Image || s.image == w[1]);
}

std::string SourceKey(const DriveSource& s) {
  if (s.kind == DriveSource::Image) {
    struct stat st;
    if (::stat(s.image.c_str(), &st) != 0) return "";
    return "image-" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
           std::to_string(static_cast<unsigned long long>(st.st_ino)) + "-" + std::to_string(s.partition);
  }
  unsigned long long h = 0xcbf29ce484222325ULL;
  for (char c : s.user + "@" + s.host + ":" + s.path) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  char key[40];
  std::snprintf(key, sizeof key, "ssh-%016llx", h);
  return key;
}

const DriveSource* MountedSourceOf(const std::string& dir) {
  auto it = Table().find(AbsolutePath(dir));
  return it == Table().end() ? nullptr : &it->second;
}

bool MountLost(const std::string& dir) { return MountedSourceOf(dir) != nullptr && !IsMountPoint(AbsolutePath(dir)); }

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
  Table()[one.folder] = s;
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
  Table().erase(one.folder);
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

bool MoveToMounts(Manifest& m, std::string& error) {
  std::map<char, std::string> now;  // letter -> the folder the drive is mounted on now
  for (const auto& [letter, text] : m.sources) {
    DriveSource s;
    if (!SourceFromText(text, s) || !m.drives.count(letter)) continue;
    for (const auto& [folder, source] : Table())
      if (source == s) now[letter] = folder;
    if (!now.count(letter)) continue;
    // Every entry of the drive lies in the folder the record names for it: one that does not is
    // no file of the drive, and nothing of the record is acted on.
    const std::string& then = m.drives.at(letter);
    for (const ManifestEntry& e : m.entries) {
      if (e.drive == letter && e.path.compare(0, then.size() + 1, then + "/") != 0) {
        error = "the record names " + e.Os2Name() + " as " + e.path + ", outside the folder " + then +
                " it names for drive " + std::string(1, letter) + ": (" + text + ")";
        return false;
      }
    }
  }
  for (const auto& [letter, folder] : now) {
    const std::string then = m.drives[letter];
    for (ManifestEntry& e : m.entries)
      if (e.drive == letter) e.path = folder + e.path.substr(then.size());
    m.drives[letter] = folder;
    if (then != folder) m.moved_from[letter] = then;
  }
  return true;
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
