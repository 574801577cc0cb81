// What kvdel was to delete, read by the host before it runs, and what it left: kvdel ends with
// 0 whatever became of its list, so the host looks for itself.
#pragma once

#include <string>
#include <vector>

#include "host/profile.h"

namespace kvhost {

struct DeleteList {
  std::string dir, list;           // kvdel's arguments (OS/2 names)
  bool found = false;              // the list file could be read
  std::vector<std::string> names;  // the names of its lines that kvdel takes, in order
};

// Reads kvdel's list as kvdel reads it (one name a line up to its CR or LF, Ctrl-Z ends the
// list; empty lines, lines too long or holding a NUL and names that leave the folder are
// passed over). Names resolve on the exits' drives (this process's OS2_ROOT, and its view when
// OS2_VIEW is set); a list that is not a regular file (a FIFO, a device) is not read.
DeleteList ReadDeleteList(const ExitStep& kvdel);

struct LeftFile {
  std::string os2name, host;
};

// After kvdel: each file of the list that is still there (a folder of that name is not one).
std::vector<LeftFile> LeftFiles(const DeleteList& list);

}  // namespace kvhost
