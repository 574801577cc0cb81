// Internal to os2/dos: crash-safe replacement of a file's content.
//
// The new content goes to a fresh temporary file in the folder of the target, locked while it
// is written: an unnamed one (O_TMPFILE) where the file system has them, else one created
// exclusively under a temporary name. Commit syncs it, gives it the mode and owner of the file
// it replaces, names an unnamed file (the same temporary name each time, another only when a
// second writer of the same target holds that one), renames it over the target and syncs the
// folder. Until that rename the target keeps its previous content whole, whatever fails and
// whenever the process dies. A killed writer leaves nothing when its file was unnamed; a
// temporary file left under the first name is removed by the next replacement of the same
// target, which then sweeps the folder of that target's other leftovers (from one listing of
// the folder). Leftovers never stand in the way.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "os2/dos/descriptor.h"
#include "os2/dos/hostio.h"

namespace os2 {

struct Place;

// Whether replacements take unnamed temporary files where the file system has them (the
// default). Off, every temporary file is named from the start, as on a file system without
// unnamed files: for the tests of that way.
void UseUnnamedTemporaryFiles(bool on);

class Replacement {
 public:
  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();  // abandons an uncommitted replacement

  // What the new content replaces.
  enum class Kind {
    kContent,  // the file the name leads to: a symbolic link is followed, its target replaced
    kName,     // the name itself: whatever it names now (a file, a symbolic link) is renamed over
  };

  // Starts replacing the host file target. kContent follows a symbolic link to the file it
  // names, which is the one replaced (the link stays), and the new file gets the mode and owner
  // of the file it replaces. kName never follows or writes through what the name holds: the new
  // file takes the name itself, with the mode of a new file (NewFileMode) and this process as
  // its owner. Returns 0, or an errno: EACCES for a read-only target (whoever runs) and for one
  // that is neither a regular file nor a folder (a FIFO, a device: never opened), EISDIR for a
  // folder, ENOENT when the folder is missing, ELOOP, or what creating the temporary file gave.
  // over_read_only: a read-only file is replaced too, instead of refusing with EACCES.
  int Begin(const std::string& target, Kind kind = Kind::kContent, bool over_read_only = false);

  // The same for a name as Locate placed it (kContent: located with its link followed, kName:
  // located itself). Under the view the new file goes to the upper folder: its folders are made
  // first, it takes the mode and owner of the file the view holds under the name now (kContent),
  // a deletion marker of the name goes once it is in place, and nothing is synced (view.h).
  int Begin(const Place& place, Kind kind, bool over_read_only = false);

  // The permission bits the new file gets at Commit, instead of those of the file it replaces
  // (or of a new file). Asked after Begin.
  void SetMode(mode_t mode) {
    mode_ = mode & kModeBits;
    mode_set_ = true;
  }

  // Starts a replacement that puts a new file at host path final (renamed over whatever is
  // there), with the mode and owner of like (null: those of a new file of this process), its
  // content and folder synced when sync. What Begin does once it knows where the file goes.
  int BeginAt(const std::string& final, const struct stat* like, bool sync);

  // The descriptor to write the new content to (open for reading and writing).
  int fd() const { return fd_.get(); }

  // Records that n more bytes of the new content were written (at the end of what was written
  // before). Once a few megabytes of a content that Commit will sync are written, they are
  // handed to the disk while the rest is still being made, so that the sync at Commit waits
  // only for the last of them. What is synced, and when the content counts as written, stay
  // as they are.
  void Wrote(std::size_t n);

  // Records that a write of the new content failed: Commit then abandons and reports err.
  void Fail(int err) {
    if (error_ == 0) error_ = err;
  }

  // Puts the new content in place. 0, or the errno of the first step that failed; on failure
  // the temporary file is gone and the target is as it was (except when only the final sync
  // of the folder fails: the new content is then in place, unsynced).
  int Commit();

  // Drops the new content; the target stays as it was.
  void Abandon();

  // The file that is replaced (the target with symbolic links followed).
  const std::string& final_path() const { return final_; }

 private:
  int NameUnnamed();  // links the unnamed file under a temporary name (temp_)
  int CreateNamed();  // a fresh named temporary file in folder_, locked: fd_ and temp_
  int CopyUnnamed();  // the unnamed file's content into a fresh named one, when no link names it

  OwnedFd fd_;  // the temporary file
  bool unnamed_ = false;  // O_TMPFILE: no name until Commit
  std::string prefix_;    // of the temporary names
  bool existed_ = false;
  bool sync_ = true;
  bool exchange_ = true;  // unsynced: the names are exchanged at Commit (a file may hold the name)
  std::string unmark_;  // a deletion marker to remove once the new file is in place
  bool mark_instead_ = false;  // ... or to keep (make): the name replaces a drive's link
  mode_t mode_ = 0;
  bool mode_set_ = false;  // SetMode: mode_ holds whether or not the target existed
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  int error_ = 0;
  off_t written_ = 0;  // bytes written so far (Wrote)
  off_t started_ = 0;  // of those, handed to the disk already
  std::string final_;
  std::string folder_;
  std::string temp_;
};

}  // namespace os2
