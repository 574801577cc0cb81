// Deleting and renaming by OS/2 name.
#include "os2/dos/deletemove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "os2/dos/hostio.h"
#include "os2/dos/names.h"

namespace os2 {

namespace {

FileResult FromErrno(int err) { return {ApiretFromErrno(err), err}; }
FileResult FromApiret(APIRET rc) { return {rc, ErrnoFromApiret(rc)}; }

// rename that fails with EEXIST instead of replacing an existing target.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: a hard link fails on an existing name just as
  // atomically; folders, which cannot be linked, fall back on a check before the rename.
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
      int err = errno;
      ::unlink(to.c_str());
      return err;
    }
    return 0;
  }
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

FileResult DeleteByName(const char* name) {
  std::string host;
  APIRET rc = ResolveNameItself(name, host);
  if (rc != NO_ERROR) return FromApiret(rc);
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) return FromErrno(errno);
  // OS/2 deletes files only; POSIX remove() would also take an empty folder.
  if (S_ISDIR(st.st_mode)) return {ERROR_ACCESS_DENIED, EACCES};
  if (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode)) return {ERROR_ACCESS_DENIED, EACCES};
  if (::unlink(host.c_str()) != 0) return FromErrno(errno);
  return {NO_ERROR, 0};
}

FileResult MoveByName(const char* oldname, const char* newname) {
  std::string from;
  APIRET rc = ResolveNameItself(oldname, from);
  if (rc != NO_ERROR) return FromApiret(rc);
  struct stat src;
  if (::lstat(from.c_str(), &src) != 0) return FromErrno(errno);

  std::string matched;
  rc = ResolveNameItself(newname, matched);
  if (rc != NO_ERROR) return FromApiret(rc);
  std::string to = matched;
  struct stat dst;
  if (::lstat(matched.c_str(), &dst) == 0) {
    if (dst.st_dev != src.st_dev || dst.st_ino != src.st_ino) {
      bool read_only = !S_ISLNK(dst.st_mode) && IsReadOnlyMode(dst.st_mode);
      return {ERROR_ACCESS_DENIED, read_only ? EACCES : EEXIST};
    }
    // The new name is the file itself: a change of case only, to the caller's spelling.
    rc = ResolveNameAsSpelled(newname, to);
    if (rc != NO_ERROR) return FromApiret(rc);
    if (to == from) return {NO_ERROR, 0};
  }
  int err = RenameNoReplace(from, to);
  if (err == EEXIST) return {ERROR_ACCESS_DENIED, EEXIST};
  return FromErrno(err);
}

}  // namespace os2
