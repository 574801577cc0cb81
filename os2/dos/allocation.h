// Internal to os2/dos: the allocations of this process, private (DosAllocMem) or named shared
// (DosAllocSharedMem, DosGetNamedSharedMem), that DosSetMem, DosQueryMem and DosFreeMem act
// on, and the state of their pages.
//
// A private allocation keeps which of its pages are committed. A shared one keeps nothing of
// that: its pages are committed as one run from the start, as far as its object is long
// (sharedobject.h), so that a commit of another process counts here at once.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "os2/dos/dos.h"
#include "os2/dos/sharedobject.h"

namespace os2 {

inline constexpr std::size_t kPageSize = OS2_PAGE_SIZE;
inline constexpr std::size_t RoundUpToPages(std::size_t n) { return (n + kPageSize - 1) / kPageSize * kPageSize; }

// The access bits of the PAG_ flags.
inline constexpr ULONG kAccessFlags = PAG_READ | PAG_WRITE | PAG_EXECUTE;
// The mmap protection of access bits; as on OS/2, a page that can be written or executed can
// be read.
int Protection(ULONG access);

struct Allocation {
  char* base = nullptr;
  std::size_t reserved = 0;       // bytes mapped, whole pages
  ULONG attrs = 0;                // the allocation's default access bits
  std::vector<ULONG> page_attrs;  // this process's access bits of each page
  std::vector<unsigned char> committed;  // private memory: 1 for each committed page
  bool shared = false;
  SharedObject object;  // shared memory: the object whose pages these are
};

// Registers a new allocation by its base. A shared one that this process has not freed by
// its normal end is given up then, as OS/2 freed the memory of a process that ended.
void AddAllocation(Allocation a);

// Runs f on the allocation that holds address p, under the registry's lock. False when no
// allocation of this process holds p (f is not run).
bool WithAllocation(const void* p, const std::function<void(Allocation&)>& f);

// Takes the allocation whose base is exactly base out of the registry into out. False when
// there is none.
bool TakeAllocation(const void* base, Allocation& out);

// Gives up an allocation taken out of the registry: removes its mapping and, for shared
// memory, this process's hold on its object.
void ReleaseAllocation(Allocation& a);

// Which pages of an allocation are committed, as one call sees them: the length of a shared
// object is asked once, when the view is made. Valid while the allocation is.
class CommittedPages {
 public:
  explicit CommittedPages(const Allocation& a);
  bool operator[](std::size_t page) const { return a_.shared ? page < shared_run_ : a_.committed[page] != 0; }

 private:
  const Allocation& a_;
  std::size_t shared_run_ = 0;  // pages of the shared run from the start
};

// Commits the pages [first, last) of a. For shared memory the run from the start grows
// through last, so that the pages between its end and first are committed with them.
// NO_ERROR, or ERROR_NOT_ENOUGH_MEMORY when the object cannot grow.
APIRET CommitPages(Allocation& a, std::size_t first, std::size_t last);

}  // namespace os2
