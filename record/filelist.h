// The files an installation created, changed and deleted: what the summary lists, the dry run
// shows as differences and the JSON document names. The list is made in one place and read
// in another, so that it can come from a comparison of the drives before and after (here) or
// from any other record of what the exits wrote.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kvhost {

struct ListedFile {
  enum Change { Created, Changed, Deleted } change = Changed;
  char drive = 'C';          // upper-case drive letter
  std::string rel;           // below the drive's root, '/' separated, spelled as on the drive
  std::string host_path;     // where the file is (or was) on this machine
  std::string before_at;     // where its bytes before can be read; "" when created or not kept
  std::string after_at;      // where its bytes after can be read; "" when deleted
  unsigned before_mode = 0;  // permission bits before (0 when created)
  unsigned after_mode = 0;   // permission bits after (0 when deleted)
};

// "created", "changed" or "deleted".
const char* ChangeName(ListedFile::Change c);

// The OS/2 name of the file at rel ('/' separated) below the root of drive (upper case):
// C:\NETWARE\NET.CFG.
std::string Os2NameOf(char drive, const std::string& rel);

// The OS/2 name of a listed file.
inline std::string Os2Name(const ListedFile& f) { return Os2NameOf(f.drive, f.rel); }

// True when name equals other but for the case of ASCII letters, as OS/2 compares names.
bool SameNameIgnoringCase(std::string_view name, std::string_view other);

// True when the file's name (its last component) is NET.CFG in any case.
bool IsNetCfg(const ListedFile& f);

// What one regular file of a drive was at a moment: enough to tell, without reading it,
// that it is still the same file, and where its bytes of that moment can be read.
struct FileState {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtime_ns = 0;
  unsigned mode = 0;
  std::string bytes_at;  // "" when its bytes were not kept
  // On a drive whose identities do not last (os2/dos/drivefs.h): what it holds, "content <size>
  // <hash>", which alone tells it is the same (dev, ino and mtime_ns are not compared then).
  std::string content;
};

// The regular files of a drive that an installation's programs looked at, by path below the
// drive's root. Names that could not be looked at now are passed over, each named in notes.
struct DriveState {
  std::map<std::string, FileState> files;
  std::vector<std::string> notes;
  std::vector<std::string> unread;  // folders (below the root, "" for the root) not read whole
};

// The drives before and after an installation on the drives themselves (--direct), from the
// record of what its programs looked at, kept in record_dir (os2/dos/record.h): before, each
// name as it was when first looked at, its bytes where the record kept them (a hard link, else
// a copy of a file up to 1 MiB; a larger file on another file system by its identity alone);
// after, the same names as they stand now. Nothing else of the drives is walked or read: what
// the programs never looked at, they did not change. drives maps upper-case letters to their
// folders; a name on another drive is passed over. False with error set when the record
// cannot be read.
bool RecordedDrives(const std::string& record_dir, const std::map<char, std::string>& drives,
                    std::map<char, DriveState>& before, std::map<char, DriveState>& after, std::string& error);

// The files of drive letter (at host folder real_dir) that differ between before and after,
// in byte order of their paths: a file whose identity and mode are unchanged is passed over
// unread; one whose bytes and mode are the same as before is not listed, nor one in a folder
// that either state could not read.
std::vector<ListedFile> CompareDrive(char letter, const std::string& real_dir, const DriveState& before,
                                     const DriveState& after);

}  // namespace kvhost
