// The machine of the tests of mounted drives: disk images made here without a loop device
// (sfdisk on a file, mkfs.fat --offset, mkfs.jfs -O on a file copied in with dd), read without
// a mount (mtools for FAT, guestfish for JFS), and an SSH server of the test's own on
// 127.0.0.1 (its own port, host key and client key), stopped by its pid.
#pragma once

#include <sys/types.h>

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

// The C: drive of a workstation before the installation: the demo's C: with the installation's
// temporary files in C:\INSTTEMP.KVR and an empty C:\KOVRAD, laid in folder dir.
void LayDriveC(const std::string& dir);

// Every file of a tree by path ('/' separated, as OS/2 spells it upper case on FAT), "/" for a
// folder.
using Files = std::map<std::string, std::string>;
Files FolderFiles(const std::string& dir);

// A disk image of 64 MiB with a DOS partition table: partition 1 FAT16 (32768 sectors from
// 2048), partition 2 JFS made for OS/2 (65536 sectors from 34816). C: is laid on the FAT one
// (mcopy); the JFS one is left empty unless jfs_tree names a folder, copied in with guestfish.
void MakeImage(const std::string& path, const std::string& fat_tree, const std::string& jfs_tree = "");

// The files of partition 1 (FAT) of a raw image, read with mtools; of partition 2 (JFS), read
// with guestfish.
Files FatFiles(const std::string& image);
Files JfsFiles(const std::string& image);

// The environment the libguestfs appliance needs here (software emulation) and the state folder.
void ImageEnvironment(Machine& m);

// A profile in m.root() that installs drive C (its drive line given) with A: the reference
// files, unattended with the demo's answers; its path.
std::string MountedProfile(Machine& m, const std::string& drive_c_line);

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
