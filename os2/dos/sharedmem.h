// Named shared memory beyond what the OS/2 calls return: why a region was refused.
//
// DosAllocSharedMem and DosGetNamedSharedMem (dos.h) answer with an error code alone, as on
// OS/2. A caller that has to tell a person why (the installation host, when it cannot publish
// in the variable pool) reads the reason here.
#pragma once

#include <string>

namespace os2 {

// Why this thread's last DosAllocSharedMem or DosGetNamedSharedMem was refused, naming the
// object on the host and the reason, for example
//   "/dev/shm/os2-1000-install-7-VARSKVR belongs to another user (uid 1001)"
//   "/dev/shm/os2-1000-install-7-VARSKVR has group or other permissions (mode 0644)"
//   "another process has held the lock of /dev/shm/os2-1000-default-VARSKVR for 5 s ..."
// "" when that call succeeded or failed without a refusal of an object (a region that does
// not exist). A commit that cannot be had (DosSetMem on shared memory) sets it too.
const std::string& SharedMemRefusal();

}  // namespace os2
