// Drives that OS/2 keeps where a folder of this machine is not: a partition of a virtual
// machine's disk image, or a folder of a workstation reached over SSH. For the time of one
// command (an installation, an undo) each is mounted as a folder of this machine with the tools
// made for it, and the rest of the host sees a folder:
//
//   drive C image FILE partition N    guestmount --rw (libguestfs) of partition N of FILE
//   drive C ssh [USER@]HOST:PATH      sshfs (OpenSSH's SFTP) of PATH on HOST
//
// A mount folder is private (0700, in TMPDIR), and only this user reaches the mount. Every
// mount this user's kvhost holds is noted in $XDG_STATE_HOME/kvhost/mounts/ (private, as the
// rest of the host's state: record/state.h) under a key of its source, with a lock the command holds until it unmounted: a second command for the same
// drive waits for it, and one that finds the mount a killed command left unmounts it first
// (waiting until everything written through it reached the image or the server). An image
// another program has open for writing (a running virtual machine) is refused, and so is a
// streamOptimized VMDK, whose writes libguestfs loses.
//
// What the hosts, users and paths hold never reaches a shell: every tool gets them as
// arguments of their own, and a host or user that could be taken for an option is refused.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "record/drive_source.h"

namespace kvhost {

// The mounts of one command, unmounted (waiting until each tool ended) at the latest when the
// object goes.
class Mounts {
 public:
  enum Result { Mounted, Held, Failed };

  Mounts() = default;
  Mounts(const Mounts&) = delete;
  Mounts& operator=(const Mounts&) = delete;
  ~Mounts();

  // Mounts source as drive letter (read-only for a dry run), folder set to its mount folder. A
  // drive another command of this user holds is waited for (saying so once on standard error),
  // or with wait false refused (Held). Failed with error set for everything else that keeps it
  // from being mounted; notes gets what the drive's file system cannot keep, for the summary.
  Result Mount(char letter, const DriveSource& source, bool read_only, bool wait, std::string& folder,
               std::string& error, std::vector<std::string>& notes);

  // Unmounts every drive, each once its tool has written everything and ended. False with
  // error naming each drive that could not be unmounted.
  bool UnmountAll(std::string& error);

  bool empty() const { return mounted_.empty(); }

 private:
  struct One {
    char letter = 0;
    DriveSource source;
    std::string folder, key;
    std::string note;  // its note among the user's mounts (the lock's is note + ".lock")
    pid_t pid = -1;
    int pidfd = -1;    // of the tool that serves the mount
    bool child = false;  // the tool is this process's child (sshfs), not a daemon (guestmount)
    int lock = -1;     // the lock of the source among the mounts
  };
  bool Unmount(One& one, std::string& error);

  std::vector<One> mounted_;
};

// The drives of manifest m that were mounted (the record's sources) mounted again with mounts,
// and every path of m moved from the folders they had then to the folders they have now. False
// with error set (and status Held or Failed) when one cannot be mounted.
Mounts::Result MountRecorded(Manifest& m, Mounts& mounts, bool wait, std::string& error);

}  // namespace kvhost
