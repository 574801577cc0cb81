#include "exitframe/rewrite.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/iureuse.h"
#include "os2/dos/crt.h"
#include "os2/dos/names.h"

namespace {

constexpr mode_t kGroupAndOthers = S_IRWXG | S_IRWXO;
constexpr mode_t kModeBits = 07777;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Where the last component of an OS/2 name starts: after its last separator, or after a
// leading drive ("C:NET.KVR").
std::size_t LastComponent(const std::string& name) {
  std::size_t at = 0;
  if (name.size() >= 2 && name[1] == ':') at = 2;
  for (std::size_t i = at; i < name.size(); ++i) {
    if (os2::IsNameSeparator(name[i])) at = i + 1;
  }
  return at;
}

// The backup's own name beside NET.KVR: ".NET.KVR.new"; on a FAT drive, which keeps 8.3 names
// only (OS/2 would show a long one as a broken name), "NETKVR.NEW".
std::string StageName(const std::string& kvr) {
  const std::size_t base = LastComponent(kvr);
  if (os2::OnFatDrive(kvr.c_str())) return kvr.substr(0, base) + "NETKVR.NEW";
  return kvr.substr(0, base) + "." + kvr.substr(base) + ".new";
}

// Whether two names lie in the folder named alike (OS/2 names ignore case).
bool SameFolderName(const std::string& a, const std::string& b) {
  const std::size_t n = LastComponent(a);
  if (n != LastComponent(b)) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char x = os2::IsNameSeparator(a[i]) ? '\\' : os2::UpperAscii(a[i]);
    char y = os2::IsNameSeparator(b[i]) ? '\\' : os2::UpperAscii(b[i]);
    if (x != y) return false;
  }
  return true;
}

// A file system that cannot exchange two names (an old kernel, or on the installation's view a
// NET.KVR of the drive that is a symbolic link): the backup then waits.
bool ExchangeUnsupported(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP; }

// True while name is the backup this run made.
bool IsStage(const DialogExitRewrite& r, const std::string& name) {
  struct stat st;
  return os2_lstat(name.c_str(), &st) == 0 && st.st_ino == r.stageInode && st.st_dev == r.stageDevice;
}

// Makes the backup under its own name: a hard link where one can be made (and may be), else a
// copy.
bool MakeStage(bool mayLink, DialogExitRewrite* r) {
  // A leftover of a killed run, or anything planted there, goes first: the name is ours, and a
  // leftover link of a read-only NET.CFG is read-only itself.
  if (os2_unlink(r->stage.c_str()) != 0 && errno != ENOENT) return false;
  // A NET.CFG that is a symbolic link is kept as the file it points to.
  if (mayLink && os2_link(r->cfg.c_str(), r->stage.c_str()) == 0) {
    r->way = DialogExitRewrite::Way::kLink;
  } else if (IUCPY_CopyFile(r->cfg.c_str(), r->stage.c_str()) == 0) {
    r->way = DialogExitRewrite::Way::kCopy;
  } else {
    return false;
  }
  struct stat st;
  if (os2_lstat(r->stage.c_str(), &st) != 0) return false;
  r->stageInode = st.st_ino;
  r->stageDevice = st.st_dev;
  return true;
}

// Whether the write of NET.CFG, which syncs the folder it renames the new file in, synced
// NET.KVR's folder too: NET.CFG is no symbolic link (whose file may lie elsewhere) and lies in
// NET.KVR's folder.
bool WriteSyncedKvrFolder(const DialogExitRewrite& r) {
  struct stat st;
  return os2_lstat(r.cfg.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && SameFolderName(r.cfg, r.kvr);
}

}  // namespace

DialogExitBackup DialogExitBeginRewrite(const char* cfg, const char* kvr,
                                        const DialogExitRewriteOptions& options,
                                        DialogExitRewrite* rewrite) {
  DialogExitRewrite& r = *rewrite;
  r = DialogExitRewrite{};
  if (cfg == nullptr || kvr == nullptr) return DialogExitBackup::kFailed;
  r.cfg = cfg;
  r.kvr = kvr;
  r.stage = StageName(r.kvr);

  struct stat cfgStat;
  if (os2_stat(cfg, &cfgStat) != 0 || !S_ISREG(cfgStat.st_mode)) return DialogExitBackup::kFailed;

  // NET.KVR may be replaced when it is missing, a file that is not read-only or a symbolic
  // link (the name is replaced, never what it points to).
  struct stat kvrStat;
  bool kvrExists = os2_lstat(kvr, &kvrStat) == 0;
  if (!kvrExists && errno != ENOENT) return DialogExitBackup::kFailed;
  if (kvrExists) {
    if (S_ISREG(kvrStat.st_mode) && (kvrStat.st_mode & kWriteBits) == 0) return DialogExitBackup::kKvrReadOnly;
    if (!S_ISREG(kvrStat.st_mode) && !S_ISLNK(kvrStat.st_mode)) return DialogExitBackup::kFailed;
  }

  const mode_t oldMode = cfgStat.st_mode & kModeBits;
  r.oldMode = oldMode;
  r.newMode = options.secret ? oldMode & ~kGroupAndOthers : oldMode;
  r.readOnly = (oldMode & kWriteBits) == 0;
  r.overReadOnly = options.overReadOnly;
  r.newFile = r.newMode != oldMode || (r.readOnly && r.overReadOnly);
  // A link shares the previous file's mode, which is narrowed once the link is the backup's
  // alone; a previous file with names of its own elsewhere (a copy of the drives made of hard
  // links, say) must keep its mode: its backup is a copy then.
  const bool mayLink = r.newMode == oldMode || cfgStat.st_nlink == 1;

  if (!MakeStage(mayLink, &r)) {
    if (r.way != DialogExitRewrite::Way::kNone) os2_unlink(r.stage.c_str());
    return DialogExitBackup::kFailed;
  }
  // The file NET.CFG names now, which the write replaces: on the view the link was made to a
  // copy of the drive's file in the upper folder.
  if (os2_stat(cfg, &cfgStat) != 0) {
    os2_unlink(r.stage.c_str());
    return DialogExitBackup::kFailed;
  }
  r.cfgInode = cfgStat.st_ino;
  r.cfgDevice = cfgStat.st_dev;

  if (kvrExists) {
    if (os2_exchange(r.stage.c_str(), kvr) == 0) {
      r.placed = DialogExitRewrite::Placed::kExchanged;
    } else if (ExchangeUnsupported(errno)) {
      r.placed = DialogExitRewrite::Placed::kDeferred;
    }
  } else if (os2_rename(r.stage.c_str(), kvr) == 0) {
    r.placed = DialogExitRewrite::Placed::kNew;
  }
  if (r.placed == DialogExitRewrite::Placed::kNone) {
    os2_unlink(r.stage.c_str());
    return DialogExitBackup::kFailed;
  }
  return DialogExitBackup::kDone;
}

int DialogExitWriteNetCfg(IUCFG_LINE* list, const char* cfg, const DialogExitRewrite& r) {
  if (!r.newFile) return IUCFG_WriteListToFile(list, cfg);
  // The read-only attribute holds unless the exit has always rewritten such a NET.CFG.
  if (r.readOnly && !r.overReadOnly) return -1;
  // A new file, private while it is written, with the owner of the file it replaces and the
  // mode asked for (narrowed for a code) before it takes the name.
  return IUCFG_WriteListToFileWithMode(list, cfg, r.newMode, r.overReadOnly);
}

namespace {

// Gives the backup NET.KVR, a link of the previous NET.CFG, the narrower mode of the new one
// now that it is the backup's alone. Where its mode cannot be changed (a file of another user,
// a refused chmod) or the backup cannot even be looked at, a private copy of it replaces it.
// False when neither could be done: the backup then may keep a code readable by others.
bool NarrowBackup(const DialogExitRewrite& r) {
  struct stat st;
  if (os2_lstat(r.kvr.c_str(), &st) == 0) {
    if (st.st_ino != r.stageInode || st.st_dev != r.stageDevice) return true;  // not the backup this run made
    if ((st.st_mode & kModeBits) == r.newMode) return true;
    if (st.st_nlink == 1 && os2_chmod(r.kvr.c_str(), r.newMode) == 0) return true;
  } else if (errno == ENOENT) {
    return true;
  }
  // A copy is a new file of this process: private (os2_crt_private_files).
  return IUCPY_CopyFile(r.kvr.c_str(), r.kvr.c_str()) == 0;
}

}  // namespace

int DialogExitCommitRewrite(DialogExitRewrite* rewrite) {
  DialogExitRewrite& r = *rewrite;
  bool sync = false;
  switch (r.placed) {
    case DialogExitRewrite::Placed::kExchanged:
      os2_unlink(r.stage.c_str());  // the previous NET.KVR
      sync = !WriteSyncedKvrFolder(r);
      break;
    case DialogExitRewrite::Placed::kNew:
      sync = !WriteSyncedKvrFolder(r);
      break;
    case DialogExitRewrite::Placed::kDeferred:
      (void)os2_rename_replace(r.stage.c_str(), r.kvr.c_str());
      sync = true;
      break;
    case DialogExitRewrite::Placed::kNone:
      return 0;
  }
  // The write synced the folder of the new NET.CFG after its rename; that sync served the
  // backup's rename too when both are in the same folder.
  if (sync) (void)os2_sync_folder_of(r.kvr.c_str());
  r.placed = DialogExitRewrite::Placed::kNone;
  // A link shares the mode of the previous NET.CFG, which is narrowed now that it is the
  // backup's alone; a copy is a new file of this process.
  if (r.way != DialogExitRewrite::Way::kLink || r.newMode == r.oldMode) return 0;
  return NarrowBackup(r) ? 0 : -1;
}

void DialogExitAbandonRewrite(DialogExitRewrite* rewrite) {
  DialogExitRewrite& r = *rewrite;
  struct stat st;
  if (r.placed != DialogExitRewrite::Placed::kNone && os2_stat(r.cfg.c_str(), &st) == 0 &&
      (st.st_ino != r.cfgInode || st.st_dev != r.cfgDevice)) {
    (void)DialogExitCommitRewrite(rewrite);
    return;
  }
  switch (r.placed) {
    case DialogExitRewrite::Placed::kExchanged:
      if (IsStage(r, r.kvr) && os2_exchange(r.stage.c_str(), r.kvr.c_str()) == 0) os2_unlink(r.stage.c_str());
      break;
    case DialogExitRewrite::Placed::kNew:
      if (IsStage(r, r.kvr)) os2_unlink(r.kvr.c_str());
      break;
    case DialogExitRewrite::Placed::kDeferred:
      if (IsStage(r, r.stage)) os2_unlink(r.stage.c_str());
      break;
    case DialogExitRewrite::Placed::kNone:
      return;
  }
  r.placed = DialogExitRewrite::Placed::kNone;
}
