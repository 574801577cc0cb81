// How OS/2 file names map onto the host file system.
//
//   X:\A\B   $OS2_ROOT/x/A/B (or $OS2_ROOT/X/...), OS2_ROOT defaulting to $HOME/.os2
//   /abs     a host path, used as it is (components still matched without regard to case)
//   \abs     the same as /abs: '\' and '/' are both separators
//   A\B      relative to the current directory
//
// '\' and '/' both separate components; "X:" and "X:NAME" refer to the root of drive X.
// Each component is matched without regard to case: an existing exact spelling wins without
// the folder being scanned, else the first case-insensitive match in byte order of the names.
// A component that matches nothing keeps the spelling the caller gave (so new files keep it).
// A symbolic link on the way (a drive's entry in the root folder too) is followed only when it
// belongs to the user the process runs as or to root; a name that would pass through a link of
// another user is refused (ERROR_ACCESS_DENIED), and OS2_TRACE names the link and its owner
// (names_links.h).
// "." is dropped and ".." goes up one folder, never above the drive's root (for a relative
// name: never above the root of the drive that holds the current directory, or the host's
// root when no drive does).
//
// With OS2_VIEW set, names in the drives resolve on the installation's private view (view.h):
// ResolveName gives the file of the view's upper folder when it holds the name, else the
// drive's own file; a name new to both is placed in the upper folder.
#pragma once

#include <sys/stat.h>

#include <string>

#include "os2/dos/names_drives.h"
#include "os2/dos/place.h"
#include "os2/os2def.h"

namespace os2 {

// '\' and '/' both separate the components of an OS/2 name.
inline bool IsNameSeparator(char c) { return c == '\\' || c == '/'; }

// Whether the OS/2 name os2name lies on a FAT drive (drivefs.h: ShortNamesOnly): its drive's
// folder (the drive itself, not the installation's view of it) is on FAT. A name of no drive:
// its host path.
bool OnFatDrive(const char* os2name);

// Resolves name to a host path, for a use that follows a symbolic link in the last component
// (opening, reading, replacing the content, asking for the file's information): such a link
// is checked as those on the way. The last component need not exist; every folder before it
// must. Returns NO_ERROR, ERROR_INVALID_DRIVE (drive without entry), ERROR_PATH_NOT_FOUND (a
// folder on the way is missing), ERROR_ACCESS_DENIED (a symbolic link of another user on the
// way), ERROR_INVALID_NAME (null or empty name, or a ':' anywhere but after a leading drive
// letter), or ERROR_FILENAME_EXCED_RANGE (longer than the host allows).
APIRET ResolveName(const char* name, std::string& host);

// Like ResolveName, for a use of the entry itself (deleting or renaming it, putting a new file
// in its place): a symbolic link in the last component is neither followed nor checked.
APIRET ResolveNameItself(const char* name, std::string& host);

// Like ResolveNameItself, but the last component keeps the caller's spelling even where its
// folder holds another spelling of it: the new name of a rename that changes only the case.
APIRET ResolveNameAsSpelled(const char* name, std::string& host);

// Read-only attribute of an existing host file: true when none of its write-permission bits
// is set. A missing file is not read-only.
bool IsReadOnly(const std::string& host);

// ---- Internal to os2/dos: where a name lies, for the calls that read and write ---------------

// EACCES for a place that the view keeps from being written (outside_view), said in the trace
// with call; else 0.
int RefuseOutsideView(const Place& place, const char* call);

// How Locate treats the last component.
enum class Last {
  kFollow,   // a symbolic link is followed (and checked), as ResolveName does
  kItself,   // the entry itself, as ResolveNameItself
  kSpelled,  // the entry itself, spelled as the caller spelled it, as ResolveNameAsSpelled
};

// Resolves name as the functions above do, with what the file calls need to know of it.
APIRET Locate(const char* name, Place& place, Last last);

}  // namespace os2
