#include "host/mount.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "host/apply_file.h"
#include "host/manifest.h"
#include "host/state.h"
#include "host/textfile.h"
#include "os2/dos/drivefs.h"

extern char** environ;

namespace kvhost {

namespace {

// How long a tool may take to end once its mount is gone (everything written through it is
// then on the image or the server), and an SSH probe to answer.
constexpr int kEndSeconds = 300, kProbeSeconds = 60;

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

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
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

// ---- Tools: started with their arguments as they are, never through a shell.

struct ToolEnd {
  int status = -1;  // exit status, 128 + signal, -1 when it could not be started
  std::string out, err;
};

// Runs argv (a program looked up along PATH) to its end, input given on its standard input,
// its output and errors gathered. With answered given, its standard input stays open until
// answered(output) holds (a server that meets the end of its input at once may drop the
// answer), the tool ended, or seconds passed, and the tool is then ended (SIGTERM).
ToolEnd RunTool(const std::vector<std::string>& argv, const std::string& input = std::string(),
                bool (*answered)(const std::string&) = nullptr, int seconds = kProbeSeconds) {
  ToolEnd end;
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return end;
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return end;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // A tool gets its arguments and its three streams, nothing else of this process's: guestmount
  // stays as a daemon, and would hold what it was given (a caller's pipe, a log) for as long.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  for (int fd : {in[0], out[1], err[1]}) ::close(fd);
  if (rc != 0) {
    for (int fd : {in[1], out[0], err[0]}) ::close(fd);
    end.err = argv[0] + ": " + std::strerror(rc);
    return end;
  }
  (void)!::write(in[1], input.data(), input.size());
  if (!answered) {
    ::close(in[1]);
    in[1] = -1;
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  for (int open = 2; open > 0;) {
    if (in[1] >= 0 && (answered(end.out) || std::chrono::steady_clock::now() > until)) {
      ::close(in[1]);
      in[1] = -1;
      ::kill(pid, SIGTERM);
    }
    int ready = ::poll(fds, 2, in[1] >= 0 ? 1000 : -1);
    if (ready < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        (k == 0 ? end.out : end.err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open;
      }
    }
  }
  if (in[1] >= 0) ::close(in[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return end;
}

// The last line a tool said, for a message.
std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  std::size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

int PidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Whether folder is a mount point now (in this process's mount table).
bool IsMountPoint(const std::string& folder) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string id, parent, devno, root, point;
    f >> id >> parent >> devno >> root >> point;
    // The table writes a blank, a tab, a line end and a backslash as octal escapes.
    std::string plain;
    for (std::size_t i = 0; i < point.size(); ++i) {
      if (point[i] == '\\' && i + 3 < point.size() && std::isdigit(static_cast<unsigned char>(point[i + 1]))) {
        plain += static_cast<char>(std::strtol(point.substr(i + 1, 3).c_str(), nullptr, 8));
        i += 3;
      } else {
        plain += point[i];
      }
    }
    if (plain == folder) return true;
  }
  return false;
}

std::string Comm(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Whether process pid is the tool that serves the mount on folder: its command line names it.
bool ServesMount(pid_t pid, const std::string& folder) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0'))
    if (arg == folder) return true;
  return false;
}

// The device of the FUSE mount on folder ("major:minor", as the mount tables write it), "" when
// folder is no mount point.
std::string MountDevice(const std::string& folder) {
  struct stat st;
  if (!IsMountPoint(folder) || ::stat(folder.c_str(), &st) != 0) return "";
  return std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
}

// Whether the FUSE mount of device (once on a folder of this process's, unmounted here since)
// is still mounted in another mount namespace: a copy a process took of this one while the
// drive was mounted (ip netns exec, unshare -m). Its tool then serves that copy and never ends
// by itself.
bool MountedElsewhere(const std::string& device) {
  std::vector<std::string> pids;
  (void)FolderNames("/proc", pids);
  std::set<std::string> namespaces;
  for (const std::string& p : pids) {
    if (p.empty() || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::string ns;
    // One look at each mount namespace.
    if (!ReadLink("/proc/" + p + "/ns/mnt", ns) || !namespaces.insert(ns).second) continue;
    std::ifstream in("/proc/" + p + "/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string id, parent, devno;
      f >> id >> parent >> devno;
      if (devno != device) continue;
      std::size_t dash = line.find(" - ");
      if (dash != std::string::npos && line.compare(dash + 3, 4, "fuse") == 0) return true;
    }
  }
  return false;
}

// Ends the mount on folder and waits for the tool (pid) that served it: guestunmount, or
// fusermount -u, whose return comes before the tool has written everything it holds. A tool
// still serving a copy of the mount in another mount namespace once the mount is gone here is
// asked to end (SIGTERM ends its loop, and it writes what it holds and ends as after an
// unmount): nothing of the installation goes through that copy, and nothing more may.
bool EndMount(DriveSource::Kind kind, const std::string& folder, pid_t pid, int pidfd, bool child,
              std::string& error) {
  const std::string device = MountDevice(folder);
  if (!device.empty()) {
    ToolEnd end = kind == DriveSource::Image ? RunTool({"guestunmount", "--", folder})
                                             : RunTool({"fusermount3", "-u", "--", folder});
    if (end.status != 0 && IsMountPoint(folder)) {
      error = "cannot unmount " + folder + ": " + LastLine(end.err.empty() ? end.out : end.err);
      return false;
    }
  }
  auto gone = [&] {
    if (child) {
      int status = 0;
      pid_t got = ::waitpid(pid, &status, WNOHANG);
      return got == pid || (got < 0 && errno == ECHILD);
    }
    if (pidfd >= 0) {
      struct pollfd p = {pidfd, POLLIN, 0};
      return ::poll(&p, 1, 0) > 0;
    }
    return ::kill(pid, 0) != 0 && errno == ESRCH;
  };
  bool ended = pid <= 0;
  bool asked = false;
  const auto start = std::chrono::steady_clock::now(), until = start + std::chrono::seconds(kEndSeconds);
  while (!ended && std::chrono::steady_clock::now() < until) {
    if ((ended = gone())) break;
    if (!asked && !device.empty() && std::chrono::steady_clock::now() - start > std::chrono::seconds(2) &&
        MountedElsewhere(device)) {
      asked = true;
      std::fprintf(stderr, "kvhost: %s is unmounted here but mounted still in another mount namespace; its tool "
                   "(pid %d) is ended\n", folder.c_str(), static_cast<int>(pid));
      if (pidfd < 0 || ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) != 0) ::kill(pid, SIGTERM);
    }
    if (pidfd >= 0) {
      struct pollfd p = {pidfd, POLLIN, 0};
      (void)::poll(&p, 1, 250);
    } else {
      struct timespec step = {0, 50 * 1000 * 1000};
      ::nanosleep(&step, nullptr);
    }
  }
  if (!ended) {
    error = "the mount of " + folder + " is gone, but its tool (pid " + std::to_string(pid) +
            ") has not ended: what was written may not have reached the drive yet";
    return false;
  }
  (void)::rmdir(folder.c_str());
  return true;
}

// ---- Images.

enum class Format { Raw, Qcow2, Vdi, Vmdk, StreamVmdk, Unknown };

std::uint64_t Le(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// What an image file is, from its first bytes (a format given by the file's own header, never
// guessed by a tool).
Format FormatOf(int fd, std::string& what) {
  unsigned char h[512] = {};
  ssize_t n = ::pread(fd, h, sizeof h, 0);
  if (n < 0) n = 0;
  if (n >= 4 && std::memcmp(h, "QFI\xfb", 4) == 0) return Format::Qcow2;
  if (n >= 68 && Le(h + 64, 4) == 0xbeda107fULL) return Format::Vdi;
  if (n >= 8 && (std::memcmp(h, "conectix", 8) == 0 || std::memcmp(h, "vhdxfile", 8) == 0)) {
    what = std::memcmp(h, "conectix", 8) == 0 ? "VHD" : "VHDX";
    return Format::Unknown;
  }
  std::string descriptor;
  bool vmdk = false;
  if (n >= 80 && std::memcmp(h, "KDMV", 4) == 0) {
    vmdk = true;
    // Compressed grains: the stream-optimized form.
    if (Le(h + 8, 4) & (1u << 16)) return Format::StreamVmdk;
    std::uint64_t at = Le(h + 28, 8) * 512, size = std::min<std::uint64_t>(Le(h + 36, 8) * 512, 65536);
    descriptor.resize(size);
    ssize_t got = size ? ::pread(fd, descriptor.data(), size, static_cast<off_t>(at)) : 0;
    descriptor.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  } else if (n >= 21 && std::memcmp(h, "# Disk DescriptorFile", 21) == 0) {
    vmdk = true;
    descriptor.assign(reinterpret_cast<const char*>(h), static_cast<std::size_t>(n));
  }
  if (vmdk) return descriptor.find("streamOptimized") != std::string::npos ? Format::StreamVmdk : Format::Vmdk;
  return Format::Raw;
}

const char* FormatName(Format f) {
  switch (f) {
    case Format::Qcow2: return "qcow2";
    case Format::Vdi: return "vdi";
    case Format::Vmdk: case Format::StreamVmdk: return "vmdk";
    default: return "raw";
  }
}

// The programs other than this one that have the image open for writing: by the descriptors
// of the processes this user may see, and by the lock qemu takes on a disk it may write (byte
// 101 of its file: the write permission), which tells of a virtual machine in another
// namespace too. "" when there is none.
std::string Writers(const std::string& image, int image_fd) {
  struct stat img;
  if (::fstat(image_fd, &img) != 0) return "";
  std::string found;
  std::vector<std::string> pids;
  (void)FolderNames("/proc", pids);
  for (const std::string& p : pids) {
    if (p.empty() || !std::all_of(p.begin(), p.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) continue;
    pid_t pid = static_cast<pid_t>(std::atol(p.c_str()));
    if (pid == ::getpid()) continue;
    std::vector<std::string> fds;
    if (!FolderNames("/proc/" + p + "/fd", fds)) continue;
    for (const std::string& fd : fds) {
      struct stat st;
      if (::stat(("/proc/" + p + "/fd/" + fd).c_str(), &st) != 0 || st.st_dev != img.st_dev || st.st_ino != img.st_ino) continue;
      std::ifstream info("/proc/" + p + "/fdinfo/" + fd);
      std::string key;
      unsigned long flags = 0;
      while (info >> key) {
        if (key == "flags:") {
          info >> std::oct >> flags;
          break;
        }
      }
      if ((flags & O_ACCMODE) == O_RDONLY) continue;
      if (!found.empty()) found += ", ";
      found += Comm(pid) + " (pid " + p + ")";
      break;
    }
  }
  if (!found.empty()) return found;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 101;
  probe.l_len = 1;
  if (::fcntl(image_fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return "a virtual machine (qemu's lock)";
  (void)image;
  return "";
}

// ---- SSH.

// The SFTP extensions the server of source offers, from its greeting (an SFTP version 3 INIT
// answered by VERSION and its extension pairs), with the user's own SSH configuration and keys.
bool SftpExtensions(const DriveSource& s, std::vector<std::string>& names, std::string& error) {
  std::vector<std::string> argv = {"ssh", "-x", "-a", "-oClearAllForwardings=yes", "-oConnectTimeout=30"};
  if (!::isatty(0)) argv.push_back("-oBatchMode=yes");
  if (!s.user.empty()) argv.insert(argv.end(), {"-l", s.user});
  argv.insert(argv.end(), {"-s", "--", s.host, "sftp"});
  const unsigned char init[] = {0, 0, 0, 5, 1, 0, 0, 0, 3};
  // One whole packet: its length, then as many bytes.
  auto whole = [](const std::string& r) {
    if (r.size() < 4) return false;
    std::size_t n = (static_cast<std::size_t>(static_cast<unsigned char>(r[0])) << 24) |
                    (static_cast<unsigned char>(r[1]) << 16) | (static_cast<unsigned char>(r[2]) << 8) |
                    static_cast<unsigned char>(r[3]);
    return r.size() >= n + 4;
  };
  ToolEnd end = RunTool(argv, std::string(reinterpret_cast<const char*>(init), sizeof init), whole);
  const std::string& r = end.out;
  if (r.size() < 9 || static_cast<unsigned char>(r[4]) != 2) {
    error = "cannot reach the SFTP server of " + s.host + ": " +
            (end.status < 0 ? end.err : LastLine(end.err).empty() ? std::string("no answer") : LastLine(end.err));
    return false;
  }
  std::size_t len = (static_cast<std::size_t>(static_cast<unsigned char>(r[0])) << 24) | (static_cast<unsigned char>(r[1]) << 16) |
        (static_cast<unsigned char>(r[2]) << 8) | static_cast<unsigned char>(r[3]);
  std::size_t endat = std::min(r.size(), len + 4);
  auto u32 = [&](std::size_t at) {
    return (static_cast<std::size_t>(static_cast<unsigned char>(r[at])) << 24) | (static_cast<unsigned char>(r[at + 1]) << 16) |
           (static_cast<unsigned char>(r[at + 2]) << 8) | static_cast<unsigned char>(r[at + 3]);
  };
  for (std::size_t at = 9; at + 4 <= endat;) {
    std::size_t n = u32(at);
    if (at + 4 + n + 4 > endat) break;
    names.push_back(r.substr(at + 4, n));
    at += 4 + n;
    at += 4 + u32(at);
  }
  return true;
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
  if (w.size() == 4 && w[0] == "image") {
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
  if (w.size() == 2 && w[0] == "ssh") {
    std::string spec = w[1];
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

  // The source's lock among this user's mounts, held until it is unmounted.
  // The notes are the user's alone, as the rest of the host's state: what they say decides what
  // a later command unmounts.
  std::string dir;
  if (!StateFolder("mounts", dir, error)) return fail(error);
  std::string note = dir + "/" + one.key;
  one.note = note;
  one.lock = ::open((note + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (one.lock < 0) return fail("cannot lock it among the mounts in " + dir + ": " + std::strerror(errno));
  if (::flock(one.lock, LOCK_EX | LOCK_NB) != 0) {
    if (!wait) {
      ::close(one.lock);
      error = drive + " is mounted by another kvhost of yours (an installation or an undo on it)";
      return Held;
    }
    std::fprintf(stderr, "kvhost: %s is mounted by another kvhost of yours; waiting for it\n", drive.c_str());
    while (::flock(one.lock, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  auto release = [&](const std::string& why) {
    ::close(one.lock);
    return fail(why);
  };
  if (!ClearLeftover(note, s.kind, error)) return release(error);

  std::string tool_error;
  folder = MountFolder(letter, tool_error);
  if (folder.empty()) return release("cannot make a folder to mount it on: " + tool_error);
  one.folder = folder;
  auto started = std::chrono::steady_clock::now();

  if (s.kind == DriveSource::Image) {
    std::string what;
    Format format = FormatOf(image_fd, what);
    if (format == Format::Unknown) {
      (void)::rmdir(one.folder.c_str());
      return release("a " + what + " image, which kvhost does not mount: qemu-img convert -O qcow2 " + Quoted(s.image) +
                     " " + Quoted(s.image + ".qcow2") + " makes a qcow2 image of it");
    }
    if (format == Format::StreamVmdk) {
      (void)::rmdir(one.folder.c_str());
      std::string out = s.image;
      if (out.size() > 5 && out.compare(out.size() - 5, 5, ".vmdk") == 0) out.resize(out.size() - 5);
      return release("a streamOptimized VMDK, whose writes libguestfs loses; make a VMDK it can write with: "
                     "qemu-img convert -f vmdk -O vmdk -o subformat=monolithicSparse " + Quoted(s.image) + " " +
                     Quoted(out + "-sparse.vmdk"));
    }
    if (!read_only) {
      std::string writers = Writers(s.image, image_fd);
      if (!writers.empty()) {
        (void)::rmdir(one.folder.c_str());
        return release("the image is open for writing by " + writers +
                       " (a running virtual machine?): shut it down first; kvhost never writes an image another "
                       "program writes");
      }
    }
    std::string pid_file = one.folder + ".pid";
    ::unlink(pid_file.c_str());
    std::printf("Mounting %s ...\n", drive.c_str());
    std::fflush(stdout);
    ToolEnd end = RunTool({"guestmount", "--pid-file", pid_file, "--format=" + std::string(FormatName(format)),
                           read_only ? "--ro" : "--rw", "-a", s.image, "-m", "/dev/sda" + std::to_string(s.partition),
                           "--", one.folder});
    std::string pid_text, why;
    (void)ReadRegularFile(pid_file, pid_text, why);
    ::unlink(pid_file.c_str());
    one.pid = static_cast<pid_t>(std::atol(pid_text.c_str()));
    if (end.status != 0 || one.pid <= 0 || !IsMountPoint(one.folder)) {
      if (one.pid > 0) (void)EndMount(s.kind, one.folder, one.pid, -1, false, why);
      (void)::rmdir(one.folder.c_str());
      std::string said = LastLine(end.err.empty() ? end.out : end.err);
      if (end.status < 0) said = "guestmount cannot be started (scripts/deps.sh installs libguestfs-tools)";
      if (said.find("lock") != std::string::npos) said += " (the image is in use by another program)";
      return release("cannot mount it: " + said);
    }
    one.pidfd = PidFd(one.pid);
  } else {
    std::vector<std::string> extensions;
    if (!SftpExtensions(s, extensions, error)) {
      (void)::rmdir(one.folder.c_str());
      return release(error);
    }
    for (const char* needed : {"posix-rename@openssh.com", "fsync@openssh.com"}) {
      if (std::find(extensions.begin(), extensions.end(), needed) == extensions.end()) {
        (void)::rmdir(one.folder.c_str());
        return release(std::string("the SFTP server of ") + s.host + " does not offer " + needed +
                       (std::string(needed).rfind("posix", 0) == 0 ? " (a file replaced in one step)"
                                                                    : " (a file written to its disk)") +
                       ", without which an installation there could be lost half-way; use OpenSSH's SFTP server");
      }
    }
    // In the foreground as this process's child, in a session of its own (a Ctrl-C at the
    // dialogs never reaches it): its end is waited for, after fusermount -u, by its pid.
    std::vector<std::string> argv = {"sshfs", "-f", (s.user.empty() ? "" : s.user + "@") + s.host + ":" + s.path,
                                     one.folder, "-o",
                                     "dir_cache=no,attr_timeout=0,entry_timeout=0,negative_timeout=0,"
                                     "ServerAliveInterval=15,ServerAliveCountMax=4,ConnectTimeout=30"};
    if (read_only) argv.insert(argv.end(), {"-o", "ro"});
    if (!::isatty(0)) argv.insert(argv.end(), {"-o", "BatchMode=yes"});
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::string log = one.folder + ".log";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    int rc = ::posix_spawnp(&one.pid, "sshfs", &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      (void)::rmdir(one.folder.c_str());
      return release("sshfs cannot be started (scripts/deps.sh installs sshfs): " + std::string(std::strerror(rc)));
    }
    one.child = true;
    one.pidfd = PidFd(one.pid);
    // Mounted once the folder is in the mount table: the table is watched (a change of it wakes
    // poll), and so is sshfs, which ends when it cannot connect.
    int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kProbeSeconds);
    bool up = false, gone = false;
    while (!(up = IsMountPoint(one.folder)) && std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(one.pid, &status, WNOHANG) == one.pid) {
        gone = true;
        break;
      }
      struct pollfd p[2] = {{table, POLLPRI, 0}, {one.pidfd, POLLIN, 0}};
      (void)::poll(p, one.pidfd >= 0 ? 2 : 1, 1000);
    }
    if (table >= 0) ::close(table);
    std::string said, why;
    (void)ReadRegularFile(log, said, why);
    ::unlink(log.c_str());
    if (!up) {
      if (!gone) (void)EndMount(s.kind, one.folder, one.pid, one.pidfd, true, why);
      if (one.pidfd >= 0) ::close(one.pidfd);
      (void)::rmdir(one.folder.c_str());
      return release("cannot mount it: " + (LastLine(said).empty() ? std::string("sshfs did not mount it") : LastLine(said)));
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("Drive %c: is %s, mounted on %s (%.1f s)\n", letter, s.Describe().c_str(), one.folder.c_str(), seconds);
  std::fflush(stdout);
  std::string written;
  if (!WriteWhole(note, std::to_string(one.pid) + "\n" + one.folder + "\n", 0600, written, false))
    std::fprintf(stderr, "kvhost: cannot note the mount in %s: %s\n", dir.c_str(), written.c_str());
  if (os2::ShortNamesOnly(one.folder))
    notes.push_back("drive " + std::string(1, letter) + ": is FAT, which keeps no permissions: NET.CFG, which holds "
                    "the security code, is readable by whoever reads " +
                    (s.kind == DriveSource::Image ? "the disk image" : "the drive") + ", as on OS/2 itself");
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
