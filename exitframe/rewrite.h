// Rewriting NET.CFG with the previous file kept as NET.KVR: the one way both dialog exits do it.
//
// On OS/2 kvsoft copied NET.CFG over NET.KVR and kvsecu deleted NET.KVR and renamed NET.CFG to
// it, then both wrote NET.CFG anew: between the two steps the machine had no NET.CFG, or no
// backup. Here, in this order:
//   1. The backup is made as a new file under a name of its own beside NET.KVR (".NET.KVR.new",
//      on a FAT drive the 8.3 name "NETKVR.NEW"):
//      a hard link of the file NET.CFG names (nothing to copy or sync), or, where no link can
//      be made (FAT, HPFS, some network and FUSE file systems, a NET.CFG that is a symbolic
//      link to another file system), a copy (IUCPY_CopyFile: written, synced, renamed into
//      place).
//   2. That file takes the name NET.KVR in one step; the previous NET.KVR (a file or a symbolic
//      link, which is never followed) is exchanged with it and kept aside under the backup's
//      own name. Where the names cannot be exchanged, the backup waits under its name and takes
//      NET.KVR, replacing the previous one in one rename, only once NET.CFG was written.
//   3. The list is written over NET.CFG (DialogExitWriteNetCfg) through a replacing stream: a
//      temporary file, synced, renamed over the file NET.CFG names, so a symbolic link NET.CFG
//      stays one; where the new file needs another mode than the old one, it gets that mode
//      before it takes the name, and the previous file keeps its own.
//   4. After a write that succeeded the previous NET.KVR is dropped; after one that failed it
//      comes back and the new backup goes: a failed update leaves NET.CFG and NET.KVR as they
//      were.
// At every moment NET.CFG is whole, old or new, and so is NET.KVR. A killed run may leave the
// backup's own name behind; the next run replaces it.
//
// Every step goes through the platform's calls on OS/2 names (os2/dos/crt.h), never through a
// host path: symbolic links are followed under the platform's rule (a link of another user
// never), and on the installation's private view (OS2_VIEW) each step changes the view alone:
// the link, the exchange and the modes apply to the files of the view's upper folder (a file
// of the drive copied up first), and the drive's own files never change.
//
// A NET.CFG that comes to hold a workstation security code loses its group and other
// permissions: the new NET.CFG is made private before it takes the name, and so is the backup
// (a link to the previous file gets the narrower mode once it is the backup's alone; a previous
// file that has other names as well, which must not change, is copied instead). The mode of the
// previous file itself never changes while NET.CFG has it.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/iureuse.h"

struct DialogExitRewriteOptions {
  // The new NET.CFG holds a security code (not the placeholder): NET.CFG and NET.KVR lose
  // their group and other permissions.
  bool secret = false;
  // A read-only NET.CFG is rewritten as well (the security exit always did, renaming it away);
  // the new file keeps the read-only attribute. Otherwise its write fails, as the replacing
  // stream refuses it.
  bool overReadOnly = false;
};

enum class DialogExitBackup {
  kDone,        // NET.KVR is the backup; write NET.CFG now
  kKvrReadOnly, // NET.KVR is a read-only file, which may not be replaced; nothing changed
  kFailed,      // no backup could be made (NET.CFG missing or no regular file, NET.KVR a
                // folder or a device, no link and no copy possible); nothing changed
};

struct DialogExitRewrite {
  enum class Way { kNone, kLink, kCopy };
  enum class Placed { kNone, kNew, kExchanged, kDeferred };
  Way way = Way::kNone;
  Placed placed = Placed::kNone;
  std::string cfg, kvr, stage;  // the OS/2 names of NET.CFG, NET.KVR and the backup's own name
  ino_t stageInode = 0, cfgInode = 0;  // the backup, and the file NET.CFG named once it was made
  dev_t stageDevice = 0, cfgDevice = 0;
  mode_t oldMode = 0;     // the permission bits of the previous NET.CFG
  mode_t newMode = 0;     // the permission bits of the new NET.CFG and of the backup
  bool newFile = false;   // NET.CFG is written as a new file (another mode, or read-only)
  bool readOnly = false;  // NET.CFG is read-only
  bool overReadOnly = false;
};

// Steps 1 and 2 for the OS/2 names cfg (NET.CFG) and kvr (NET.KVR).
DialogExitBackup DialogExitBeginRewrite(const char* cfg, const char* kvr,
                                        const DialogExitRewriteOptions& options,
                                        DialogExitRewrite* rewrite);

// Step 3: writes list over NET.CFG (cfg, its OS/2 name). 0, or -1 when it failed; then the
// file NET.CFG names is as it was.
int DialogExitWriteNetCfg(IUCFG_LINE* list, const char* cfg, const DialogExitRewrite& rewrite);

// Step 4 after a write of NET.CFG that succeeded. 0, or -1 when the backup, which is to lose
// its group and other permissions with the new NET.CFG (a code written), could be given that
// mode neither by a chmod nor as a private copy: it may keep a code readable by others, and the
// exit fails rather than report that as done. NET.CFG and NET.KVR are in place either way.
int DialogExitCommitRewrite(DialogExitRewrite* rewrite);

// Step 4 after a write that failed (or was never made): the previous NET.KVR comes back. Where
// the new NET.CFG is in place all the same (only the sync of its folder failed), the backup of
// the previous one is kept, as after a write that succeeded.
void DialogExitAbandonRewrite(DialogExitRewrite* rewrite);
