// The machine of the tests of mounted drives: disk images made here without a loop device
// (sfdisk on a file, mkfs.fat --offset, mkfs.jfs -O on a file copied in with dd), read without
// a mount (mtools for FAT, guestfish for JFS), and an SSH server of the test's own on
// 127.0.0.1 (its own port, host key and client key), stopped by its pid.
//
// A mount of an image boots libguestfs's appliance under software emulation, some 10 s on an
// idle machine and several times that on a loaded one: the tests count their boots, and share
// one wherever one appliance can serve several images.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace kvtest {

// "" when every tool the image tests need is there, else what is missing (the test skips,
// naming it).
std::string MissingImageTools();
std::string MissingSshTools();

// Runs a tool (looked up along PATH) with its arguments; its status, output in out.
int Tool(const std::vector<std::string>& argv, std::string* out = nullptr, const std::string& input = "");

// The time every file of a laid drive has (even seconds, which FAT keeps exactly): 2001-02-03
// 04:05:06 UTC.
inline constexpr std::time_t kLaidTime = 981173106;

// The C: drive of a workstation before the installation: the demo's C: with the installation's
// temporary files in C:\INSTTEMP.KVR and an empty C:\KOVRAD, laid in folder dir, every file of
// time kLaidTime.
void LayDriveC(const std::string& dir);

// Every file of a tree by path ('/' separated, as OS/2 spells it upper case on FAT), "/" for a
// folder.
using Files = std::map<std::string, std::string>;
Files FolderFiles(const std::string& dir);

// A raw disk image of 64 MiB with a DOS partition table: partition 1 FAT16 (32768 sectors from
// 2048), partition 2 JFS made for OS/2 (65536 sectors from 34816). fat_tree is laid on the FAT
// one (mcopy, times kept); the JFS one is left empty unless jfs_tree names a folder, copied in
// with guestfish (one boot of the appliance).
void MakeImage(const std::string& path, const std::string& fat_tree, const std::string& jfs_tree = "");

// The files of partition 1 (FAT) of a raw image, read with mtools.
Files FatFiles(const std::string& image);
// The modification time of file rel of partition 1 (FAT) of a raw image, read with mtools; -1
// when it cannot be read.
std::time_t FatTime(const std::string& image, const std::string& rel);
// The files of partition 2 (JFS) of each image (all of one format: "raw", "qcow2", ...), read
// with guestfish, one appliance for up to 20 images.
std::vector<Files> JfsFiles(const std::vector<std::string>& images, const std::string& format = "raw");

// The environment the libguestfs appliance needs here (software emulation, the appliance kept
// in the machine's cache rather than built again in each test's folder) and the state folder.
void ImageEnvironment(Machine& m);

// A profile in m.root() that installs drive C (its drive line given) with A: the reference
// files, unattended with the demo's answers; its path.
std::string MountedProfile(Machine& m, const std::string& drive_c_line);

// The device of the mount on folder ("major:minor", as the mount tables write it), "" when it
// is no mount point; whether a FUSE mount of that device is in the mount table of any process
// (one that took a copy of this process's mounts keeps it after it is unmounted here).
std::string MountDevice(const std::string& folder);
bool MountedElsewhere(const std::string& device);

// ---- What a test leaves: nothing, also when it fails or is killed at its time limit.

// Claims the folder root (a Machine's) for this process: a later test that finds the claim of a
// process that no longer runs knows root for what a killed test left.
void ClaimRoot(const std::string& root);
// Ends what was mounted below root: every mount below it unmounted (lazily, so that a mount
// whose tool is gone or hangs goes too), and every process whose command line names a path
// below it (guestmount and its qemu, sshfs and its ssh, sshd, a kvhost still running) killed
// by its pid and waited for.
void EndMountsUnder(const std::string& root);
// Every claimed folder beside root (in root's parent) whose claimant no longer runs: what was
// mounted below it ended (EndMountsUnder), then the folder removed.
void ClearGoneTests(const std::string& root);

// A process of its own (a shell, in a session of its own) that outlives this one: when this
// process ends without having let it go (killed at a time limit), it ends what was mounted
// below root as EndMountsUnder does and removes root.
class Reaper {
 public:
  explicit Reaper(const std::string& root);
  ~Reaper() { LetGo(); }
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;
  // This process cleans up itself: the reaper ends, doing nothing.
  void LetGo();

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;  // its standard input; what ends this process closes it
};

// The folders of the test's own SSH server: keys, configuration, a client configuration whose
// host "kvtest" is it.
class SshServer {
 public:
  // Starts sshd on 127.0.0.1 at a port of its own, in folder dir; subsystem is the SFTP server
  // ("internal-sftp" by default). ok() is false (why() says why) when it could not start.
  explicit SshServer(const std::string& dir, const std::string& subsystem = "internal-sftp");
  ~SshServer();
  bool ok() const { return pid_ > 0; }
  const std::string& why() const { return why_; }
  // The ssh configuration file the client uses.
  std::string ClientConfig() const { return dir_ + "/client_config"; }
  // Ends every connection and the server (by their pids).
  void Stop();
  // Starts it again, on the same port.
  bool Start();

 private:
  std::string dir_, subsystem_, why_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Points the machine's ssh at the server: its client configuration (host "kvtest", the client
// key and the known host key).
void UseSshServer(Machine& m, const SshServer& server);

}  // namespace kvtest
