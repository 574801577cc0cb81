// Internal to os2/dos: what the file calls, the C runtime streams and shared memory share of
// the host: error codes, whole reads and writes, permission bits, and names in folders.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "os2/os2def.h"

namespace os2 {

// ---- Error codes ------------------------------------------------------------------------

// The OS/2 code for a failed host call's errno.
APIRET ApiretFromErrno(int err);
// The errno that the C runtime reports for an OS/2 code (a name that did not resolve, say).
int ErrnoFromApiret(APIRET rc);

// ---- Whole reads and writes ---------------------------------------------------------------

// Writes all of [p, p+n) to fd, retrying after EINTR and short writes. False with errno set
// on failure.
bool WriteAll(int fd, const void* p, std::size_t n);
// Reads until n bytes or the end of the file; the count read, or -1 with errno set.
ssize_t ReadFull(int fd, void* p, std::size_t n);

// Makes sure a write over the file-size limit fails with EFBIG instead of ending the
// process: SIGXFSZ is ignored unless the program installed a handler of its own.
void IgnoreFileSizeSignal();

// ---- Permission bits ----------------------------------------------------------------------

// The write-permission bits of owner, group and others. A host file with none of them set
// has the OS/2 read-only attribute, which this layer honours for root too.
inline constexpr mode_t kWritePermissions = S_IWUSR | S_IWGRP | S_IWOTH;
inline bool IsReadOnlyMode(mode_t mode) { return (mode & kWritePermissions) == 0; }

// The permission bits of group and others: a file or folder that must stay private has none.
inline constexpr mode_t kGroupOtherPermissions = S_IRWXG | S_IRWXO;
// Read and write for the owner alone.
inline constexpr mode_t kPrivateFileMode = S_IRUSR | S_IWUSR;
// The bits of a mode that chmod sets: permissions, set-id and sticky bits.
inline constexpr mode_t kModeBits = S_ISUID | S_ISGID | S_ISVTX | S_IRWXU | S_IRWXG | S_IRWXO;

// Permission bits for a file this process creates: kPrivateFileMode after
// KeepNewFilesPrivate(true) (os2_crt_private_files), else 0666 less the umask. The OS/2
// read-only attribute clears the write bits.
mode_t NewFileMode(bool read_only = false);
void KeepNewFilesPrivate(bool on);

// ---- Opening files ------------------------------------------------------------------------

// Opens the host file path with open(2) flags (O_CLOEXEC is added) for one of the file calls,
// which work on regular files only: a FIFO, a device or a socket in a file's place is never
// opened blocking (O_NONBLOCK until fstat has said what it is) and is refused with EACCES, as
// is a folder with EISDIR. what names the caller for the trace. Returns the descriptor, or -1
// with errno set.
int OpenRegular(const std::string& path, int flags, mode_t mode, const char* what);

// The refusal of a name that is neither a regular file nor a folder (EACCES), traced.
int RefuseNotAFile(const std::string& path, const char* what);

// ---- Names in folders ---------------------------------------------------------------------

// The components of a host path, '/' separated, in order (empty ones left out).
std::vector<std::string> SplitHostPath(std::string_view path);

// Whether two stat results describe the same file.
bool SameFile(const struct stat& a, const struct stat& b);

// Whether name in the folder open as folder (AT_FDCWD: the current directory) still refers to
// the file open as fd, itself and not through a symbolic link. False when either cannot be
// asked: another process may have removed or replaced the name in the meantime.
bool StillNamed(int folder, const char* name, int fd);

// The number of hex digits in a RandomHex result.
inline constexpr std::size_t kRandomHexDigits = 16;
// kRandomHexDigits lower-case hex digits from the kernel's random source (a counter mixed with
// the process id and the time when it has none to give): the unique part of a temporary name.
std::string RandomHex();

// Calls visit with the name of every entry of the folder open as folder ("." and ".."
// included), from its first entry on. The folder's descriptor stays open and may be used by
// visit. Nothing is visited when the folder cannot be read.
void ForEachEntry(int folder, const std::function<void(const char* name)>& visit);

}  // namespace os2
