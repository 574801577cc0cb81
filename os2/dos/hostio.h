// Internal to os2/dos: what the file calls and the C runtime streams share.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "os2/os2def.h"

namespace os2 {

// The OS/2 code for a failed host call's errno.
APIRET ApiretFromErrno(int err);
// The errno that the C runtime reports for an OS/2 code (a name that did not resolve, say).
int ErrnoFromApiret(APIRET rc);

// Writes all of [p, p+n) to fd, retrying after EINTR and short writes. False with errno set
// on failure.
bool WriteAll(int fd, const void* p, std::size_t n);
// Reads until n bytes or the end of the file; the count read, or -1 with errno set.
ssize_t ReadFull(int fd, void* p, std::size_t n);

// Permission bits for a file this process creates: 0600 after os2_crt_private_files(true),
// else 0666 less the umask. The OS/2 read-only attribute clears the write bits.
mode_t NewFileMode(bool read_only = false);

// Makes sure a write over the file-size limit fails with EFBIG instead of ending the
// process: SIGXFSZ is ignored unless the program installed a handler of its own.
void IgnoreFileSizeSignal();

}  // namespace os2
