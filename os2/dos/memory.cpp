// DosAllocMem, DosSetMem, DosQueryMem, DosFreeMem: private allocations, and page commits and
// queries for private and named shared memory alike.
#include <sys/mman.h>

#include <vector>

#include "os2/dos/allocation.h"
#include "os2/dos/dos.h"
#include "os2/dos/trace.h"

namespace os2 {

namespace {

// Names the flags that a call does not provide, for the trace.
APIRET Unsupported(const char* call, ULONG flag, ULONG known) {
  // The trace names the flags that caused the refusal. The result is the same with tracing on or
  // off, so callers can return this call directly.
  if (TraceEnabled()) {
    if (flag & PAG_GUARD) Trace("%s: PAG_GUARD is not supported", call);
    if (flag & PAG_DECOMMIT) Trace("%s: PAG_DECOMMIT is not supported (pages are never decommitted)", call);
    if (flag & ~known) Trace("%s: unknown flag bits 0x%x", call, flag & ~known);
  }
  return ERROR_INVALID_PARAMETER;
}

APIRET AllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
  constexpr ULONG known = kAccessFlags | PAG_COMMIT | OBJ_TILE;  // OBJ_TILE means nothing here
  if ((flag & ~known) != 0) return Unsupported("DosAllocMem", flag, known);
  // PAG_COMMIT alone is refused, since at least one access flag must say how the pages may be
  // used.
  if (ppb == nullptr || cb == 0 || (flag & kAccessFlags) == 0) return ERROR_INVALID_PARAMETER;
  std::size_t size = RoundUpToPages(cb);
  // Reserved without access: touching an uncommitted page faults, as on OS/2. Committed at
  // once, the pages are mapped with their access from the start.
  const ULONG attrs = flag & kAccessFlags;
  const bool commit = (flag & PAG_COMMIT) != 0;
  // MAP_NORESERVE sets no swap aside, so a large uncommitted reservation costs mainly address
  // space.
  void* p = ::mmap(nullptr, size, commit ? Protection(attrs) : PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
  if (p == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
  Allocation a;
  a.base = static_cast<char*>(p);
  a.reserved = size;
  a.attrs = attrs;
  // Both vectors hold one entry per page of the rounded size: with 4096-byte pages, 10000 bytes
  // become 12288 and so 3 entries. The attributes are filled in for uncommitted pages too, so
  // QueryMem can report them before any commit.
  a.committed = std::vector<unsigned char>(size / kPageSize, commit ? 1 : 0);
  a.page_attrs = std::vector<ULONG>(size / kPageSize, a.attrs);
  *ppb = p;
  AddAllocation(std::move(a));
  return NO_ERROR;
}

APIRET SetMem(PVOID pb, ULONG cb, ULONG flag) {
  constexpr ULONG known = kAccessFlags | PAG_COMMIT | PAG_DEFAULT;
  if ((flag & ~known) != 0) return Unsupported("DosSetMem", flag, known);
  if (cb == 0) return ERROR_INVALID_PARAMETER;
  // This result stands when no allocation holds pb, because the lambda then never sets another.
  APIRET rc = ERROR_INVALID_ADDRESS;
  WithAllocation(pb, [&](Allocation& a) {
    // PAG_DEFAULT wins over access flags given in the same call and brings back the attributes the
    // allocation was made with.
    ULONG attrs = (flag & PAG_DEFAULT) ? a.attrs : (flag & kAccessFlags);
    if (attrs == 0) {
      rc = ERROR_INVALID_PARAMETER;
      return;
    }
    std::size_t off = static_cast<std::size_t>(static_cast<char*>(pb) - a.base);
    if (off + cb > a.reserved) return;  // ERROR_INVALID_ADDRESS
    std::size_t first = off / kPageSize;
    // One past the last page touched. With 4096-byte pages, offset 4096 and cb 8000 end at 12096,
    // which rounds up to 12288, so first is 1 and last is 3.
    std::size_t last = RoundUpToPages(off + cb) / kPageSize;
    CommittedPages committed(a);
    // OS/2 refuses to commit a page twice, and sets attributes only on committed pages.
    bool commit = (flag & PAG_COMMIT) != 0;
    // The whole range is checked before anything changes, so one page in the wrong state refuses
    // the call and leaves the others as they were.
    for (std::size_t p = first; p < last; ++p) {
      if (committed[p] == commit) {
        rc = ERROR_ACCESS_DENIED;
        return;
      }
    }
    if (commit) {
      rc = CommitPages(a, first, last);
      if (rc != NO_ERROR) return;
    }
    if (::mprotect(a.base + first * kPageSize, (last - first) * kPageSize, Protection(attrs)) != 0) {
      rc = ERROR_NOT_ENOUGH_MEMORY;
      return;
    }
    // Recorded only after mprotect succeeded, since QueryMem reports these values and splits its
    // runs by them.
    for (std::size_t p = first; p < last; ++p) a.page_attrs[p] = attrs;
    rc = NO_ERROR;
  });
  return rc;
}

APIRET QueryMem(PVOID pb, PULONG pcb, PULONG pFlag) {
  if (pcb == nullptr || pFlag == nullptr) return ERROR_INVALID_PARAMETER;
  APIRET rc = ERROR_INVALID_ADDRESS;
  WithAllocation(pb, [&](Allocation& a) {
    std::size_t off = static_cast<std::size_t>(static_cast<char*>(pb) - a.base);
    std::size_t page = off / kPageSize;
    std::size_t pages = a.reserved / kPageSize;
    CommittedPages committed(a);
    bool state = committed[page];
    ULONG attrs = a.page_attrs[page];
    // The run grows over following pages while both commit state and attributes equal those of the
    // page that holds pb.
    std::size_t end = page + 1;
    while (end < pages && committed[end] == state && a.page_attrs[end] == attrs) ++end;
    // Counted from pb itself, not from the start of its page: offset 4196 in a run that ends at
    // 12288 gives 8092.
    std::size_t run = end * kPageSize - off;
    // On entry *pcb is the caller's limit, so it is lowered to the run length but never raised.
    if (run < *pcb) *pcb = static_cast<ULONG>(run);
    *pFlag = (state ? PAG_COMMIT : 0u) | attrs | (a.shared ? PAG_SHARED : 0u) | (page == 0 ? PAG_BASE : 0u);
    rc = NO_ERROR;
  });
  return rc;
}

APIRET FreeMem(PVOID pb) {
  Allocation a;
  // Taking the allocation off the books comes first, so a second free of the same address finds
  // nothing.
  if (!TakeAllocation(pb, a)) return ERROR_INVALID_ADDRESS;
  ReleaseAllocation(a);
  return NO_ERROR;
}

}  // namespace

}  // namespace os2

APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
  APIRET rc = os2::AllocMem(ppb, cb, flag);
  if (os2::TraceEnabled()) os2::Trace("DosAllocMem(%u, 0x%x) = %u", cb, flag, rc);
  return rc;
}

APIRET DosSetMem(PVOID pb, ULONG cb, ULONG flag) {
  APIRET rc = os2::SetMem(pb, cb, flag);
  if (os2::TraceEnabled()) os2::Trace("DosSetMem(%p, %u, 0x%x) = %u", pb, cb, flag, rc);
  return rc;
}

APIRET DosQueryMem(PVOID pb, PULONG pcb, PULONG pFlag) {
  // Saved before the call, because QueryMem may overwrite *pcb with the length of the run.
  ULONG asked = pcb != nullptr ? *pcb : 0;
  APIRET rc = os2::QueryMem(pb, pcb, pFlag);
  if (os2::TraceEnabled()) {
    os2::Trace("DosQueryMem(%p, %u) = %u (%u bytes, flags 0x%x)", pb, asked, rc,
               rc == NO_ERROR ? *pcb : 0u, rc == NO_ERROR ? *pFlag : 0u);
  }
  return rc;
}

APIRET DosFreeMem(PVOID pb) {
  APIRET rc = os2::FreeMem(pb);
  if (os2::TraceEnabled()) os2::Trace("DosFreeMem(%p) = %u", pb, rc);
  return rc;
}
