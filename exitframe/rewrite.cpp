#include "exitframe/rewrite.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/iureuse.h"
#include "os2/dos/names.h"

namespace {

constexpr mode_t kGroupAndOthers = S_IRWXG | S_IRWXO;
constexpr mode_t kModeBits = 07777;

// The folder part of a host path ("." for a bare name).
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file system that cannot exchange two names (or an old kernel): the backup then waits.
bool ExchangeUnsupported(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP; }

void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);  // some file systems cannot sync a folder; the rename stands anyway
  ::close(fd);
}

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The folder of the file that the host path names once every symbolic link is followed: the
// folder the replacing stream renames the new NET.CFG in.
std::string FinalFolderOf(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return FolderOf(path);
  return FolderOf(resolved);
}

void SetMode(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & kModeBits) != mode) {
    (void)::chmod(path.c_str(), mode);  // best effort: the file may belong to another user
  }
}

// True while name is the backup this run made.
bool IsStage(const DialogExitRewrite& r, const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0 && st.st_ino == r.stageInode && st.st_dev == r.stageDevice;
}

// Makes the backup under its own name: a hard link where one can be made (and may be), else a
// copy.
bool MakeStage(const char* cfg, bool mayLink, DialogExitRewrite* r) {
  // A leftover of a killed run, or anything planted there, goes first: the name is ours.
  if (::unlink(r->stageHost.c_str()) != 0 && errno != ENOENT) return false;
  // AT_SYMLINK_FOLLOW: a NET.CFG that is a symbolic link is kept as the file it points to.
  if (mayLink &&
      ::linkat(AT_FDCWD, r->cfgHost.c_str(), AT_FDCWD, r->stageHost.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    r->way = DialogExitRewrite::Way::kLink;
  } else if (IUCPY_CopyFile(cfg, r->stageHost.c_str()) == 0) {
    r->way = DialogExitRewrite::Way::kCopy;
  } else {
    return false;
  }
  struct stat st;
  if (::lstat(r->stageHost.c_str(), &st) != 0) return false;
  r->stageInode = st.st_ino;
  r->stageDevice = st.st_dev;
  return true;
}

}  // namespace

DialogExitBackup DialogExitBeginRewrite(const char* cfg, const char* kvr,
                                        const DialogExitRewriteOptions& options,
                                        DialogExitRewrite* rewrite) {
  DialogExitRewrite& r = *rewrite;
  r = DialogExitRewrite{};
  if (os2::ResolveName(cfg, r.cfgHost) != NO_ERROR || os2::ResolveName(kvr, r.kvrHost) != NO_ERROR) {
    return DialogExitBackup::kFailed;
  }
  r.stageHost = FolderOf(r.kvrHost) + "/." + BaseOf(r.kvrHost) + ".new";

  struct stat cfgStat;
  if (::stat(r.cfgHost.c_str(), &cfgStat) != 0 || !S_ISREG(cfgStat.st_mode)) return DialogExitBackup::kFailed;

  // NET.KVR may be replaced when it is missing, a file that is not read-only or a symbolic
  // link (the name is replaced, never what it points to).
  struct stat kvrStat;
  bool kvrExists = ::lstat(r.kvrHost.c_str(), &kvrStat) == 0;
  if (!kvrExists && errno != ENOENT) return DialogExitBackup::kFailed;
  if (kvrExists) {
    if (S_ISREG(kvrStat.st_mode) && os2::IsReadOnly(r.kvrHost)) return DialogExitBackup::kKvrReadOnly;
    if (!S_ISREG(kvrStat.st_mode) && !S_ISLNK(kvrStat.st_mode)) return DialogExitBackup::kFailed;
  }

  r.cfgInode = cfgStat.st_ino;
  r.cfgDevice = cfgStat.st_dev;
  r.cfgOwner = cfgStat.st_uid;
  r.cfgGroup = cfgStat.st_gid;
  const mode_t oldMode = cfgStat.st_mode & kModeBits;
  r.newMode = options.secret ? oldMode & ~kGroupAndOthers : oldMode;
  r.readOnly = (oldMode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  r.overReadOnly = options.overReadOnly;
  r.newFile = r.newMode != oldMode || (r.readOnly && r.overReadOnly);
  // A link shares the previous file's mode, which is narrowed once the link is the backup's
  // alone; a previous file with names of its own elsewhere (a copy of the drives made of hard
  // links, say) must keep its mode: its backup is a copy then.
  const bool mayLink = r.newMode == oldMode || cfgStat.st_nlink == 1;

  if (!MakeStage(cfg, mayLink, &r)) {
    if (r.way != DialogExitRewrite::Way::kNone) ::unlink(r.stageHost.c_str());
    return DialogExitBackup::kFailed;
  }

  if (kvrExists) {
    if (::renameat2(AT_FDCWD, r.stageHost.c_str(), AT_FDCWD, r.kvrHost.c_str(), RENAME_EXCHANGE) == 0) {
      r.placed = DialogExitRewrite::Placed::kExchanged;
    } else if (ExchangeUnsupported(errno)) {
      r.placed = DialogExitRewrite::Placed::kDeferred;
    }
  } else {
    int rc = ::renameat2(AT_FDCWD, r.stageHost.c_str(), AT_FDCWD, r.kvrHost.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && ExchangeUnsupported(errno)) rc = ::rename(r.stageHost.c_str(), r.kvrHost.c_str());
    if (rc == 0) r.placed = DialogExitRewrite::Placed::kNew;
  }
  if (r.placed == DialogExitRewrite::Placed::kNone) {
    ::unlink(r.stageHost.c_str());
    return DialogExitBackup::kFailed;
  }
  return DialogExitBackup::kDone;
}

int DialogExitWriteNetCfg(IUCFG_LINE* list, const char* cfg, const DialogExitRewrite& r) {
  if (!r.newFile) return IUCFG_WriteListToFile(list, cfg);
  // The read-only attribute holds unless the exit has always rewritten such a NET.CFG.
  if (r.readOnly && !r.overReadOnly) return -1;
  char resolved[PATH_MAX];
  if (::realpath(r.cfgHost.c_str(), resolved) == nullptr) return -1;
  const std::string target = resolved;  // the file NET.CFG names, symbolic links followed
  const std::string temp = FolderOf(target) + "/." + BaseOf(target) + ".new";
  // A new file, synced, private to this process; then the owner and mode of the file it
  // replaces (narrowed for a code), and only then the name.
  if (IUCFG_WriteListToNewFile(list, temp.c_str()) != 0) {
    ::unlink(temp.c_str());  // in place when only the sync of its folder failed
    return -1;
  }
  if (r.cfgOwner != ::geteuid() || r.cfgGroup != ::getegid()) {
    // Only root may give a file away; others keep at least the group where they can.
    if (::chown(temp.c_str(), r.cfgOwner, r.cfgGroup) != 0) (void)::chown(temp.c_str(), static_cast<uid_t>(-1), r.cfgGroup);
  }
  if (::chmod(temp.c_str(), r.newMode) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return -1;
  }
  SyncFolder(FolderOf(target));
  return 0;
}

void DialogExitCommitRewrite(DialogExitRewrite* rewrite) {
  DialogExitRewrite& r = *rewrite;
  const std::string folder = FolderOf(r.kvrHost);
  bool sync = false;
  switch (r.placed) {
    case DialogExitRewrite::Placed::kExchanged:
      ::unlink(r.stageHost.c_str());  // the previous NET.KVR
      sync = !SameFolder(folder, FinalFolderOf(r.cfgHost));
      break;
    case DialogExitRewrite::Placed::kNew:
      sync = !SameFolder(folder, FinalFolderOf(r.cfgHost));
      break;
    case DialogExitRewrite::Placed::kDeferred:
      (void)::rename(r.stageHost.c_str(), r.kvrHost.c_str());
      sync = true;
      break;
    case DialogExitRewrite::Placed::kNone:
      return;
  }
  // The write synced the folder of the new NET.CFG after its rename; that sync served the
  // backup's rename too when both are in the same folder.
  if (sync) SyncFolder(folder);
  // A link shares the mode of the previous NET.CFG, which is narrowed now that it is the
  // backup's alone; a copy is a new file of this process.
  struct stat st;
  if (r.way == DialogExitRewrite::Way::kLink && IsStage(r, r.kvrHost) && ::stat(r.kvrHost.c_str(), &st) == 0 &&
      st.st_nlink == 1) {
    SetMode(r.kvrHost, r.newMode);
  }
  r.placed = DialogExitRewrite::Placed::kNone;
}

void DialogExitAbandonRewrite(DialogExitRewrite* rewrite) {
  DialogExitRewrite& r = *rewrite;
  struct stat st;
  if (r.placed != DialogExitRewrite::Placed::kNone && ::stat(r.cfgHost.c_str(), &st) == 0 &&
      (st.st_ino != r.cfgInode || st.st_dev != r.cfgDevice)) {
    DialogExitCommitRewrite(rewrite);
    return;
  }
  switch (r.placed) {
    case DialogExitRewrite::Placed::kExchanged:
      if (IsStage(r, r.kvrHost) &&
          ::renameat2(AT_FDCWD, r.stageHost.c_str(), AT_FDCWD, r.kvrHost.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlink(r.stageHost.c_str());
      }
      break;
    case DialogExitRewrite::Placed::kNew:
      if (IsStage(r, r.kvrHost)) ::unlink(r.kvrHost.c_str());
      break;
    case DialogExitRewrite::Placed::kDeferred:
      if (IsStage(r, r.stageHost)) ::unlink(r.stageHost.c_str());
      break;
    case DialogExitRewrite::Placed::kNone:
      return;
  }
  r.placed = DialogExitRewrite::Placed::kNone;
}
