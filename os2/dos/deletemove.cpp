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
#include "os2/dos/view_copy.h"

namespace os2 {

namespace {

FileResult FromErrno(int err) { return {ApiretFromErrno(err), err}; }
FileResult FromApiret(APIRET rc) { return {rc, ErrnoFromApiret(rc)}; }

// rename(2) as renameat, whose both names a tracer that filters calls by path (strace -P) sees.
// 0 or an errno.
int Rename(const std::string& from, const std::string& to) {
  return ::renameat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) == 0 ? 0 : errno;
}

// rename that fails with EEXIST instead of replacing an existing target.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: a hard link fails on an existing name just as
  // atomically; folders, which cannot be linked, and file systems that have no hard links
  // either (FAT) fall back on a check before the rename.
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) != 0) {
        int err = errno;
        ::unlink(to.c_str());
        return err;
      }
      return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  }
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return Rename(from, to);
}

// A folder takes part in no replacing rename and no exchange: only files and links move.
bool IsFolder(const Place& place) { return place.exists && S_ISDIR(place.st.st_mode); }

bool SameDrive(const Place& a, const Place& b) {
  return a.viewed == b.viewed && (!a.viewed || a.drive == b.drive);
}

}  // namespace

FileResult DeleteByName(const char* name, bool even_read_only) {
  Place place;
  APIRET rc = Locate(name, place, Last::kItself);
  if (rc != NO_ERROR) return FromApiret(rc);
  if (!place.exists) return {ERROR_FILE_NOT_FOUND, ENOENT};
  const struct stat& st = place.st;
  // OS/2 deletes files only; POSIX remove() would also take an empty folder.
  if (S_ISDIR(st.st_mode)) return {ERROR_ACCESS_DENIED, EACCES};
  if (!even_read_only && !S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode)) return {ERROR_ACCESS_DENIED, EACCES};
  if (RefuseOutsideView(place, "delete") != 0) return {ERROR_ACCESS_DENIED, EACCES};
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
  // Checked before anything moves: the old name of a drive's file is marked at the end.
  if (from.in_lower && !view::CanMark(from)) return ENAMETOOLONG;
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
  err = view::MadeAnew(to, true);
  if (err != 0) return err;
  return from.in_lower ? view::Mark(from) : 0;
}

// The two names of a move or a replacement, each located itself (a link is not followed); the
// old one must exist.
FileResult LocateBoth(const char* oldname, const char* newname, Place& from, Place& to) {
  APIRET rc = Locate(oldname, from, Last::kItself);
  if (rc != NO_ERROR) return FromApiret(rc);
  if (!from.exists) return {ERROR_FILE_NOT_FOUND, ENOENT};
  rc = Locate(newname, to, Last::kItself);
  if (rc != NO_ERROR) return FromApiret(rc);
  if (RefuseOutsideView(from, "rename") != 0 || RefuseOutsideView(to, "rename") != 0) return {ERROR_ACCESS_DENIED, EACCES};
  return {NO_ERROR, 0};
}

}  // namespace

FileResult MoveByName(const char* oldname, const char* newname) {
  Place from, to;
  if (FileResult r = LocateBoth(oldname, newname, from, to); r.rc != NO_ERROR) return r;
  if (to.exists) {
    bool same = from.viewed ? to.viewed && to.drive == from.drive && to.rel == from.rel
                            : SameFile(to.st, from.st);
    if (!same) {
      bool read_only = !S_ISLNK(to.st.st_mode) && IsReadOnlyMode(to.st.st_mode);
      return {ERROR_ACCESS_DENIED, read_only ? EACCES : EEXIST};
    }
    // The new name is the file itself: a change of case only, to the caller's spelling.
    APIRET rc = Locate(newname, to, Last::kSpelled);
    if (rc != NO_ERROR) return FromApiret(rc);
    if (from.viewed ? to.rel == from.rel : to.host == from.host) return {NO_ERROR, 0};
  }
  if (from.viewed != to.viewed || (from.viewed && from.drive != to.drive)) return {ERROR_NOT_SAME_DEVICE, EXDEV};
  int err = from.viewed ? MoveViewed(from, to) : RenameNoReplace(from.host, to.host);
  if (err == EEXIST) return {ERROR_ACCESS_DENIED, EEXIST};
  return FromErrno(err);
}

FileResult ReplaceByName(const char* oldname, const char* newname) {
  Place from, to;
  if (FileResult r = LocateBoth(oldname, newname, from, to); r.rc != NO_ERROR) return r;
  if (IsFolder(from) || IsFolder(to)) return {ERROR_ACCESS_DENIED, EISDIR};
  if (to.exists && !S_ISLNK(to.st.st_mode) && IsReadOnlyMode(to.st.st_mode)) return {ERROR_ACCESS_DENIED, EACCES};
  if (!SameDrive(from, to)) return {ERROR_NOT_SAME_DEVICE, EXDEV};
  if (from.viewed ? to.exists && to.rel == from.rel : to.host == from.host) return {NO_ERROR, 0};
  if (!from.viewed) {
    // rename(2) leaves both names of one file as they are and reports success.
    if (to.exists && SameFile(from.st, to.st)) return ::unlink(from.host.c_str()) == 0 ? FileResult{NO_ERROR, 0} : FromErrno(errno);
    return FromErrno(Rename(from.host, to.host));
  }
  if (from.in_lower && !view::CanMark(from)) return FromErrno(ENAMETOOLONG);
  int err = view::MakeParents(to);
  if (err == 0 && from.in_upper) {
    struct stat up;
    bool same = to.in_upper && ::lstat(to.upper.c_str(), &up) == 0 && SameFile(from.st, up);
    err = same ? (::unlink(from.upper.c_str()) == 0 ? 0 : errno) : Rename(from.upper, to.upper);
  } else if (err == 0) {
    Place copy = from;  // the drive's file, copied up under its new name
    copy.upper = to.upper;
    copy.rel = to.rel;
    err = view::CopyUp(copy);
  }
  if (err == 0) err = view::MadeAnew(to, true);
  if (err == 0 && from.in_lower) err = view::Mark(from);
  return FromErrno(err);
}

FileResult ExchangeByName(const char* a, const char* b) {
  Place one, two;
  APIRET rc = Locate(a, one, Last::kItself);
  if (rc == NO_ERROR) rc = Locate(b, two, Last::kItself);
  if (rc != NO_ERROR) return FromApiret(rc);
  if (!one.exists || !two.exists) return {ERROR_FILE_NOT_FOUND, ENOENT};
  if (RefuseOutsideView(one, "exchange") != 0 || RefuseOutsideView(two, "exchange") != 0) return {ERROR_ACCESS_DENIED, EACCES};
  if (IsFolder(one) || IsFolder(two)) return {ERROR_ACCESS_DENIED, EISDIR};
  if (!SameDrive(one, two)) return {ERROR_NOT_SAME_DEVICE, EXDEV};
  if (one.viewed ? one.rel == two.rel : one.host == two.host) return {NO_ERROR, 0};
  if (!one.viewed) {
    if (::renameat2(AT_FDCWD, one.host.c_str(), AT_FDCWD, two.host.c_str(), RENAME_EXCHANGE) != 0) return FromErrno(errno);
    return {NO_ERROR, 0};
  }
  // Under the view both names are exchanged in the upper folder: a file only the drive holds is
  // copied up first (and the copy goes again when the exchange fails).
  for (const Place* p : {&one, &two}) {
    if (!p->in_upper && S_ISLNK(p->st.st_mode)) return {ERROR_ACCESS_DENIED, EOPNOTSUPP};
  }
  bool copied[2] = {false, false};
  int err = 0;
  const Place* places[2] = {&one, &two};
  for (int i = 0; i < 2 && err == 0; ++i) {
    if (places[i]->in_upper) continue;
    err = view::CopyUp(*places[i]);
    copied[i] = err == 0;
  }
  if (err == 0 && ::renameat2(AT_FDCWD, one.upper.c_str(), AT_FDCWD, two.upper.c_str(), RENAME_EXCHANGE) != 0) err = errno;
  if (err != 0) {
    for (int i = 0; i < 2; ++i) {
      if (copied[i]) ::unlink(places[i]->upper.c_str());
    }
    return FromErrno(err);
  }
  return {NO_ERROR, 0};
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
  if (RefuseOutsideView(to, "link") != 0) return {ERROR_ACCESS_DENIED, EACCES};
  if (from.viewed != to.viewed || (from.viewed && from.drive != to.drive)) return {ERROR_NOT_SAME_DEVICE, EXDEV};
  if (!from.viewed) {
    // The file a final link names gets the second name, never the link.
    if (::linkat(AT_FDCWD, from.host.c_str(), AT_FDCWD, to.host.c_str(), AT_SYMLINK_FOLLOW) != 0) return FromErrno(errno);
    return {NO_ERROR, 0};
  }
  int err = from.in_upper ? 0 : view::CopyUp(from);
  if (err == 0) err = view::MakeParents(to);
  if (err == 0 && ::link(from.upper.c_str(), to.upper.c_str()) != 0) err = errno;
  if (err == 0) err = view::MadeAnew(to, true);
  return FromErrno(err);
}

}  // namespace os2
