// The OS/2 Control Program calls that the exits make, over POSIX.
//
// File names are OS/2 names (see names.h): a drive letter and a colon, components separated
// by '\' or '/', compared without regard to case. A name that begins with '/' is a path of the
// host file system. A name without a drive is relative to the current directory.
//
// Every call returns NO_ERROR (0) or an OS/2 error code. With OS2_TRACE set in the
// environment every call is logged to standard error (trace.h).
#pragma once

#include "os2/os2def.h"

// ---- System information (sysinfo.cpp) -------------------------------------------------------

#define QSV_BOOT_DRIVE 5u  // 1 = A, 2 = B, 3 = C ...; from OS2_BOOTDRIVE, C when unset

// Fills cbBuf bytes with the values iStart..iLast (4 bytes each). Only QSV_BOOT_DRIVE is
// known; any other index gives ERROR_INVALID_PARAMETER, a buffer too small for the range
// ERROR_BUFFER_OVERFLOW, and an OS2_BOOTDRIVE that is not one letter ERROR_INVALID_DRIVE.
APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf);

// ---- File information (pathinfo.cpp) --------------------------------------------------------

#define FIL_STANDARD 1u

#define FILE_NORMAL 0x0000u
#define FILE_READONLY 0x0001u  // none of the host file's write-permission bits is set
#define FILE_HIDDEN 0x0002u
#define FILE_SYSTEM 0x0004u
#define FILE_DIRECTORY 0x0010u
#define FILE_ARCHIVED 0x0020u

struct FDATE {
  USHORT day : 5;
  USHORT month : 4;
  USHORT year : 7;  // years since 1980
};
struct FTIME {
  USHORT twosecs : 5;
  USHORT minutes : 6;
  USHORT hours : 5;
};

struct FILESTATUS3 {
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;       // size in bytes (saturated at 0xFFFFFFFF)
  ULONG cbFileAlloc;  // allocated size in bytes
  ULONG attrFile;     // FILE_* attributes
};

// Succeeds exactly when the name is an existing file or directory. Level FIL_STANDARD with a
// FILESTATUS3 buffer; another level gives ERROR_INVALID_LEVEL, a short buffer
// ERROR_BUFFER_OVERFLOW, a missing file ERROR_FILE_NOT_FOUND, a missing folder on the way or
// drive ERROR_PATH_NOT_FOUND.
APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf);

// ---- Files (files.cpp; deleting and renaming: deletemove.cpp) -------------------------------

// fsOpenFlags: what to do when the file exists (low nibble) and when it does not (high).
#define OPEN_ACTION_FAIL_IF_EXISTS 0x0000u
#define OPEN_ACTION_OPEN_IF_EXISTS 0x0001u
#define OPEN_ACTION_REPLACE_IF_EXISTS 0x0002u
#define OPEN_ACTION_FAIL_IF_NEW 0x0000u
#define OPEN_ACTION_CREATE_IF_NEW 0x0010u

// fsOpenMode: access, sharing and flags.
#define OPEN_ACCESS_READONLY 0x0000u
#define OPEN_ACCESS_WRITEONLY 0x0001u
#define OPEN_ACCESS_READWRITE 0x0002u
#define OPEN_SHARE_DENYREADWRITE 0x0010u
#define OPEN_SHARE_DENYWRITE 0x0020u
#define OPEN_SHARE_DENYREAD 0x0030u
#define OPEN_SHARE_DENYNONE 0x0040u
#define OPEN_FLAGS_NOINHERIT 0x0080u
#define OPEN_FLAGS_SEQUENTIAL 0x0100u
#define OPEN_FLAGS_RANDOM 0x0200u
#define OPEN_FLAGS_NO_CACHE 0x1000u
#define OPEN_FLAGS_FAIL_ON_ERROR 0x2000u
#define OPEN_FLAGS_WRITE_THROUGH 0x4000u
#define OPEN_FLAGS_DASD 0x8000u  // the whole drive as one file: refused

// *pulAction after a successful DosOpen.
#define FILE_EXISTED 1u
#define FILE_CREATED 2u
#define FILE_TRUNCATED 3u

// Opens (or creates) a file. Sharing modes are accepted and not enforced between processes
// (one of the OPEN_SHARE_ flags must be given, as on OS/2). Opening a read-only file for
// writing, or replacing it, gives ERROR_ACCESS_DENIED, also for root. Only regular files open:
// a directory, FIFO, device or socket gives ERROR_ACCESS_DENIED, never waited on. An existing file with OPEN_ACTION_FAIL_IF_EXISTS, or a missing
// one with OPEN_ACTION_FAIL_IF_NEW, gives ERROR_OPEN_FAILED. OPEN_ACTION_REPLACE_IF_EXISTS is
// crash-safe like the C runtime's replacing modes (crt.h): the handle writes a temporary file
// that DosClose puts in place, so the old content stays whole until then and DosClose reports
// a failed replacement. cbFile is the size of a created or replaced file. FILE_READONLY
// creates a file without write permission; the other attributes have no host equivalent and
// are ignored. An unknown bit in either flag word, an attribute other than these, or
// extended attributes (peaop2) give ERROR_INVALID_PARAMETER with the flag named in the trace
// (an access mode of 3: ERROR_INVALID_ACCESS).
APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PVOID peaop2);
// Reads up to cbRead bytes; *pcbActual is the count read (all of cbRead unless the file ends
// first), 0 at the end of the file. The handles 0, 1 and 2 are the standard ones.
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual);
APIRET DosClose(HFILE hFile);

// Deletes a file: ERROR_ACCESS_DENIED for a read-only file or a directory, ERROR_FILE_NOT_FOUND
// when it does not exist.
APIRET DosDelete(PCSZ pszFile);
// Renames a file. Never replaces an existing file (ERROR_ACCESS_DENIED); a rename that changes
// only the case of the last component works. A rename to another file system gives
// ERROR_NOT_SAME_DEVICE.
APIRET DosMove(PCSZ pszOld, PCSZ pszNew);

// ---- Memory (memory.cpp; named shared memory: sharedmem.cpp, sharedobject.cpp) --------------

#define PAG_READ 0x0001u
#define PAG_WRITE 0x0002u
#define PAG_EXECUTE 0x0004u
#define PAG_GUARD 0x0008u
#define PAG_COMMIT 0x0010u
#define PAG_DECOMMIT 0x0020u
#define OBJ_TILE 0x0040u
#define PAG_DEFAULT 0x0400u
#define PAG_SHARED 0x2000u
#define PAG_FREE 0x4000u
#define PAG_BASE 0x00010000u

#define OS2_PAGE_SIZE 4096u

// Private memory. With PAG_COMMIT the whole range is committed, readable and writable
// (zero-filled). DosFreeMem releases it.
APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag);

// Named shared memory "\SHAREMEM\NAME" (case-insensitive): the POSIX shared-memory object
// /os2-<uid>-<session>-NAME, NAME upper-cased with each further '\' written as '.'.
// The object's size is the committed part of the region; the reservation is mapped whole so
// that touching an uncommitted page faults. Lifetime follows OS/2: every process that has the
// region holds a shared flock on the object; an object nobody holds is stale and counts as
// absent. Objects of another owner, or with group or other permissions, are never used.
//
// Creates the region, reserved cb bytes (at most 16 MiB, else ERROR_NOT_ENOUGH_MEMORY), nothing
// committed unless PAG_COMMIT is given. A process that opens the region cannot learn its
// reservation: it may commit up to 16 MiB. ERROR_ALREADY_EXISTS when a live region of that
// name exists; ERROR_INVALID_NAME for a name outside \SHAREMEM\ or an invalid OS2_SESSION;
// ERROR_ACCESS_DENIED for an object that belongs to someone else; ERROR_SHARING_VIOLATION when
// another process keeps the object's lock for seconds (stopped or hung). sharedmem.h tells
// why a region was refused.
APIRET DosAllocSharedMem(PPVOID ppb, PCSZ pszName, ULONG cb, ULONG flag);
// Opens an existing live region: ERROR_FILE_NOT_FOUND when there is none (or only a stale
// one), ERROR_ACCESS_DENIED when the object fails the owner and mode check,
// ERROR_SHARING_VIOLATION as for DosAllocSharedMem.
APIRET DosGetNamedSharedMem(PPVOID ppb, PCSZ pszName, ULONG flag);
// Commits (PAG_COMMIT) or sets the attributes of the pages that hold [pb, pb+cb).
// A commit of a range that holds an already committed page gives ERROR_ACCESS_DENIED. The
// committed pages of shared memory form one run from the start: committing pages beyond the
// run's end also commits those in between.
// Setting attributes (PAG_DEFAULT or PAG_READ/PAG_WRITE without PAG_COMMIT) succeeds on
// committed pages and gives ERROR_ACCESS_DENIED on uncommitted ones. PAG_DECOMMIT gives
// ERROR_INVALID_PARAMETER (the layer never decommits), as does PAG_GUARD. A range outside the
// reservation gives ERROR_INVALID_ADDRESS.
APIRET DosSetMem(PVOID pb, ULONG cb, ULONG flag);
// *pcb in: bytes to ask about; out: the length from pb, in whole pages and at most the
// bytes asked about, of the run of pages that share the state of the first page. *pFlag
// receives PAG_COMMIT (committed) or 0, with PAG_READ | PAG_WRITE, PAG_SHARED for shared
// memory and PAG_BASE when pb is the start of the allocation.
APIRET DosQueryMem(PVOID pb, PULONG pcb, PULONG pFlag);
// Gives up this process's access to an allocation made by DosAllocMem, DosAllocSharedMem or
// DosGetNamedSharedMem (pb is its base). ERROR_INVALID_ADDRESS for anything else.
APIRET DosFreeMem(PVOID pb);

// ---- Environment (environment.cpp) ----------------------------------------------------------

// *ppszValue points at the value of the environment variable (exact, case-sensitive name).
// ERROR_ENVVAR_NOT_FOUND when the variable is not set.
APIRET DosScanEnv(PCSZ pszName, PCSZ* ppszValue);
