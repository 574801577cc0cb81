// Internal to os2/dos: the installation's private view of the drives (copy-on-write). Its
// names on disk are view_format.h's; copying a drive's file into it is view_copy.h's.
//
// OS2_VIEW=DIR in a process's environment (an absolute host path of a folder of mode 0700 that
// belongs to the user) puts every name that resolves into a drive (a drive-letter name, or a
// host path lexically below $OS2_ROOT/<letter>) on a view of the drives: the drive itself (the
// lower) is only ever read; what the process creates or changes goes to the drive's upper
// folder DIR/<x> (x: the drive letter in lower case) at its path below the drive's root.
//
// - A name is looked up in the upper folder first, then in the lower (names_lookup.h), skipping
//   lower names deleted in the view; the usual case rule holds over the union of the two.
// - A name deleted from the lower leaves an empty file ":deleted:NAME" in the upper folder (no
//   OS/2 component holds a ':', so no marker meets a real name); making NAME again removes it,
//   unless the lower NAME is a symbolic link (MadeAnew).
// - A lower file is copied up (content, mode, owner where the process may give it) before it
//   is opened for update or append, linked or renamed; a replacement writes its new file in the
//   upper folder with the mode and owner of the lower file it replaces. A symbolic link of the
//   lower becomes a regular file in the upper, holding what the link named.
// - DIR/journal gets a line for every lower file the first time a process looks at it (see
//   Journal), from which the host tells whether the drive changed under the installation.
//
// Nothing in the upper folders is the user's data until the host applies it, with syncs of its
// own: the view writes its files without syncing them.
#pragma once

#include <sys/stat.h>

#include <string>

#include "os2/dos/journal.h"
#include "os2/dos/place.h"
#include "os2/dos/view_format.h"

namespace os2::view {

// The view of this process: on (OS2_VIEW set and not empty), its folder, and whether the folder
// may be used (refused: the errno that says why not; every name in a drive is then refused).
using Config = PrivateFolder;
// The view that value (OS2_VIEW's, or null) names. The folder is checked once for each value.
const Config& ConfigFor(const char* value);

// The upper folder of drive letter (lower case) in the view's folder dir.
std::string UpperRoot(const std::string& dir, char drive);

// The upper path of the marker of place's last component.
std::string MarkerPath(const Place& place);

// Makes the upper folders on the way to place's upper path, each with the mode (and, for
// root, the owner) of the lower folder it stands for. 0 or an errno.
int MakeParents(const Place& place);

// Whether place's last component can have a marker: the marker's name is the name's with a
// prefix, and a name of nearly the host's longest cannot take one.
bool CanMark(const Place& place);

// Records that place's last component is deleted from the lower (a marker), or no longer is
// (the name was made again). 0 or an errno (ENAMETOOLONG when !CanMark).
int Mark(const Place& place);
void Unmark(const Place& place);

// Records that place's name was made anew in the upper: renamed or linked onto (as_name), or
// created. For a lower file that is the marker gone (Unmark). A symbolic link of the lower that
// is replaced as a name (as rename(2) replaces it), or made again after it was deleted, is
// never written through: its marker stays (is made), so that an upper file beside a marker
// says "the link goes, a file takes its name" and the file it names stays as it is. A file
// created through a link the view did not delete (one to nothing), and a write through an
// opened name (a copy-up, a replacement of the content), write the file the link names: no
// marker. 0 or an errno of the marker.
int MadeAnew(const Place& place, bool as_name);

// Appends the journal line of place's lower file, once a process for each name:
//   <x> TAB <rel> TAB <st_dev> <st_ino> <st_size> <mtime_ns> <ctime_ns> LF
// or "absent" for the identity when the lower has no such file; lower holds the lstat of the
// file (a final symbolic link: the stat of what it names) when it exists. A regular file of a
// drive whose identity does not last (WeakIdentity: a mounted disk image or SSH folder) is
// noted by what it holds instead (ContentIdentity), read from lower_path. Bytes below 0x20, '%'
// and DEL of rel are written %XX. One write(2) with O_APPEND a line. 0, or the errno of a
// journal that could not be written: the name is then refused, since the host could not tell
// whether the file changed before it applies.
int Journal(const std::string& dir, char drive, const std::string& rel, const struct stat* lower,
            const std::string& lower_path = std::string());

}  // namespace os2::view
