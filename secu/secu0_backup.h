// Keeping the previous NET.CFG as NET.KVR while kvsecu rewrites NET.CFG.
//
// On OS/2 the exit renamed NET.CFG to NET.KVR and wrote the new NET.CFG afterwards, so until the
// write was done the machine had no NET.CFG at all. Here NET.KVR becomes a hard link of NET.CFG
// instead, and the write replaces NET.CFG atomically (the replacing stream of the C runtime keeps
// its mode and owner): at every moment NET.CFG is whole, old or new. Where no link can be made
// (a file system without hard links, a NET.CFG that is no regular file) or NET.CFG is read-only
// (the replacing stream refuses a read-only target, while the renamed file is no obstacle), the
// original rename is used.
//
// Either way, what is left on disk after SecuRestoreBackup is what renaming NET.KVR back with a
// rename that never replaces would leave.
#pragma once

#include <string>

enum class SecuBackupKind {
  None,    // nothing was done
  Link,    // NET.KVR is a second name of the file NET.CFG names
  Rename,  // NET.CFG was renamed to NET.KVR
};

struct SecuBackup {
  SecuBackupKind kind = SecuBackupKind::None;
  std::string cfgHost, kvrHost;  // host paths, for the link (empty after a rename)
};

// Makes the current NET.CFG (OS/2 name cfg) the file NET.KVR (kvr), which must not exist.
// Returns 0 with *backup filled, or -1 when neither a link nor the rename worked (nothing
// changed on disk).
int SecuKeepBackup(const char* cfg, const char* kvr, SecuBackup* backup);

// Undoes SecuKeepBackup after a failed rewrite. Link: NET.KVR is removed again while NET.CFG is
// still the same file; when NET.CFG is gone, NET.KVR is renamed back; when NET.CFG already holds
// another file, both stay. Rename: NET.KVR is renamed back unless NET.CFG exists.
void SecuRestoreBackup(const char* cfg, const char* kvr, const SecuBackup& backup);

// After a successful write. Rename: the new NET.CFG, a file this run created, gets the mode and
// owner of NET.KVR, the file it replaces (a link needs nothing: the stream kept them).
void SecuFinishBackup(const char* cfg, const char* kvr, const SecuBackup& backup);
