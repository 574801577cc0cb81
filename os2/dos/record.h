// The record of what the programs of an installation on the drives themselves (kvhost install
// --direct) looked at, from which the host tells what they changed without walking the drives.
//
// OS2_RECORD=DIR in a process's environment (an absolute host path of a folder of mode 0700
// that belongs to the user; without OS2_VIEW, which keeps a journal of its own) notes every name
// that resolves into a drive the first time the process looks at it, before it can change
// anything there: a drive-letter name, or a host or relative path that leads into a drive's
// folder. Each note is one line of DIR/journal:
//   <x> TAB <rel> TAB <identity> LF
// x the drive letter in lower case, rel the path below the drive's root ('/' separated, as the
// drive spells the names it has, escaped as the view's journal escapes them: view_format.h), identity
//   "<st_dev> <st_ino> <st_size> <mtime_ns> <mode in octal>" for a regular file (a final
//                        symbolic link followed),
//   "content <size> <hash> <mode in octal>" for a regular file of a drive whose identities do
//                        not last (drivefs.h: a mounted disk image or folder over SSH), noted by
//                        what it holds,
//   "absent"             when the name holds nothing (or a symbolic link to nothing),
//   "other"              for anything else: a folder, a FIFO, a device.
// The bytes of a regular file noted are kept as DIR/<st_dev>-<st_ino>-<st_size>-<mtime_ns> (one
// noted by what it holds: DIR/content-<size>-<hash>): a
// second link to it where DIR shares its file system (the programs replace files whole, so the
// link keeps the bytes of before), else a copy of a file up to 1 MiB; a larger one is noted by
// its identity alone. The first line of a name, whichever process wrote it, is the name as it
// was before the installation.
//
// A name that cannot be noted (the folder refused, the journal not written) is refused with
// the errno that says why: the host could not tell what became of it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "os2/dos/journal.h"

namespace os2::record {

inline constexpr char kVariable[] = "OS2_RECORD";

// A name of the record as it was first seen.
struct Noted {
  enum Kind { kAbsent, kFile, kOther };
  char drive = 0;   // lower-case letter
  std::string rel;  // below the drive's root, '/' separated
  Kind kind = kAbsent;
  dev_t dev = 0;  // the rest for a regular file only
  ino_t ino = 0;
  off_t size = 0;
  long long mtime_ns = 0;
  unsigned mode = 0;  // permission bits
  std::string content;  // "content <size> <hash>" when noted by what it holds (dev, ino, mtime 0)
  std::string kept;   // where its bytes of then are kept; "" when they are not
};

// Every name the record in dir holds, as each was first seen, in the order first seen (an
// absent journal: none). False with error set when the journal cannot be read or holds a line
// of another shape.
bool Read(const std::string& dir, std::vector<Noted>& names, std::string& error);

// ---- Internal to os2/dos ---------------------------------------------------------------------

// The record of this process: on (OS2_RECORD set and not empty), its folder, and whether the
// folder may be used (refused: the errno that says why not).
using Config = PrivateFolder;
// The record that value (OS2_RECORD's, or null) names. The folder is checked once for each value.
const Config& ConfigFor(const char* value);

// Notes the name host (what a lookup resolved a name to; its last component as the drive spells
// it) in the record dir, once a process for each name: as drive's rel when drive (lower case)
// is given, else wherever host lies in a drive's folder (a name in none is not noted). 0, or
// the errno of a note that could not be written.
int Note(const std::string& dir, char drive, const std::string& rel, const std::string& host);

}  // namespace os2::record
