// Internal to os2/dos: deleting, renaming and linking files by OS/2 name, shared by
// DosDelete/DosMove and os2_remove/os2_rename/os2_link. Each result carries the OS/2 code and
// the C runtime's errno. Under the view (view.h) they change the view and never the drive.
#pragma once

#include "os2/os2def.h"

namespace os2 {

struct FileResult {
  APIRET rc;
  int err;
};

// Deletes a file (a symbolic link itself, not what it names). A folder or a read-only file
// gives ERROR_ACCESS_DENIED / EACCES; a missing file ERROR_FILE_NOT_FOUND / ENOENT. With
// even_read_only the read-only attribute does not protect the name (unlink(2)'s rule): for a
// program's own temporary names.
FileResult DeleteByName(const char* name, bool even_read_only = false);

// Renames a file or folder without ever replacing one: an existing target gives
// ERROR_ACCESS_DENIED / EEXIST (EACCES when it is read-only). A rename that changes only
// the case of the name (the target then resolves to the source itself) renames it to the new
// spelling. Another drive or file system gives ERROR_NOT_SAME_DEVICE / EXDEV.
FileResult MoveByName(const char* oldname, const char* newname);

// Renames a file (or a symbolic link itself) to newname in one step, replacing what newname
// holds: a file or a symbolic link, which is replaced itself and never followed. A read-only
// file at newname gives ERROR_ACCESS_DENIED / EACCES, a folder on either side
// ERROR_ACCESS_DENIED / EISDIR, a missing oldname ERROR_FILE_NOT_FOUND / ENOENT, another drive
// or file system ERROR_NOT_SAME_DEVICE / EXDEV. Two names of one file (hard links): oldname
// goes, as the rename would have left it.
FileResult ReplaceByName(const char* oldname, const char* newname);

// Exchanges the entries of two names in one step (a file or a symbolic link each, never
// followed). Either missing gives ERROR_FILE_NOT_FOUND / ENOENT, a folder ERROR_ACCESS_DENIED
// / EISDIR, another drive or file system ERROR_NOT_SAME_DEVICE / EXDEV; a file system that
// cannot exchange names gives the errno of renameat2 (EINVAL, ENOSYS, EOPNOTSUPP), and so
// does, under the view, a symbolic link of the drive (EOPNOTSUPP): the view moves files into
// its upper folders by copying them, and a link would become another file there.
FileResult ExchangeByName(const char* a, const char* b);

// Gives the file existing names (a final symbolic link followed) the second name newname,
// which must be free: ERROR_ACCESS_DENIED / EEXIST otherwise. Another drive gives
// ERROR_NOT_SAME_DEVICE / EXDEV; a file system without hard links the errno of link(2)
// (EPERM, EXDEV, ...).
FileResult LinkByName(const char* existing, const char* newname);

}  // namespace os2
