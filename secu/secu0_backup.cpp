#include "secu/secu0_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os2/dos/crt.h"
#include "os2/dos/names.h"

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int SecuKeepBackup(const char* cfg, const char* kvr, SecuBackup* backup) {
  *backup = SecuBackup{};
  std::string cfgHost, kvrHost;
  if (os2::ResolveName(cfg, cfgHost) == NO_ERROR && os2::ResolveName(kvr, kvrHost) == NO_ERROR) {
    struct stat st;
    // stat follows a symbolic link: a NET.CFG that is a link stays one, and the file it points to
    // is the one that is kept and replaced.
    if (::stat(cfgHost.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !os2::IsReadOnly(cfgHost) &&
        ::linkat(AT_FDCWD, cfgHost.c_str(), AT_FDCWD, kvrHost.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      backup->kind = SecuBackupKind::Link;
      backup->cfgHost = cfgHost;
      backup->kvrHost = kvrHost;
      return 0;
    }
  }
  if (os2_rename(cfg, kvr) == 0) {
    backup->kind = SecuBackupKind::Rename;
    return 0;
  }
  return -1;
}

void SecuRestoreBackup(const char* cfg, const char* kvr, const SecuBackup& backup) {
  switch (backup.kind) {
    case SecuBackupKind::None:
      return;
    case SecuBackupKind::Link: {
      struct stat c, k;
      if (::stat(backup.kvrHost.c_str(), &k) != 0) return;
      if (::stat(backup.cfgHost.c_str(), &c) == 0) {
        // NET.CFG is still the previous file: dropping the second name is the rename back.
        if (SameFile(c, k)) ::unlink(backup.kvrHost.c_str());
        // Otherwise NET.CFG already holds a new file; a rename back would not replace it.
        return;
      }
      if (errno == ENOENT) os2_rename(kvr, cfg);
      return;
    }
    case SecuBackupKind::Rename:
      os2_rename(kvr, cfg);  // never replaces: a NET.CFG that exists stays as it is
      return;
  }
}

void SecuFinishBackup(const char* cfg, const char* kvr, const SecuBackup& backup) {
  if (backup.kind != SecuBackupKind::Rename) return;
  std::string cfgHost, kvrHost;
  if (os2::ResolveName(cfg, cfgHost) != NO_ERROR || os2::ResolveName(kvr, kvrHost) != NO_ERROR) return;
  struct stat k, c;
  if (::stat(kvrHost.c_str(), &k) != 0 || ::stat(cfgHost.c_str(), &c) != 0) return;
  if (SameFile(c, k)) return;
  // The owner first: chown may clear mode bits that chmod then sets again. Both are best
  // effort; the file was created private (0600), which is never less safe.
  if (c.st_uid != k.st_uid || c.st_gid != k.st_gid) {
    if (::chown(cfgHost.c_str(), k.st_uid, k.st_gid) != 0) return;
  }
  ::chmod(cfgHost.c_str(), k.st_mode & 07777);
}
