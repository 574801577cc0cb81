// Internal to os2/dos: the allocations of this process that DosSetMem, DosQueryMem and
// DosFreeMem act on, private (DosAllocMem) or named shared.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "os2/os2def.h"

namespace os2 {

constexpr std::size_t kPageSize = 4096;

struct Allocation {
  char* base = nullptr;
  std::size_t reserved = 0;  // bytes mapped, whole pages
  ULONG attrs = 0;           // the allocation's default PAG_READ / PAG_WRITE / PAG_EXECUTE
  bool shared = false;
  pid_t pid = 0;  // the process that made the allocation (a forked child inherits it)
  // Shared: the object, on which this descriptor holds the shared lock that keeps it alive.
  int fd = -1;
  std::string object;  // its name in the shared-memory folder
  // Private: which pages are committed. Shared pages are committed as one run from the
  // start, as long as the object is (its size is the committed part), so nothing is kept.
  std::vector<unsigned char> committed;
  std::vector<ULONG> page_attrs;  // this process's attributes of each page
};

// Registers a new allocation (by its base).
void AddAllocation(Allocation a);
// Runs f on the allocation that holds p, under the registry's lock; false when none does.
template <typename F>
bool WithAllocation(const void* p, F&& f);
// Takes the allocation whose base is p out of the registry; false when there is none.
bool TakeAllocation(const void* base, Allocation& out);
// Takes out every shared allocation that this process made.
std::vector<Allocation> TakeSharedAllocations();

// mmap protection for PAG_READ / PAG_WRITE / PAG_EXECUTE.
int Protection(ULONG attrs);

// Shared memory's side (sharedmem.cpp).
// Registers a shared allocation, which this process gives up at its normal end if it has not
// freed it by then.
void Register(Allocation a);
// Bytes committed: the object's size, in whole pages.
std::size_t SharedCommitted(const Allocation& a);
// Grows the object to at least bytes (never shrinks it): NO_ERROR or ERROR_NOT_ENOUGH_MEMORY.
APIRET SharedGrow(const Allocation& a, std::size_t bytes);
// Gives up this process's hold on the object after its mapping was removed: drops the lock,
// and the last holder removes the object's name (while it still names this object).
void SharedRelease(Allocation& a);

// The registry's lookup, for WithAllocation.
Allocation* FindAllocationLocked(const void* p);
void LockRegistry();
void UnlockRegistry();

template <typename F>
bool WithAllocation(const void* p, F&& f) {
  LockRegistry();
  Allocation* a = FindAllocationLocked(p);
  if (a != nullptr) f(*a);
  UnlockRegistry();
  return a != nullptr;
}

}  // namespace os2
