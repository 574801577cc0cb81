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
// another user is refused (ERROR_ACCESS_DENIED), and OS2_TRACE names the link and its owner.
// "." is dropped and ".." goes up one folder, never above the drive's root (for a relative
// name: never above the root of the drive that holds the current directory, or the host's
// root when no drive does).
#pragma once

#include <string>

#include "os2/os2def.h"

namespace os2 {

// '\' and '/' both separate the components of an OS/2 name.
inline bool IsNameSeparator(char c) { return c == '\\' || c == '/'; }

// The letters a..z in upper case and every other byte as it is, whatever the locale: OS/2
// folds names that way.
inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The folder that holds the drives.
std::string RootDir();

// Host folder of drive letter (either case), or "" when the drive has no entry in RootDir()
// (or one that is a symbolic link of another user).
std::string DriveDir(char letter);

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

// The file a host path names once the symbolic links of its last component are followed (a
// missing file is named too), each allowed by the rule above. 0, EACCES for a link of another
// user, ELOOP, or the errno of a failed readlink.
int FollowLinks(const std::string& path, std::string& out);

// Read-only attribute of an existing host file: true when none of its write-permission bits
// is set. A missing file is not read-only.
bool IsReadOnly(const std::string& host);

}  // namespace os2
