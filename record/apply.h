// The apply: what an installation did in its view of the drives, put on the real drives only
// once every exit completed, all of it, each file in one piece.
//
// Before anything real changes the host checks that no file it is about to replace or delete
// changed on the drive since the installation first looked at it, keeps the original of every
// file it will change or delete in LOGDIR/before/ (by OS/2 name: before/C/NETWARE/NET.CFG; its
// folders 0700, each file 0600, or its own mode when that is private already, from the moment
// it is no longer a name of the live file) and writes LOGDIR/manifest (see manifest.h).
// Then it records the apply as under way (LOGDIR/apply.journal, and an entry for each drive it
// changes in the per-user registry $XDG_STATE_HOME/kvhost/applying/, so that the next
// installation on the tree finds it) and applies: folders made, files replaced in the order
// the exits wrote them (a backup before the file it keeps), deletions last. Each file is
// replaced by a synced file renamed over it (the view's own where the view shares the drive's
// mount, else a copy), so a crash at any moment leaves it old or new and whole; the next
// installation on the tree then completes the apply.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "record/filelist.h"
#include "record/layout.h"
#include "record/manifest.h"
#include "record/view_changes.h"

namespace kvhost {

struct ApplyOutcome {
  int status = 0;        // 0 done (or nothing to do), 2 refused or failed
  bool applied = false;  // the real drives changed
  std::string message;   // for a person: what happened, or why nothing was changed
  std::string why;       // status 2: why the changes were not applied (the file named)
  // The files applied, in the order of the apply: their bytes before in the kept originals
  // (before/), after on the drive. Empty unless applied.
  std::vector<ListedFile> files;
  std::string before_dir;  // where the originals are kept; "" when none were
  bool cut_short = false;  // applied in part and not taken back: the next installation completes it
};

// What the installation in view DIR would change on the real drives (letter -> folder), in
// the order of the apply. A NET.KVR whose NET.CFG the installation left byte for byte as it
// was is not rotated: the installation is already in place. False with error set when the
// view cannot be read.
bool PlanChanges(const std::string& view_dir, const std::map<char, std::string>& drives,
                 std::vector<ViewChange>& changes, std::string& error);

// The changes as the file list shows them, before they are applied: each file's bytes and mode
// before are the real file's, after the view's (read them while the view is there).
std::vector<ListedFile> FilesOf(const std::vector<ViewChange>& changes);

// Whether an apply is recorded as under way on the drive folder dir (the registry's entry: an
// apply running now, or one cut short that the next installation on the drive completes).
bool ApplyUnderWay(const std::string& dir);

// Applies the installation in view_dir to the real drives, keeping the originals and the
// manifest in log_dir. The caller holds the drives' lock. Nothing real changes unless all of
// it can be applied: when a file changed under our feet (status 2, the file named), and when
// a step fails (what was applied is taken back from the originals).
ApplyOutcome ApplyView(const std::string& view_dir, const std::map<char, std::string>& drives,
                       const std::string& log_dir);

// Applies every entry of manifest m (already written to log_dir/manifest, the originals kept)
// that is not applied yet, resume telling that a run cut short is completed; then records the
// apply as complete and removes the view. On a failure, takes back what was applied. The
// outcome's status, applied and message are set.
bool ApplyManifest(Manifest& m, const std::string& log_dir, bool resume, ApplyOutcome& out);

// An apply that was cut short and that a later installation completed, or took back where what
// it was to write did not outlive the crash.
struct CutShortEnd {
  std::string log_dir;      // its log folder
  bool taken_back = false;  // put back as it was before it, rather than completed
  // For a person: "completed the installation logged in LOGDIR, which was cut short".
  std::string Text() const;
};

// Completes every apply that was cut short on one of drives (the caller holds their lock), so
// that the tree is whole before another installation looks at it. False with error set when
// one cannot be completed (a file changed since, say); done tells what was completed, in order.
bool CompleteCutShort(const std::map<char, std::string>& drives, std::vector<CutShortEnd>& done, std::string& error);

// Whether log_dir can take a new installation: false (error set) while it holds an apply that
// was cut short, which the next installation on that tree completes from it.
bool LogDirFree(const std::string& log_dir, std::string& error);

// Forgets the apply of log_dir in the registry, once it was completed or undone.
void ForgetApply(const Manifest& m, const std::string& log_dir, const char* how);

// Removes a folder of the host's own and everything in it, read-only folders included.
void RemoveOwnTree(const std::string& dir);

// Removes a view folder of the host's own (marked kViewMark, layout.h) like RemoveOwnTree, its
// mark last: one whose removal is cut short still says whose it is.
void RemoveView(const std::string& dir);

}  // namespace kvhost
