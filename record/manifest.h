// The record an installation leaves in its log folder of what it did to the real drives:
// LOGDIR/manifest names every file it created, changed or deleted, with what the file was
// before (its identity, a hash, its mode and owner; the original itself is kept in
// LOGDIR/before/<drive>/<path>) and what the installation left (a hash, its identity once
// applied). Undo reads it to put the tree back, and to tell a file changed since from one it
// may put back.
//
// The file is text, one record a line, fields separated by tabs, a tab, line end or '%' in a
// name written %XX:
//   kvhost manifest 1
//   state   STATE                       pending (the apply under way), applied, rolled back, undone
//   view    DIR                         the installation's view (what the apply copies from)
//   drive   C   /host/folder            each real drive the installation was for
//   source  C   TEXT                    a drive that was mounted for it, as the profile names
//                                       it ("image FILE partition N", "ssh USER@HOST:PATH"):
//                                       undo mounts it again, on a folder of its own
//   KIND TYPE OS2NAME DRIVE REL PATH BEFORE_ID BEFORE_HASH MODE UID GID MTIME_NS LINK AFTER_ID AFTER_HASH AFTER_MODE
// KIND created|changed|deleted, TYPE file|folder, '-' for a field that has no value (a created
// file has no BEFORE_*; AFTER_ID is '-' until the file is applied).
#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "record/view_changes.h"

namespace kvhost {

struct ManifestEntry {
  ViewChange::Kind kind = ViewChange::Changed;
  bool folder = false;
  char drive = 'C';
  std::string rel;   // below the drive's root, '/' separated
  std::string path;  // the name in the real drive
  // What was there before (a created file has none of it).
  std::string before_id;    // identity, "absent" for a created file
  std::string before_hash;  // SHA-256 of its bytes; "" for a folder or a link
  mode_t before_mode = 0;
  uid_t before_uid = 0;
  gid_t before_gid = 0;
  long long before_mtime_ns = 0;
  std::string before_link;  // the original was a symbolic link to this ("" otherwise)
  // What the installation left (a deleted file leaves nothing: "absent").
  std::string after_id;     // "" until applied
  std::string after_hash;
  mode_t after_mode = 0;

  std::string Os2Name() const;
};

struct Manifest {
  std::string state = "pending";       // "pending", "applied", "rolled back" or "undone"
  std::string view;                    // the view the apply copies from
  std::map<char, std::string> drives;  // upper-case letter -> real folder
  std::map<char, std::string> sources; // upper-case letter -> what a mounted drive is (mount.h)
  // A mounted drive mounted again on another folder (MoveToMounts): the folder the record named,
  // where the journal's temporary names lie. Not written.
  std::map<char, std::string> moved_from;
  std::vector<ManifestEntry> entries;  // in the order of the apply
};

// What the real file of an entry is now: as it was before the installation, as the
// installation left it, or something else (changed since, or the copy cannot be read).
enum class EntryState { Old, New, Other };
EntryState StateOf(const ManifestEntry& e);

// The copy of an entry's original: LOGDIR/before/<drive>/<rel>.
std::string BeforePath(const std::string& log_dir, const ManifestEntry& e);

// Writes the manifest to path in one piece (a temporary file, synced, renamed; the folder
// synced too unless sync_folder is false).
bool WriteManifest(const std::string& path, const Manifest& m, std::string& error, bool sync_folder = true);

// Reads a manifest; false with error naming the line at fault when it is not one.
bool ReadManifest(const std::string& path, Manifest& m, std::string& error);

// Whether the record in log_dir is the user's alone, so that undo and the completion of an
// apply cut short may act on what it says: the log folder, and each of manifest, apply.journal,
// before/ with every folder and file below it, and view/ that is there, belong to the effective
// user and neither group nor others may change them (the view's files need no look of their
// own: nobody else can reach them past view/, and their hashes are checked before they are
// applied). A kept original that is still a name of its entry's file on the drive (the apply
// under way keeps it so until it replaces that file) is the drive's file, whose bytes are
// checked against the manifest before they are used: it passes. m gives those entries (null
// before the manifest is read: only the log folder and the manifest file are judged then).
// False with error naming the first part that is not.
bool PrivateRecord(const std::string& log_dir, const Manifest* m, std::string& error);

// Removes what a manifest write cut short left in log_dir (".manifest.tmp-<16 hex digits>",
// regular files only). For a run that holds the log folder's lock.
void ClearRecordTemps(const std::string& log_dir);

// A dry run marks its log folder (LOGDIR/dry-run), so that an undo there can say why there is
// nothing to undo; a run that may change the drives takes the mark away.
void MarkDryRunLog(const std::string& log_dir, bool dry_run);
bool IsDryRunLog(const std::string& log_dir);

}  // namespace kvhost
