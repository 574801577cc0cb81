// One installation per tree at a time: an installation (or an undo) holds an exclusive lock
// on the folder of every drive it may write (DrivesToLock in view_install.h: not the
// installation source that many workstations share), from before the first exit until its
// apply ended; an undo on the drives it puts back.
//
// The lock is flock(2) on the drive folder itself, opened read-only: nothing is ever written
// into the drive tree for it, and it ends with the process that holds it, however that ends.
// Folders are locked in the order of their drive letters, each folder once however many
// letters name it, so that two installations that share drives never wait for each other in
// a circle.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "host/apply_file.h"

namespace kvhost {

class TreeLock {
 public:
  enum Result { Locked, Held, Failed };

  // Locks the folders of drives (letter -> folder). A folder another process holds: with wait,
  // says on standard error (prefixed with who) which process it waits for, then waits (said
  // once, for the first folder it waits for);
  // without, gives back every lock taken and returns Held with error naming the drive and the
  // holder. Failed (error set) when a folder cannot be opened.
  Result Lock(const std::map<char, std::string>& drives, bool wait, const std::string& who, std::string& error);

  // Gives every lock back (the destructor does too).
  void Unlock() { held_.clear(); }

 private:
  std::vector<HostFd> held_;
};

// The process that holds a flock(2) lock on the file of device dev and inode ino, as
// /proc/locks shows it; 0 when it shows none.
pid_t LockHolder(dev_t dev, ino_t ino);

}  // namespace kvhost
