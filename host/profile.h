// Installation profiles: what "kvhost install PROFILE" runs.
//
// A profile is a text file, one directive a line; '#' starts a comment (at the start of a line
// or after a blank); blank lines are passed over. Host paths are absolute or relative to the
// profile's folder. An argument holding blanks is written in double quotes (no escapes: OS/2
// names use the backslash).
//
//   root DIR               the folder that holds the drives (OS2_ROOT of the exits)
//   drive X DIR            drive X: is the host folder DIR (over any entry of root)
//   drive X image FILE partition N   drive X: is partition N (from 1) of disk image FILE
//   drive X ssh [USER@]HOST:PATH     drive X: is folder PATH of a workstation reached over SSH
//                          (both mounted for the time of the installation: mount.h)
//   bootdrive X            the boot drive (OS2_BOOTDRIVE), whose CONFIG.SYS is searched
//   set NAME=VALUE         a variable published in the pool before the first exit
//   exit NAME [ARG...]     an exit to run, in the order given: search, kvsoft, kvsecu, kvdel
//   answers NAME FILE      the answers for dialog exit NAME (kvsoft, kvsecu): the dialog is
//                          played from FILE (the headless script format) instead of the terminal
//   lay SOURCE TARGET      before the first exit, the file SOURCE is copied to TARGET (replacing
//                          it, its folders made): the installation's temporary files, such as
//                          the help library and kvdel's list, laid from the installation source
//                          into C:\INSTTEMP.KVR. Each is an OS/2 name on the installation's drives
//                          ("A:\KVRIHPLB.HLP") or a host path.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/mount.h"

namespace kvhost {

struct ExitStep {
  std::string name;               // search, kvsoft, kvsecu or kvdel
  std::vector<std::string> args;  // kvdel: target directory and list file
  int line = 0;                   // profile line (0: the built-in default)
};

// One file the installation lays before its first exit. A name that begins with a drive
// letter and ':' is an OS/2 name on the installation's drives; any other is a host path
// (absolute once parsed).
struct LayStep {
  std::string source, target;
  int line = 0;  // profile line
};

// True when name is an OS/2 name with a drive letter ("C:\X", "c:/x", "A:").
bool IsDriveName(const std::string& name);

struct Profile {
  std::string root;                                        // "" when not given
  std::map<char, std::string> drives;                      // upper-case letter -> host folder
  std::map<char, DriveSource> mounted;                     // upper-case letter -> a mounted drive
  char bootdrive = 0;                                      // 0 when not given
  std::vector<std::pair<std::string, std::string>> vars;   // in profile order
  std::vector<ExitStep> exits;                             // the default list when none is given
  std::map<std::string, std::string> answers;              // exit name -> host path
  std::map<std::string, int> answers_line;                 // exit name -> profile line
  std::vector<LayStep> lays;                               // in profile order
};

// The exits of an installation when a profile names none.
std::vector<ExitStep> DefaultExits();

// True when NAME is one of the dialog exits, which take answers.
bool IsDialogExit(const std::string& name);

// Parses profile text; paths are taken relative to base_dir. On failure returns false with
// error "LINE: what is wrong" (the first fault).
bool ParseProfile(const std::string& text, const std::string& base_dir, Profile& profile, std::string& error);

}  // namespace kvhost
