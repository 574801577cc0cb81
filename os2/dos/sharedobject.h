// Internal to os2/dos: the POSIX shared-memory object behind a named region, and the lock
// protocol that gives it OS/2's lifetime.
//
// \SHAREMEM\NAME is the file /dev/shm/os2-<uid>-<session>-NAME. Its size is the committed part
// of the region; the region's pages are committed as one run from the start.
//
// Lifetime: every process that has the region open holds a shared flock on the object. An
// object that nobody holds that way is stale (its processes died): it counts as absent and the
// next creator replaces it. Whether anybody holds it is asked with a non-blocking exclusive
// flock. So that two of these questions never mistake each other for a holder, every step
// that asks, or that changes what the name refers to, runs under the object's guard: an
// exclusive open-file-description lock on its first byte (fcntl F_OFD_SETLK), which does not
// interact with flock. A creator publishes the object under its name only once it holds its
// shared lock: it builds the object under a temporary name and links it into place.
//
// The guard is held for a few system calls at a time, but a process can stop while it holds
// it (stopped, traced, hung). So nothing waits on it for long: the sweep of dead objects only
// tries (an object whose guard is busy is passed over, whatever its session), and a step on an
// object of the process's own session waits at most GuardPatience, then gives up with
// ERROR_SHARING_VIOLATION and says so on standard error, once for each object.
//
// Only a regular file of this user without group or other permissions is ever used: another
// user could otherwise plant the object and read or fake what the installation exchanges.
//
// Each refusal leaves its reason, naming the object, in the thread's refusal detail
// (sharedmem.h); the calls of dos.h clear it when they start.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "os2/dos/descriptor.h"
#include "os2/os2def.h"

namespace os2 {

// This process's hold on an object.
struct SharedObject {
  OwnedFd fd;        // open for reading and writing, with the shared flock that keeps it alive
  std::string name;  // its name in the shared-memory folder
  pid_t holder = 0;  // the process that took the hold; a forked child inherits the descriptor
};

// The object's name for region name "\SHAREMEM\NAME" (any case, '\' or '/'): NO_ERROR,
// ERROR_INVALID_NAME for a name outside \SHAREMEM\ or an invalid OS2_SESSION (said on standard
// error, once for each value met), ERROR_FILENAME_EXCED_RANGE when it would be too long.
APIRET ObjectName(PCSZ region, std::string& name);

// Creates object name, committed to initial bytes and mapped at reserved bytes with mmap
// protection prot, and publishes it under its name, replacing a stale object. Before that it
// removes what dead processes of this user left in the folder: temporary objects and stale
// objects of any session. Returns NO_ERROR with out and base set; ERROR_ALREADY_EXISTS when a
// live object has the name; ERROR_ACCESS_DENIED for an object that fails the owner and mode
// check; ERROR_NOT_ENOUGH_MEMORY when the pages cannot be had; else the host's error.
APIRET CreateObject(const std::string& name, std::size_t initial, std::size_t reserved, int prot,
                    SharedObject& out, char*& base);

// Opens the live object name and takes this process's hold on it: NO_ERROR with out set;
// ERROR_FILE_NOT_FOUND when there is none or only a stale one; ERROR_ACCESS_DENIED for an
// object that fails the owner and mode check (or that someone outside this protocol keeps
// locked); else the host's error.
APIRET OpenObject(const std::string& name, SharedObject& out);

// The object's size in bytes, which is what the region has committed (0 when it cannot be
// asked, as when another process cut the object to nothing).
std::size_t ObjectSize(const SharedObject& object);

// Grows the object to at least bytes, never shrinking it (another process may have grown it
// further): NO_ERROR, or ERROR_NOT_ENOUGH_MEMORY when the space cannot be had now.
APIRET GrowObject(const SharedObject& object, std::size_t bytes);

// Gives up this process's hold; the last holder removes the object's name (while the name
// still refers to this object). In a forked child, which shares its parent's hold, only the
// descriptor is closed. When the guard cannot be had in time the name is left to the next
// sweep. Holds nothing afterwards.
void ReleaseObject(SharedObject& object);

// How long a step on an object of the own session waits for its guard: 5 seconds unless set
// (tests shorten it). Returns the previous value.
std::chrono::milliseconds SetGuardPatience(std::chrono::milliseconds patience);

// The refusal detail of this thread (see sharedmem.h): cleared, or set to why (which names
// the object). Set also goes to the trace.
void ClearRefusal();
void Refuse(const std::string& why);
const std::string& Refusal();

}  // namespace os2
