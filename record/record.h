// The all-or-nothing record: how an installation that ran in a view of the drives reaches the
// real drives whole or not at all, what it leaves behind to be undone, and how the next run
// finds and ends one that a kill, a crash or a lost drive cut short. This header is the
// room's contract; the functions it names are declared in the headers it includes.
//
// What the record holds
// ---------------------
//
// In the log folder LOGDIR, the user's alone (folders 0700, files 0600, a kept original as
// apply.h says; PrivateRecord says what is judged before a record is acted on), each name
// from layout.h:
//
//   manifest        what the apply changes and what each file was before and after, and the
//                   apply's state: pending, applied, rolled back, undone (format in manifest.h).
//                   Always written whole: a temporary file, synced, renamed over the name.
//   before/D/REL    the original of every file the apply replaces or deletes: a second name of
//                   the drive's own file where both lie on one file system and it has no other
//                   name, else a synced copy; its bytes are the manifest's BEFORE_HASH. A
//                   symbolic link or a folder that goes is kept in the manifest alone.
//   apply.journal   for a person and for the run that ends this one: "begin", "temp NAME"
//                   before each temporary file appears in a real folder, "done N" after entry N,
//                   and "complete", "rolled back" or "undone". Never synced: the manifest's
//                   state and the registry entry decide, the journal only names temporary files.
//   view/           the installation's view (marked kViewMark), where the apply takes the new
//                   files from (a copy, or the view's own file where it shares the drive's
//                   mount: apply_file.h); removed once the apply ended, kept while it is cut
//                   short.
//   earlier-N/      the manifest, before/ and apply.journal of an earlier installation logged
//                   in the same folder, moved there whole (or not at all) so that it can still
//                   be undone.
//
// In the user's state folder $XDG_STATE_HOME/kvhost (state.h; 0700, refused when others may
// change it):
//
//   applying/KEY    the registry of applies under way: for each drive an apply changes, a
//                   symbolic link to the apply's log folder, named after the drive folder's
//                   "<device>-<inode>", or the key of its source for a mounted drive
//                   (drive_source.h). While it names a log folder whose manifest is pending, the
//                   next installation on that drive ends that apply before its exits run.
//   locks/DEV-INO   the lock file of a drive folder (treelock.h).
//
// What each step makes durable, in order (ApplyView, then ApplyManifest)
// ----------------------------------------------------------------------
//
//  1. Nothing real changes while the view is read and checked: a name about to be replaced or
//     deleted must still be what the installation first saw of it (the view's journal), a name
//     it creates must still be free; otherwise the apply is refused.
//  2. An earlier record in LOGDIR moves to earlier-N; LOGDIR is synced.
//  3. The originals are kept in before/ and the manifest (state pending) written; then every
//     folder of before/ is synced, the deepest first, LOGDIR last. From here on the originals
//     and the manifest outlive a crash.
//  4. With SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGTSTP held until the apply ended, the journal
//     begins anew and every changed drive gets its registry entry (a link renamed into place),
//     applying/ synced. This is the point after which the next installation on the tree ends
//     what this one began.
//  5. The entries in the manifest's order: a folder made (its parent synced at once), a file
//     replaced (its new bytes synced, then renamed over its name), a file deleted. The folders
//     of renames and deletions are synced once each: all of them before a folder is deleted,
//     and all of them at the end; a failed sync fails the apply.
//  6. The manifest says "applied" (written whole; LOGDIR not synced again), then the registry
//     entries go (unsynced: an entry that outlives a crash finds the manifest no longer
//     pending), then the view.
//
// A step that fails puts back what was applied (PutBack from before/), writes "rolled back"
// and forgets the registry entries: nothing was changed. When a mounted drive went away during
// the apply, or what was applied cannot be put back, the apply stays as it is, cut short.
//
// What a run cut short finds
// --------------------------
//
// Until its first registry entry exists nothing real changed and nothing outside LOGDIR names
// the apply: the next installation in LOGDIR takes what it left for an earlier record
// (earlier-N), and removes its view. Once one exists, the next installation on that drive,
// under the drives' locks, finds the entry and the pending manifest (CompleteCutShort). It
// acts only on a record that is the user's alone and for drives it holds itself; it refuses
// when a file of the record is neither as it was before nor as the apply leaves it (undo
// --force puts the tree back then). It clears away the temporary files the journal names (only
// names of a temporary file's shape, in LOGDIR or a folder of the record's files, that no
// process holds locked), then completes the apply from where it stopped (entries already as
// the apply leaves them are passed over) while the view still holds every file it was to
// write, and otherwise puts the tree back as it was. kvhost undo LOGDIR takes it back instead.
//
// An entry whose apply ended goes once the temporary files it named are cleared away; one whose
// log folder is gone, or names other folders now, goes at once. A log folder whose pending
// apply a registry entry names takes no new installation (LogDirFree).
//
// What undo checks before it puts back
// ------------------------------------
//
// "kvhost undo" (host/undo_command.cpp) locks LOGDIR, judges the record the user's alone
// before and after it reads the manifest, clears what a manifest write cut short left, does
// nothing for a record already undone or rolled back, mounts the recorded drives again and
// locks the drives the apply changed. PutBack then refuses, before anything is put back, when
// an entry is neither as it was nor as the installation left it (unless forced), when a forced
// name became a symbolic link to outside the record's drives (even forced), or when an original
// to come back is missing from before/ or its bytes are not the manifest's. It puts the entries
// back in the reverse of their order, signals held, passing over those as they were; the
// manifest then says "undone" and the registry entries go.
//
// Calling sequence
// ----------------
//
// An installation, in order:
//
//   TreeLock lock;
//   lock.LockLogFolder(log_dir, ...)           before anything is done in LOGDIR
//   ClearRecordTemps(log_dir)
//   PrivateRecord(log_dir, ...)                an earlier record there must be the user's alone
//   StateFolder(kLocksName, ...); lock.Lock(drives, ...)   the drives it may write
//   CompleteCutShort(drives, done, error)      every apply cut short on them, ended
//   LogDirFree(log_dir, error)
//   RemoveView(ViewFolder(log_dir)); make the view, mark it kViewMark; run the exits in it
//   ApplyView(view, drives, log_dir)           under the drives' locks
//   RemoveView(view) unless applied or cut short; lock.Unlock()
//
// A dry run reads what it would change with PlanChanges and FilesOf, and applies nothing.
//
// An undo: lock.LockLogFolder; PrivateRecord(log_dir, nullptr); ReadManifest;
// PrivateRecord(log_dir, &m); ClearRecordTemps; the recorded drives mounted again (the host's
// MountRecorded, which ends in MoveToMounts); lock.Lock(the changed drives); PutBack;
// m.state = "undone"; WriteManifest; ForgetApply(m, log_dir, "undone").
#pragma once

#include "record/apply.h"
#include "record/layout.h"
#include "record/manifest.h"
#include "record/state.h"
#include "record/treelock.h"
#include "record/undo.h"
