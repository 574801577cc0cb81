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
// rest of the host's state: host/state.h) under a key of its source, with a lock the command holds until it unmounted: a second command for the same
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

namespace kvhost {

struct Manifest;

// Where a mounted drive comes from.
struct DriveSource {
  enum Kind { Image, Ssh };
  Kind kind = Image;
  std::string image;  // Image: the disk image, an absolute path
  int partition = 0;  // Image: counted from 1, as sfdisk counts them
  std::string user;   // Ssh: "" for what the SSH configuration says
  std::string host;   // Ssh: a host name, an address or a name of the SSH configuration
  std::string path;   // Ssh: the folder on the workstation (relative: to the user's home there)

  // As a profile writes it, for a person and for the record: "image /srv/vm/os2.img partition 1",
  // "ssh me@desk42:/os2/c".
  std::string Describe() const;
  bool operator==(const DriveSource& o) const;
};

// Reads the words of a drive line after its letter (words[0] is "image" or "ssh"): true with
// source set when they are one of the two forms, false with error set when they are not;
// base_dir makes a relative FILE absolute.
bool ParseDriveSource(const std::vector<std::string>& words, const std::string& base_dir, DriveSource& source,
                      std::string& error);

// What a drive line's words are: a mounted drive (they begin with "image" or "ssh" and have the
// length of one of the forms), else a folder.
bool IsMountedForm(const std::vector<std::string>& words);

// A Describe() text read back (the record's); false when it is none.
bool SourceFromText(const std::string& text, DriveSource& source);

// The key of a source among the mounts and the record of an apply under way: the same for every
// mount of one drive, whatever folder it is mounted on ("image-<dev>-<ino>-<N>" of the image
// file, "ssh-<16 hex digits>" of user, host and path). "" when an image cannot be looked at.
std::string SourceKey(const DriveSource& source);

// The source of the drive this process has mounted on folder dir (the folder itself, not a path
// below it), nullptr when it mounted nothing there.
const DriveSource* MountedSourceOf(const std::string& dir);

// Whether dir is the folder of a drive this process mounted that is no longer mounted there
// (its tool ended by itself: a connection lost, an appliance gone): the folder is then an empty
// folder of this machine, and nothing looked at or written there is the drive's.
bool MountLost(const std::string& dir);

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

// The drives of m that this process has mounted again (the same source, another folder): every
// path of m moved to the folder the drive has now, so that what acts on the record acts inside
// the drive as it is mounted now. Drives not mounted now are left as they are. False with error
// set (m as it was) when an entry of a mounted drive lies outside the folder the record names
// for that drive.
bool MoveToMounts(Manifest& m, std::string& error);

}  // namespace kvhost
