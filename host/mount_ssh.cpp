// Drives that are a folder of a workstation reached over SSH, mounted with sshfs: the SFTP
// server asked first whether it can keep an installation whole, then sshfs kept as this
// process's child until the drive is unmounted.
#include "host/mount_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "record/textfile.h"

extern char** environ;

namespace kvhost {

namespace {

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

// Why the SFTP server of s cannot keep an installation whole, "" when it can: it must replace a
// file in one step and write one to its disk.
std::string ServerRefusal(const DriveSource& s) {
  std::vector<std::string> extensions;
  std::string error;
  if (!SftpExtensions(s, extensions, error)) return error;
  for (const char* needed : {"posix-rename@openssh.com", "fsync@openssh.com"}) {
    if (std::find(extensions.begin(), extensions.end(), needed) == extensions.end())
      return std::string("the SFTP server of ") + s.host + " does not offer " + needed +
             (std::string(needed).rfind("posix", 0) == 0 ? " (a file replaced in one step)"
                                                          : " (a file written to its disk)") +
             ", without which an installation there could be lost half-way; use OpenSSH's SFTP server";
  }
  return "";
}

// Starts sshfs for s on folder, its output in log: 0 with pid set, else the error of the start.
// In the foreground as this process's child, in a session of its own (a Ctrl-C at the dialogs
// never reaches it): its end is waited for, after fusermount -u, by its pid.
int StartSshfs(const DriveSource& s, bool read_only, const std::string& folder, const std::string& log, pid_t& pid) {
  std::vector<std::string> argv = {"sshfs", "-f", (s.user.empty() ? "" : s.user + "@") + s.host + ":" + s.path,
                                   folder, "-o",
                                   "dir_cache=no,attr_timeout=0,entry_timeout=0,negative_timeout=0,"
                                   "ServerAliveInterval=15,ServerAliveCountMax=4,ConnectTimeout=30"};
  if (read_only) argv.insert(argv.end(), {"-o", "ro"});
  if (!::isatty(0)) argv.insert(argv.end(), {"-o", "BatchMode=yes"});
  std::vector<char*> args = ArgvOf(argv);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  int rc = ::posix_spawnp(&pid, "sshfs", &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return rc;
}

// Whether sshfs (pid, pidfd) mounted folder within kProbeSeconds; gone set when it ended first
// (it ends when it cannot connect). The mount table is watched, a change of it waking poll.
bool AwaitMount(const std::string& folder, pid_t pid, int pidfd, bool& gone) {
  int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kProbeSeconds);
  bool up = false;
  while (!(up = IsMountPoint(folder)) && std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      gone = true;
      break;
    }
    struct pollfd p[2] = {{table, POLLPRI, 0}, {pidfd, POLLIN, 0}};
    (void)::poll(p, pidfd >= 0 ? 2 : 1, 1000);
  }
  if (table >= 0) ::close(table);
  return up;
}

}  // namespace

std::string MountSsh(const DriveSource& s, bool read_only, const std::string& folder, MountTool& tool) {
  std::string refused = ServerRefusal(s);
  if (!refused.empty()) {
    (void)::rmdir(folder.c_str());
    return refused;
  }
  std::string log = folder + ".log";
  int rc = StartSshfs(s, read_only, folder, log, tool.pid);
  if (rc != 0) {
    (void)::rmdir(folder.c_str());
    return "sshfs cannot be started (scripts/deps.sh installs sshfs): " + std::string(std::strerror(rc));
  }
  tool.pidfd = PidFd(tool.pid);
  bool gone = false;
  bool up = AwaitMount(folder, tool.pid, tool.pidfd, gone);
  std::string said, why;
  (void)ReadRegularFile(log, said, why);
  ::unlink(log.c_str());
  if (!up) {
    if (!gone) (void)EndMount(s.kind, folder, tool.pid, tool.pidfd, true, why);
    if (tool.pidfd >= 0) ::close(tool.pidfd);
    tool.pidfd = -1;
    (void)::rmdir(folder.c_str());
    return "cannot mount it: " + (LastLine(said).empty() ? std::string("sshfs did not mount it") : LastLine(said));
  }
  return "";
}

}  // namespace kvhost
