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
#include "os2/dos/view.h"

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
  Place place;
  APIRET rc = Locate(name, place, Last::kItself);
  if (rc != NO_ERROR) return FromApiret(rc);
  if (!place.exists) return {ERROR_FILE_NOT_FOUND, ENOENT};
  const struct stat& st = place.st;
  // OS/2 deletes files only; POSIX remove() would also take an empty folder.
  if (S_ISDIR(st.st_mode)) return {ERROR_ACCESS_DENIED, EACCES};
  if (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode)) return {ERROR_ACCESS_DENIED, EACCES};
  if (!place.viewed) return ::unlink(place.host.c_str()) == 0 ? FileResult{NO_ERROR, 0} : FromErrno(errno);
  // Under the view the drive's file stays: a marker says it is gone.
  if (place.in_lower) {
    int err = view::Mark(place);
    if (err != 0) return FromErrno(err);
  }
  if (place.in_upper && ::unlink(place.upper.c_str()) != 0) return FromErrno(errno);
  return {NO_ERROR, 0};
}

namespace {

// A rename under the view: from and to are places in one drive; to is free in the view.
int MoveViewed(const Place& from, const Place& to) {
  // A folder of the drive would have to be copied whole: the view does not move one.
  if (from.in_lower && S_ISDIR(from.st.st_mode)) return EACCES;
  int err = view::MakeParents(to);
  if (err != 0) return err;
  if (from.in_upper) {
    err = RenameNoReplace(from.upper, to.upper);
  } else {
    Place copy = from;  // the drive's file, copied up under its new name
    copy.upper = to.upper;
    copy.rel = to.rel;
    err = view::CopyUp(copy);
  }
  if (err != 0) return err;
  view::Unmark(to);
  return from.in_lower ? view::Mark(from) : 0;
}

}  // namespace

FileResult MoveByName(const char* oldname, const char* newname) {
  Place from;
  APIRET rc = Locate(oldname, from, Last::kItself);
  if (rc != NO_ERROR) return FromApiret(rc);
  if (!from.exists) return {ERROR_FILE_NOT_FOUND, ENOENT};

  Place to;
  rc = Locate(newname, to, Last::kItself);
  if (rc != NO_ERROR) return FromApiret(rc);
  if (to.exists) {
    bool same = from.viewed ? to.viewed && to.drive == from.drive && to.rel == from.rel
                            : SameFile(to.st, from.st);
    if (!same) {
      bool read_only = !S_ISLNK(to.st.st_mode) && IsReadOnlyMode(to.st.st_mode);
      return {ERROR_ACCESS_DENIED, read_only ? EACCES : EEXIST};
    }
    // The new name is the file itself: a change of case only, to the caller's spelling.
    rc = Locate(newname, to, Last::kSpelled);
    if (rc != NO_ERROR) return FromApiret(rc);
    if (from.viewed ? to.rel == from.rel : to.host == from.host) return {NO_ERROR, 0};
  }
  if (from.viewed != to.viewed || (from.viewed && from.drive != to.drive)) return {ERROR_NOT_SAME_DEVICE, EXDEV};
  int err = from.viewed ? MoveViewed(from, to) : RenameNoReplace(from.host, to.host);
  if (err == EEXIST) return {ERROR_ACCESS_DENIED, EEXIST};
  return FromErrno(err);
}

FileResult LinkByName(const char* existing, const char* newname) {
  Place from;
  APIRET rc = Locate(existing, from, Last::kFollow);
  if (rc != NO_ERROR) return FromApiret(rc);
  if (!from.exists) return {ERROR_FILE_NOT_FOUND, ENOENT};
  if (S_ISDIR(from.st.st_mode)) return {ERROR_ACCESS_DENIED, EPERM};
  Place to;
  rc = Locate(newname, to, Last::kItself);
  if (rc != NO_ERROR) return FromApiret(rc);
  if (to.exists) return {ERROR_ACCESS_DENIED, EEXIST};
  if (from.viewed != to.viewed || (from.viewed && from.drive != to.drive)) return {ERROR_NOT_SAME_DEVICE, EXDEV};
  if (!from.viewed) {
    // The file a final link names gets the second name, never the link.
    if (::linkat(AT_FDCWD, from.host.c_str(), AT_FDCWD, to.host.c_str(), AT_SYMLINK_FOLLOW) != 0) return FromErrno(errno);
    return {NO_ERROR, 0};
  }
  int err = from.in_upper ? 0 : view::CopyUp(from);
  if (err == 0) err = view::MakeParents(to);
  if (err == 0 && ::link(from.upper.c_str(), to.upper.c_str()) != 0) err = errno;
  if (err != 0) return FromErrno(err);
  view::Unmark(to);
  return {NO_ERROR, 0};
}

}  // namespace os2
