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
// gives ERROR_ACCESS_DENIED / EACCES; a missing file ERROR_FILE_NOT_FOUND / ENOENT.
FileResult DeleteByName(const char* name);

// Renames a file or folder without ever replacing one: an existing target gives
// ERROR_ACCESS_DENIED / EEXIST (EACCES when it is read-only). A rename that changes only
// the case of the name (the target then resolves to the source itself) renames it to the new
// spelling. Another drive or file system gives ERROR_NOT_SAME_DEVICE / EXDEV.
FileResult MoveByName(const char* oldname, const char* newname);

// Gives the file existing names (a final symbolic link followed) the second name newname,
// which must be free: ERROR_ACCESS_DENIED / EEXIST otherwise. Another drive gives
// ERROR_NOT_SAME_DEVICE / EXDEV; a file system without hard links the errno of link(2)
// (EPERM, EXDEV, ...).
FileResult LinkByName(const char* existing, const char* newname);

}  // namespace os2
