// One installation per tree at a time: an installation (or an undo) holds an exclusive lock
// on the folder of every drive it may write (DrivesToLock in view_install.h: not the
// installation source that many workstations share), from before the first exit until its
// apply ended; an undo on the drives it puts back.
//
// One installation per log folder at a time, too: two that share a --log folder would make
// and remove each other's view and root of links there. An installation (or an undo) locks
// its log folder before it does anything in it, and keeps it until it ends.
//
// The lock of a drive is flock(2) on a lock file in the user's own state folder, named after
// the drive folder's identity ($XDG_STATE_HOME/kvhost/locks/<device>-<inode>): nothing is ever
// written into the drive tree for it, only the installing user can take it (a lock on the folder
// itself could be taken by anyone who may read it, and held for ever), and it ends with the
// process that holds it, however that ends. The lock files stay, one a drive folder ever
// installed. The log folder, the user's own and private (install_plan.h), is locked by flock(2)
// on the folder itself.
// The log folder is locked first, then the drives' folders, each folder once however many
// letters name it, in the order of their identities (device, inode) and not of the letters
// that name them: two installations that share drives, whatever letters each gives them,
// never wait for each other in a circle.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "record/apply_file.h"

namespace kvhost {

class TreeLock {
 public:
  enum Result { Locked, Held, Failed };

  // Locks the log folder dir, before anything is done in it. Held by another process: with
  // wait, says on standard error (prefixed with who) which process it waits for, once, then
  // waits; without, returns Held with error naming the folder and the holder. A folder that
  // was removed while it was waited for is opened again (made again first when make; Failed
  // otherwise). Failed (error set) when it cannot be opened. Kept until the destructor.
  Result LockLogFolder(const std::string& dir, bool wait, bool make, const std::string& who, std::string& error);

  // Locks the folders of drives (letter -> folder), in the order of their identities. A folder
  // another process holds: with wait, says
  // on standard error (prefixed with who) which process it waits for, then waits (said once,
  // for the first folder it waits for); without, gives back every drive's lock taken and
  // returns Held with error naming the drive and the holder (an installation, or a process
  // that is no installation, named as such). Failed (error set) when a folder cannot be opened
  // or the state folder cannot be used. The drives' locks held before are given back first.
  Result Lock(const std::map<char, std::string>& drives, bool wait, const std::string& who, std::string& error);

  // Gives the drives' locks back (the destructor does too, and gives back the log folder's).
  void Unlock() { held_.clear(); }

 private:
  std::vector<HostFd> held_;
  HostFd log_;
};

// A folder of the drives to lock: the first letter that names it, the folder as that letter
// gives it, open read-only, and its identity.
struct FolderToLock {
  char letter = 0;
  std::string dir;
  HostFd fd;
  dev_t dev = 0;
  ino_t ino = 0;
};

// The folders of drives (letter -> folder) in the order they are locked: each folder once,
// however many letters name it, sorted by (device, inode). False with error set (the drive
// named) when a folder cannot be opened.
bool FoldersToLock(const std::map<char, std::string>& drives, std::vector<FolderToLock>& out, std::string& error);

// The process that holds a flock(2) lock on the file of device dev and inode ino, as
// /proc/locks shows it; 0 when it shows none.
pid_t LockHolder(dev_t dev, ino_t ino);

// The lock file of the drive folder of identity (dev, ino) in the state folder's locks/.
std::string DriveLockFile(const std::string& locks, dev_t dev, ino_t ino);

}  // namespace kvhost
