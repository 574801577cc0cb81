// The drives, as folders in the folder that holds them (names.h gives the whole mapping).
//
//   X:\   $OS2_ROOT/x (or $OS2_ROOT/X), OS2_ROOT defaulting to $HOME/.os2
//
// A drive's entry may be a symbolic link, followed under the rule of names_links.h. The names a
// drive can hold are those OS/2 gives its file system (8.3 on a FAT drive).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "os2/os2def.h"

namespace os2 {

// The letters a..z in upper case and every other byte as it is, whatever the locale: OS/2
// folds names that way.
inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// A letter of a drive name.
inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The folder that holds the drives.
std::string RootDir();

// Host folder of drive letter (either case), or "" when the drive has no entry in RootDir()
// (or one that is a symbolic link of another user).
std::string DriveDir(char letter);

// ---- Internal to os2/dos ---------------------------------------------------------------------

// The host folder of drive letter: its entry in RootDir() in lower case, else in upper case,
// that is a folder or a symbolic link to one that may be followed. NO_ERROR,
// ERROR_INVALID_DRIVE, or ERROR_ACCESS_DENIED for a link of another user.
APIRET DriveEntry(char letter, std::string& dir, int& budget);

// Length of the host folder of the drive that holds the canonical folder cwd, or 0 (the host's
// root) when no drive holds it. Only asked when a relative name climbs above cwd.
std::size_t DriveFloor(const std::string& cwd);

// Whether drive folder dir lies on FAT, asked once for each folder a process meets.
bool FatDrive(const std::string& dir);

// OS/2 holds no name with a character its file systems refuse, and on a FAT drive no name
// longer than 8.3: such a name on a drive is refused as OS/2 refuses it, before anything is
// made of it (a Linux file system would take it, and OS/2 show it as a broken name). Checks
// parts from index from on, for the drive in folder dir.
APIRET RefusedOnDrive(const std::vector<std::string_view>& parts, std::size_t from, const std::string& dir);

}  // namespace os2
